/*
 * Opens telemetry upload bodies and runs a collector that logs and answers POSTs.
 * readTelemetryStream splits a body into key headers and events. Each key is unsealed with the
 * test RSA key (OAEP, SHA-256), and each event is decrypted with AES-128-CBC under the last key
 * before it. Every broken rule is added to the upload's problems without stopping the scan. The
 * collector keeps its answer mode, held count, release generation, stopping flag and request log
 * under one mutex. One condition variable wakes both the waiters on arrivals and the held
 * requests.
 */
#include "telemetrycollector/fakecollector.h"

#include "telemetrycollector/telemetrystreamreader.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <strings.h>

#include <map>

namespace zttest {

namespace {

// The AES block size, which is also the length of the IV that leads each event.
constexpr size_t kBlock = 16;

struct CipherFree
{
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
struct PkeyContextFree
{
    void operator()(EVP_PKEY_CTX *context) const { EVP_PKEY_CTX_free(context); }
};

// AES-128-CBC with the IV in front and PKCS#7 padding; empty when the padding is wrong.
std::string decryptEvent(const std::string &encrypted, const std::string &key, bool *ok)
{
    *ok = false;
    // The input must hold at least the IV plus one cipher block, so 32 bytes is the minimum.
    if (key.size() != 16 || encrypted.size() < 2 * kBlock)
        return {};
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> context(EVP_CIPHER_CTX_new());
    const auto *bytes = reinterpret_cast<const unsigned char *>(encrypted.data());
    // CBC output never exceeds its input, so the size of the whole input is room enough. For a
    // 48-byte event the 32 cipher bytes give at most 31 bytes of text.
    std::string plain(encrypted.size(), '\0');
    int written = 0;
    int last = 0;
    // EVP_DecryptFinal_ex checks the PKCS#7 padding, so bad padding or a wrong key fails here and
    // leaves ok false.
    if (!context
        || EVP_DecryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr,
                              reinterpret_cast<const unsigned char *>(key.data()), bytes)
            != 1
        || EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char *>(plain.data()), &written, bytes + kBlock,
                             int(encrypted.size() - kBlock))
            != 1
        || EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char *>(plain.data()) + written, &last) != 1)
        return {};
    plain.resize(size_t(written + last));
    *ok = true;
    return plain;
}

} // namespace

// ---- the test key -----------------------------------------------------------------------------------

struct TelemetryTestKey::Key
{
    EVP_PKEY *pkey = nullptr;
    ~Key() { EVP_PKEY_free(pkey); }
};

TelemetryTestKey::TelemetryTestKey() : m_key(std::make_unique<Key>())
{
    // When key generation fails, pkey stays null and the public key stays empty, so isValid is
    // false and unseal always returns empty.
    m_key->pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(2048));
    if (!m_key->pkey)
        return;
    unsigned char *der = nullptr;
    // Given a null pointer, i2d_PublicKey allocates the DER buffer itself, which is why it is
    // released with OPENSSL_free.
    const int length = i2d_PublicKey(m_key->pkey, &der);
    if (length > 0)
        m_publicKey.assign(reinterpret_cast<const char *>(der), size_t(length));
    OPENSSL_free(der);
}

TelemetryTestKey::~TelemetryTestKey() = default;

const TelemetryTestKey &TelemetryTestKey::shared()
{
    // A function-local static, built once on the first call, even across threads; generating a
    // 2048-bit key is slow.
    static const TelemetryTestKey key;
    return key;
}

std::string TelemetryTestKey::unseal(const std::string &sealed) const
{
    if (!m_key->pkey)
        return {};
    // The padding, the OAEP digest and the MGF1 digest must all match those used to seal the key,
    // or the decryption fails.
    std::unique_ptr<EVP_PKEY_CTX, PkeyContextFree> context(EVP_PKEY_CTX_new_from_pkey(nullptr, m_key->pkey, nullptr));
    if (!context || EVP_PKEY_decrypt_init(context.get()) != 1
        || EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_OAEP_PADDING) != 1
        || EVP_PKEY_CTX_set_rsa_oaep_md(context.get(), EVP_sha256()) != 1
        || EVP_PKEY_CTX_set_rsa_mgf1_md(context.get(), EVP_sha256()) != 1)
        return {};
    // 512 bytes is more than any plaintext a 2048-bit key can yield. On input, length gives the
    // buffer size; on output, it holds the real length.
    std::string plain(512, '\0');
    size_t length = plain.size();
    if (EVP_PKEY_decrypt(context.get(), reinterpret_cast<unsigned char *>(plain.data()), &length,
                         reinterpret_cast<const unsigned char *>(sealed.data()), sealed.size())
        != 1)
        return {};
    plain.resize(length);
    return plain;
}

// ---- opening a body ---------------------------------------------------------------------------------

CollectedUpload openTelemetryUpload(const std::string &body, const TelemetryTestKey &key)
{
    CollectedUpload upload;
    const TelemetryStreamContent content = readTelemetryStream(body);
    if (!content.ok)
        upload.problems.push_back(content.error);
    // Bodies of 64 KiB or more are noted as a problem but still opened.
    if (body.size() >= 65536)
        upload.problems.push_back("the body has " + std::to_string(body.size()) + " bytes");
    std::map<std::string, size_t> seen; // sealed key -> index
    for (const TelemetryStreamItem &item : content.items) {
        if (item.isKey) {
            // Two key headers in a row mean the first one covered no event.
            if (!upload.layout.empty() && upload.layout.back() == 'k')
                upload.problems.push_back("a key header with no event after it");
            upload.layout += 'k';
            // Duplicates are found by identical sealed bytes only.
            if (seen.count(item.bytes))
                upload.problems.push_back("a key sent twice in one body");
            seen[item.bytes] = upload.keys.size();
            const std::string unsealed = key.unseal(item.bytes);
            // A key that fails to unseal is still stored, even though it is empty, so indices
            // still match header order. Events under it then fail in decryptEvent, which requires
            // 16 bytes.
            if (unsealed.size() != 16)
                upload.problems.push_back("a key that does not unseal to 16 bytes");
            upload.keys.push_back(unsealed);
            upload.sealedSizes.push_back(item.bytes.size());
            continue;
        }
        upload.layout += 'e';
        CollectedEvent event;
        // The key in effect is the latest key header before this event.
        event.keyIndex = upload.keys.size() - 1;
        event.size = item.bytes.size();
        bool ok = false;
        event.json = decryptEvent(item.bytes, upload.keys[event.keyIndex], &ok);
        if (!ok) {
            upload.problems.push_back("an event that does not decrypt");
        } else if (event.size != kBlock + (event.json.size() / kBlock) * kBlock + kBlock) {
            upload.problems.push_back("an event of " + std::to_string(event.size) + " bytes for "
                                      + std::to_string(event.json.size()) + " bytes of text");
        }
        event.value = nlohmann::ordered_json::parse(event.json, nullptr, false);
        // Only decrypted events are checked as objects, so a failed decryption is not reported
        // twice.
        if (ok && !event.value.is_object()) {
            upload.problems.push_back("an event that is not a JSON object");
            event.value = nullptr;
        }
        upload.events.push_back(std::move(event));
    }
    if (!upload.layout.empty() && upload.layout.back() == 'k')
        upload.problems.push_back("a key header at the end");
    // readable reflects only whether the stream parsed; the other problems do not affect it.
    upload.readable = content.ok;
    return upload;
}

// ---- the collector ----------------------------------------------------------------------------------

std::string CollectorRequest::header(const std::string &name) const
{
    for (const auto &[key, value] : headers) {
        // A linear scan that ignores case; it returns the first match in the map's order.
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    }
    return {};
}

bool CollectorRequest::hasHeader(const std::string &name) const
{
    for (const auto &entry : headers) {
        if (strcasecmp(entry.first.c_str(), name.c_str()) == 0)
            return true;
    }
    return false;
}

FakeTelemetryCollector::FakeTelemetryCollector(Transport transport, TestCertificateAuthority *authority,
                                               const TelemetryTestKey *key)
    : m_key(key)
{
    if (transport == Transport::Tls) {
        if (!authority)
            return;
        // As with plain http, a failed TLS server leaves m_server null, and the check below stops
        // the setup with no thread.
        m_server = makeTlsServer(authority->issueServerCertificate("collector"));
    } else {
        m_server = std::make_unique<httplib::Server>();
    }
    if (!m_server)
        return;
    m_server->Post(".*", [this](const httplib::Request &request, httplib::Response &response) {
        handle(request, response);
    });
    m_thread = std::make_unique<ServerThread>(*m_server);
}

FakeTelemetryCollector::~FakeTelemetryCollector()
{
    {
        std::lock_guard lock(m_mutex);
        // After the flag is set, held handlers wake and answer 503 before the thread is reset.
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.reset();
}

std::string FakeTelemetryCollector::baseUrl() const
{
    return m_thread ? m_thread->baseUrl() : std::string();
}

void FakeTelemetryCollector::setAnswer(Answer answer)
{
    std::lock_guard lock(m_mutex);
    m_answer = answer;
}

void FakeTelemetryCollector::releaseHeld()
{
    {
        std::lock_guard lock(m_mutex);
        // A release bumps a generation counter rather than a flag, so it frees only the requests
        // already held. Requests held later wait for the next call.
        ++m_releaseGeneration;
    }
    m_changed.notify_all();
}

int FakeTelemetryCollector::heldCount() const
{
    std::lock_guard lock(m_mutex);
    return m_held;
}

std::vector<CollectorRequest> FakeTelemetryCollector::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int FakeTelemetryCollector::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_requests.size());
}

std::vector<CollectedEvent> FakeTelemetryCollector::acceptedEvents() const
{
    std::lock_guard lock(m_mutex);
    std::vector<CollectedEvent> events;
    for (const CollectorRequest &request : m_requests) {
        // Held requests (status 0) and 500s are left out.
        if (request.status == 200)
            events.insert(events.end(), request.upload.events.begin(), request.upload.events.end());
    }
    return events;
}

bool FakeTelemetryCollector::waitForRequests(int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return int(m_requests.size()) >= count; });
}

void FakeTelemetryCollector::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

void FakeTelemetryCollector::handle(const httplib::Request &request, httplib::Response &response)
{
    CollectorRequest entry;
    entry.method = request.method;
    entry.path = request.path;
    entry.headers = request.headers;
    entry.body = request.body;
    // The body is opened before the lock is taken, so RSA decryption does not hold up other
    // handlers or readers.
    if (m_key)
        entry.upload = openTelemetryUpload(request.body, *m_key);

    std::unique_lock lock(m_mutex);
    // An index is kept rather than a reference, because other handlers may grow the vector while
    // this one is held.
    const size_t index = m_requests.size();
    m_requests.push_back(std::move(entry));
    // The answer mode is read once, so a setAnswer during a hold does not change this request.
    const Answer answer = m_answer;
    m_changed.notify_all();
    int status = answer == Answer::ServerError ? 500 : 200;
    if (answer == Answer::Hold) {
        ++m_held;
        const unsigned generation = m_releaseGeneration;
        // Held until released or the collector goes; never for good, so that a client that never
        // gives up cannot keep a test from ending.
        const bool released = m_changed.wait_for(lock, std::chrono::minutes(2), [&] {
            return m_releaseGeneration != generation || m_stopping;
        });
        --m_held;
        status = released && !m_stopping ? 200 : 503;
    }
    m_requests[index].status = status;
    response.status = status;
    // Only non-200 answers carry a body.
    response.set_content(status == 200 ? "" : "unavailable", "text/plain");
}

} // namespace zttest
