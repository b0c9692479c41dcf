/*
 * Creates a throwaway certificate authority with OpenSSL and writes its files as PEM, and runs
 * cpp-httplib servers on loopback threads. The constructor makes a temporary folder, an EC key and
 * a self-signed CA certificate through makeCertificate, then writes both to disk.
 * issueServerCertificate makes a fresh key for each server, signs it with the CA key held in Keys,
 * and writes the pair beside the CA's files. Each failure records a message in m_error, and any
 * message there keeps isValid() false for the rest of the object's life. ServerThread binds, runs
 * listen_after_bind on its own thread and waits for the loop to start; its destructor stops the
 * server and joins the thread.
 */
#include "testca.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace zttest {

namespace {

// Deleters that let unique_ptr free OpenSSL keys and certificates on each early return in
// makeCertificate and the constructor.
struct PkeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct X509Free
{
    void operator()(X509 *certificate) const { X509_free(certificate); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;

// Appends the reason for the oldest error queued on this thread, if there is one, and empties the
// queue so that a later failure is not reported with this one's reason; with nothing queued only
// `what` is returned.
std::string opensslError(const std::string &what)
{
    const unsigned long code = ERR_get_error();
    char text[256] = "";
    if (code)
        ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return what + (code ? std::string(": ") + text : std::string());
}

// A fresh EC key on the P-256 curve, or null when generation fails; callers then report the
// failure through opensslError.
PkeyPtr makeKey()
{
    return PkeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
}

bool addExtension(X509 *certificate, X509 *issuer, int nid, const std::string &value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Value strings such as "hash" and "keyid:always" are computed from the subject and issuer set
    // here: the subject key identifier from the certificate's own key, and the authority key
    // identifier from the issuer certificate's subject key identifier, which the CA certificate
    // carries.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (!extension)
        return false;
    // The extension is appended at the end of the list (-1), and the one made here is freed
    // whether or not adding it succeeded.
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

// A certificate for `key` with the subject's common name, signed by the issuer (itself when
// issuer is null).
X509Ptr makeCertificate(EVP_PKEY *key, const std::string &commonName, long serial, X509 *issuer, EVP_PKEY *issuerKey,
                        const std::vector<std::pair<int, std::string>> &extensions)
{
    X509Ptr certificate(X509_new());
    // Version 2 is X.509 v3, the version that can carry the extensions added below.
    if (!certificate || X509_set_version(certificate.get(), 2) != 1
        || ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial) != 1
        || !X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600)
        || !X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 2 * 24 * 3600)
        || X509_set_pubkey(certificate.get(), key) != 1)
        return nullptr;
    X509_NAME *name = X509_get_subject_name(certificate.get());
    if (X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char *>(commonName.c_str()), -1, -1, 0)
        != 1)
        return nullptr;
    // For a self-signed certificate the signer is the certificate itself, so its issuer name
    // equals its subject and the extensions see it as their own issuer; the signing key then falls
    // back to `key` as well.
    X509 *signer = issuer ? issuer : certificate.get();
    if (X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer)) != 1)
        return nullptr;
    for (const auto &[nid, value] : extensions) {
        if (!addExtension(certificate.get(), signer, nid, value))
            return nullptr;
    }
    if (X509_sign(certificate.get(), issuerKey ? issuerKey : key, EVP_sha256()) <= 0)
        return nullptr;
    return certificate;
}

bool writeCertificate(X509 *certificate, const std::string &path)
{
    // Success needs both the PEM write and the close to succeed, so a write that only fails when
    // it is flushed at close is still reported.
    FILE *file = std::fopen(path.c_str(), "w");
    if (!file)
        return false;
    const bool written = PEM_write_X509(file, certificate) == 1;
    return std::fclose(file) == 0 && written;
}

bool writeKey(EVP_PKEY *key, const std::string &path)
{
    FILE *file = std::fopen(path.c_str(), "w");
    if (!file)
        return false;
    ::chmod(path.c_str(), 0600);
    // The permissions were narrowed to 0600 just before, so the unencrypted key is written into a
    // file only its owner can read or write.
    const bool written = PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    return std::fclose(file) == 0 && written;
}

} // namespace

// Holds the CA's key and certificate behind the header's forward declaration, so the header needs
// no OpenSSL includes; issueServerCertificate signs with both.
struct TestCertificateAuthority::Keys
{
    PkeyPtr key;
    X509Ptr certificate;
};

TestCertificateAuthority::TestCertificateAuthority(const std::string &commonName) : m_keys(std::make_unique<Keys>())
{
    // mkdtemp replaces the trailing XXXXXX in place, so pattern becomes the path of the folder it
    // created.
    std::string pattern = (std::filesystem::temp_directory_path() / "zt-testca-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        m_error = "cannot create a temporary folder";
        return;
    }
    // Set before anything else can fail, so the destructor removes the folder even when the key or
    // certificate step below fails.
    m_directory = pattern;
    m_keys->key = makeKey();
    if (!m_keys->key) {
        m_error = opensslError("CA key");
        return;
    }
    // The CA takes serial 1, and m_serial then numbers the certificates it issues from 2 on. Its
    // extensions mark it as a CA that may sign certificates, and give it the key identifier that
    // issued certificates point back to.
    m_keys->certificate = makeCertificate(m_keys->key.get(), commonName, m_serial++, nullptr, nullptr,
                                          {{NID_basic_constraints, "critical,CA:TRUE"},
                                           {NID_key_usage, "critical,keyCertSign,cRLSign"},
                                           {NID_subject_key_identifier, "hash"}});
    if (!m_keys->certificate) {
        m_error = opensslError("CA certificate");
        return;
    }
    m_ca.certificatePath = m_directory + "/ca.pem";
    m_ca.keyPath = m_directory + "/ca-key.pem";
    if (!writeCertificate(m_keys->certificate.get(), m_ca.certificatePath) || !writeKey(m_keys->key.get(), m_ca.keyPath)) {
        m_error = "cannot write the CA's files";
        // Clearing the paths keeps isValid() false and caCertificatePath() empty, so a
        // half-written bundle is never handed out.
        m_ca = {};
    }
}

TestCertificateAuthority::~TestCertificateAuthority()
{
    if (!m_directory.empty()) {
        std::error_code ignored;
        // Errors are ignored so the destructor never throws; every file issued into the folder
        // goes with it.
        std::filesystem::remove_all(m_directory, ignored);
    }
}

bool TestCertificateAuthority::isValid() const
{
    return m_error.empty() && !m_ca.certificatePath.empty();
}

PemPair TestCertificateAuthority::issueServerCertificate(const std::string &name,
                                                         const std::vector<std::string> &alternativeNames)
{
    // Once any error has been recorded, including one from an earlier issue, no further
    // certificates are issued.
    if (!isValid())
        return {};
    PkeyPtr key = makeKey();
    if (!key) {
        m_error = opensslError("server key");
        return {};
    }
    std::string names;
    for (const std::string &alternative : alternativeNames)
        names += (names.empty() ? "" : ",") + alternative;
    std::vector<std::pair<int, std::string>> extensions = {{NID_basic_constraints, "critical,CA:FALSE"},
                                                           {NID_key_usage, "critical,digitalSignature"},
                                                           {NID_ext_key_usage, "serverAuth"},
                                                           {NID_authority_key_identifier, "keyid:always"}};
    if (!names.empty())
        extensions.emplace_back(NID_subject_alt_name, names);
    X509Ptr certificate =
        makeCertificate(key.get(), name, m_serial++, m_keys->certificate.get(), m_keys->key.get(), extensions);
    if (!certificate) {
        m_error = opensslError("server certificate");
        return {};
    }
    // The files are named after `name`, so issuing the same name twice overwrites the earlier
    // pair.
    PemPair pair{m_directory + "/" + name + ".pem", m_directory + "/" + name + "-key.pem"};
    if (!writeCertificate(certificate.get(), pair.certificatePath) || !writeKey(key.get(), pair.keyPath)) {
        m_error = "cannot write the server's files";
        return {};
    }
    return pair;
}

std::unique_ptr<httplib::SSLServer> makeTlsServer(const PemPair &server)
{
    auto tls = std::make_unique<httplib::SSLServer>(server.certificatePath.c_str(), server.keyPath.c_str());
    // is_valid is false when the certificate or key file cannot be loaded into the TLS context.
    if (!tls->is_valid())
        return nullptr;
    return tls;
}

ServerThread::ServerThread(httplib::Server &server) : m_server(server)
{
    // Only the scheme that baseUrl reports depends on this flag.
    m_tls = dynamic_cast<httplib::SSLServer *>(&server) != nullptr;
    // The library writes an answer's head and body separately; with Nagle's algorithm the body
    // waits for the client's delayed acknowledgement of the head on every kept-alive exchange, and
    // a client timed against the service would measure that wait instead of itself.
    m_server.set_tcp_nodelay(true);
    // The system picks a free port; on failure m_port stays 0 and no thread is started, which is
    // what port() then reports.
    const int port = m_server.bind_to_any_port("127.0.0.1");
    if (port <= 0)
        return;
    m_port = port;
    // The thread only runs the accept loop; the socket was already bound above, so clients may
    // connect even before the loop starts.
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // The socket accepts connections from the bind on; is_running marks the loop itself.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Yields in a loop until the server's loop runs, giving up after 30 seconds, so requests are
    // served by the time the constructor returns.
    while (!m_server.is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
}

ServerThread::~ServerThread()
{
    // stop ends listen_after_bind, which lets the join return; when the bind failed no thread was
    // started and there is nothing to join.
    m_server.stop();
    if (m_thread.joinable())
        m_thread.join();
}

std::string ServerThread::baseUrl() const
{
    return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port);
}

} // namespace zttest
