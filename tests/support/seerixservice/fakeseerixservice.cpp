/*
 * Plays a remote JSON-RPC service over TLS on one POST path. A request without credentials gets a
 * small public surface, while a signed request must carry the bound token and an Ed25519 proof
 * whose form, header, signature, key thumbprint, claims and nonce are checked in turn. Accepted
 * operations are admitted along a chain of tokens, each admission handing out the next token and
 * position, and a repeat of an admitted operation gets the same answer again. One mutex guards all
 * state, and a condition variable wakes waiters when an operation is cancelled or the service
 * shuts down.
 */
#include "fakeseerixservice.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <chrono>
#include <thread>

namespace zttest {

namespace {

// The one path both routes serve; a proof's htu claim must equal the server's base URL followed by
// this path.
const char kPath[] = "/zentrel/seerix/v1.0/mcp";

std::string randomToken()
{
    // 32 random bytes give 43 unpadded base64url characters; this is used for every nonce and
    // every chain token.
    unsigned char bytes[32];
    RAND_bytes(bytes, sizeof bytes);
    return fakeBase64Url(std::string(reinterpret_cast<const char *>(bytes), sizeof bytes));
}

std::string headerOf(const httplib::Request &request, const char *name)
{
    // A missing header reads as empty text, so an absent header and an empty one compare alike
    // everywhere below.
    return request.has_header(name) ? request.get_header_value(name) : std::string();
}

bool verifyEd25519(const std::string &x, const std::string &message, const std::string &signature)
{
    // Builds the key from the raw public bytes `x`; any failure to make the key or context, or a
    // signature that does not verify, gives false.
    EVP_PKEY *key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
        reinterpret_cast<const unsigned char *>(x.data()), x.size());
    if (!key)
        return false;
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    // Ed25519 signs the message itself with no separate digest, hence the null digest in the init
    // and the one-shot verify over the whole message.
    const bool ok = context && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1
        && EVP_DigestVerify(context, reinterpret_cast<const unsigned char *>(signature.data()), signature.size(),
               reinterpret_cast<const unsigned char *>(message.data()), message.size())
            == 1;
    // Both objects are freed on every path once the key exists.
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    return ok;
}

// The compact text of the request's "params"."arguments" (empty without), so that an answer shows
// which call it belongs to.
std::string argumentsOf(const nlohmann::json &message)
{
    // Each level is checked before it is read, so a malformed message gives the empty text instead
    // of failing.
    if (!message.is_object() || !message.contains("params") || !message["params"].is_object()
        || !message["params"].contains("arguments"))
        return std::string();
    return message["params"]["arguments"].dump();
}

} // namespace

// Unpadded base64url: every three bytes give four characters, and a trailing one or two bytes give
// two or three. For example, the single byte 65 sits in v as 65<<16; its top six bits are 16 and
// the next six are also 16, so it encodes as "QQ".
std::string fakeBase64Url(const std::string &bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
        out += alphabet[v & 63];
    }
    if (bytes.size() - i == 1) {
        const unsigned v = (unsigned char)bytes[i] << 16;
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
    } else if (bytes.size() - i == 2) {
        const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
    }
    return out;
}

// Accepts only text that fakeBase64Url would produce: no padding, only the 64 alphabet characters,
// and never a length of 4k+1, since a lone six bits cannot make a byte.
bool fakeBase64UrlDecode(const std::string &text, std::string &bytes)
{
    bytes.clear();
    if (text.size() % 4 == 1)
        return false;
    unsigned buffer = 0;
    int bits = 0;
    for (const char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '-')
            v = 62;
        else if (c == '_')
            v = 63;
        else
            return false;
        // Each character adds six bits, and a byte is taken from the lowest bits once eight are
        // gathered; bits pushed off the top of the buffer are never needed again.
        buffer = buffer << 6 | unsigned(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += char(buffer >> bits & 0xff);
        }
    }
    // Re-encoding rejects text whose leftover bits are not zero: "QR" decodes to the same byte as
    // "QQ" but re-encodes to "QQ", so it fails.
    return fakeBase64Url(bytes) == text;
}

// The raw 32-byte digest, not hex; callers base64url it into 43 characters before comparing it
// with a claim.
std::string fakeSha256(const std::string &bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), digest);
    return std::string(reinterpret_cast<const char *>(digest), sizeof digest);
}

FakeSeerixService::FakeSeerixService(TestCertificateAuthority &ca, std::function<std::int64_t()> now)
    : m_now(std::move(now))
{
    m_nonce = randomToken();
    m_server = makeTlsServer(ca.issueServerCertificate("seerix"));
    // Without a TLS server there are no routes and no thread, so isRunning is false and endpoint
    // is empty.
    if (!m_server)
        return;
    m_server->Post(kPath, [this](const httplib::Request &request, httplib::Response &response) {
        handle(request, response);
    });
    // No stream of its own: a Streamable HTTP client's GET is refused as the protocol allows.
    m_server->Get(kPath, [](const httplib::Request &, httplib::Response &response) { response.status = 405; });
    m_thread = std::make_unique<ServerThread>(*m_server);
}

FakeSeerixService::~FakeSeerixService()
{
    {
        // The shutdown flag is set under the lock and every waiter is woken (control delays,
        // admission waits, held replies) before the server thread is released, so none of them
        // sits out its full delay.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_shutdown = true;
    }
    m_changed->notify_all();
    m_thread.reset();
}

bool FakeSeerixService::isRunning() const
{
    return m_thread && m_thread->port() > 0;
}

std::string FakeSeerixService::endpoint() const
{
    // This is the full address that a proof's htu claim must name.
    return m_thread ? m_thread->baseUrl() + kPath : std::string();
}

void FakeSeerixService::bind(const std::string &token, const std::string &jkt, const std::string &installation,
    const std::string &chain, std::int64_t position)
{
    // Sets what signed requests are checked against and where the chain stands; `position` belongs
    // to the chain token given. Operations admitted earlier stay admitted.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_token = token;
    m_jkt = jkt;
    m_installation = installation;
    m_chain = chain;
    m_position = position;
}

void FakeSeerixService::queueFault(const Fault &fault)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Faults are used oldest first, one for each signed request that reaches the fault step;
    // public requests, cancel controls and requests refused earlier use none.
    m_faults.push_back(fault);
}

void FakeSeerixService::setControlDelayMs(int delayMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Each cancel control is held this long before it takes effect; zero or less means no hold.
    m_controlDelayMs = delayMs;
}

std::string FakeSeerixService::chain() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_chain;
}

std::int64_t FakeSeerixService::position() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_position;
}

std::string FakeSeerixService::nonce() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nonce;
}

std::vector<FakeSeerixService::LoggedRequest> FakeSeerixService::log() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}

int FakeSeerixService::countVerdict(const std::string &verdict) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int count = 0;
    // Adds one for each entry whose verdict matches exactly, such as "claims" or "repeated".
    for (const LoggedRequest &entry : m_log)
        count += entry.verdict == verdict;
    return count;
}

// Counts requests that passed the token and proof-presence checks, counted before the proof itself
// is examined.
int FakeSeerixService::arrivals() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_arrivals;
}

void FakeSeerixService::answerPublic(const httplib::Request &request, httplib::Response &response,
    LoggedRequest &entry)
{
    // A parse failure yields a discarded value instead of an exception, so a malformed body falls
    // through to the 401 like any unknown method.
    const nlohmann::json message = nlohmann::json::parse(request.body, nullptr, false);
    const std::string method = message.is_object() && message.contains("method") && message["method"].is_string()
        ? message["method"].get<std::string>()
        : std::string();
    // A missing id is answered with a null id.
    const nlohmann::json id = message.is_object() && message.contains("id") ? message["id"] : nlohmann::json();
    std::string tool;
    if (method == "tools/call" && message.contains("params") && message["params"].is_object()
        && message["params"].contains("name") && message["params"]["name"].is_string())
        tool = message["params"]["name"].get<std::string>();
    nlohmann::json result;
    // initialize, ping and the listing methods answer 200 with fixed results, and a tools/call of
    // the access-help tool answers with its text; a call of any other tool reaches the final 401.
    if (method == "initialize") {
        result = {{"protocolVersion", "2025-11-25"}, {"capabilities", {{"tools", nlohmann::json::object()}}},
            {"serverInfo", {{"name", "fake-seerix"}, {"version", "1.0.0"}}}};
    } else if (method == "ping") {
        result = nlohmann::json::object();
    } else if (method == "tools/list") {
        const nlohmann::json schema{{"type", "object"}, {"properties", nlohmann::json::object()}};
        result = {{"tools",
            {{{"name", "zentrel_get_pipe"}, {"description", "One pipe of the open preset."}, {"inputSchema", schema}},
                {{"name", "zentrel_seerix_access_help"}, {"description", "How to reach Zentrel Seerix."},
                    {"inputSchema", schema}}}}};
    } else if (method == "resources/list") {
        result = {{"resources", nlohmann::json::array()}};
    } else if (method == "resources/templates/list") {
        result = {{"resourceTemplates", nlohmann::json::array()}};
    } else if (method == "prompts/list") {
        result = {{"prompts", nlohmann::json::array()}};
    } else if (tool == "zentrel_seerix_access_help") {
        result = {{"content", {{{"type", "text"}, {"text", "Sign in to Zentrel Editor to use Zentrel Seerix."}}}}};
    } else if (method == "notifications/initialized") {
        // The notification gets 202 with no body.
        response.status = 202;
        entry.status = 202;
        entry.verdict = "public";
        return;
    } else {
        // Anything not listed above asks for credentials with the verdict "bad token".
        response.status = 401;
        response.set_content(nlohmann::json{{"error", "invalid_token"}}.dump(), "application/json");
        entry.status = 401;
        entry.verdict = "bad token";
        return;
    }
    response.status = 200;
    response.set_content(nlohmann::json{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}.dump(), "application/json");
    entry.status = 200;
    entry.verdict = "public";
}

int FakeSeerixService::signedRequests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int count = 0;
    // Counts every logged request except the challenges for a missing proof (verdict "nonce");
    // public requests count too.
    for (const LoggedRequest &entry : m_log)
        count += entry.verdict != "nonce";
    return count;
}

std::string FakeSeerixService::newNonceLocked()
{
    // The caller holds m_mutex. The fresh nonce replaces the old one at once, so any proof
    // carrying the previous nonce is refused afterwards as stale.
    m_nonce = randomToken();
    return m_nonce;
}

void FakeSeerixService::handle(const httplib::Request &request, httplib::Response &response)
{
    // Runs on the server's thread with m_mutex held throughout, except inside the timed waits and
    // the slow-headers sleep. The first failing check answers and logs one entry, in this order:
    // token, proof present, proof form, proof header, signature, thumbprint, claims, nonce; after
    // those come a cancel control or a queued fault, then admission.
    std::unique_lock<std::mutex> lock(m_mutex);
    LoggedRequest entry;
    entry.headers = request.headers;
    entry.body = request.body;
    // Answers with a JSON error, adds a new nonce when asked, and logs the entry with its verdict;
    // every refusal returns straight after calling it.
    const auto refuse = [&](int status, const std::string &error, bool withNonce, const std::string &verdict) {
        response.status = status;
        if (withNonce)
            response.set_header("DPoP-Nonce", newNonceLocked());
        response.set_content(nlohmann::json{{"error", error}}.dump(), "application/json");
        entry.status = status;
        entry.verdict = verdict;
        m_log.push_back(entry);
    };

    // Only a request with neither header is public; one that carries just a proof still needs the
    // right Authorization.
    if (!request.has_header("Authorization") && !request.has_header("DPoP")) {
        answerPublic(request, response, entry);
        m_log.push_back(entry);
        return;
    }
    // Authorization must be exactly "DPoP " followed by the bound token; a wrong token gets no
    // nonce.
    if (headerOf(request, "Authorization") != "DPoP " + m_token) {
        refuse(401, "invalid_token", false, "bad token");
        return;
    }
    const std::string proof = headerOf(request, "DPoP");
    // The right token without a proof is the challenge: a new nonce goes back in the header, and
    // the verdict "nonce" keeps the request out of signedRequests.
    if (proof.empty()) {
        refuse(401, "use_dpop_nonce", true, "nonce");
        return;
    }

    ++m_arrivals;
    // The proof, taken apart by hand.
    const std::size_t dot1 = proof.find('.');
    // With no first dot the second search is skipped; a missing dot, or any part that is not
    // canonical base64url, refuses the proof's form.
    const std::size_t dot2 = dot1 == std::string::npos ? dot1 : proof.find('.', dot1 + 1);
    std::string headerBytes, claimBytes, signature;
    if (dot2 == std::string::npos || !fakeBase64UrlDecode(proof.substr(0, dot1), headerBytes)
        || !fakeBase64UrlDecode(proof.substr(dot1 + 1, dot2 - dot1 - 1), claimBytes)
        || !fakeBase64UrlDecode(proof.substr(dot2 + 1), signature)) {
        refuse(401, "invalid_dpop_proof", false, "proof form");
        return;
    }
    const nlohmann::json header = nlohmann::json::parse(headerBytes, nullptr, false);
    const nlohmann::json claims = nlohmann::json::parse(claimBytes, nullptr, false);
    entry.claims = claims;
    // The header must name EdDSA, the dpop+jwt type and an embedded key object; a part that does
    // not parse as a JSON object fails here too.
    if (!header.is_object() || !claims.is_object() || header.value("alg", "") != "EdDSA"
        || header.value("typ", "") != "dpop+jwt" || !header.contains("jwk") || !header["jwk"].is_object()) {
        refuse(401, "invalid_dpop_proof", false, "proof header");
        return;
    }
    const nlohmann::json &jwk = header["jwk"];
    std::string x;
    // The key must be an Ed25519 OKP key of exactly 32 raw bytes, and the signature must cover the
    // first two parts, dot included, exactly as they were sent.
    if (jwk.value("kty", "") != "OKP" || jwk.value("crv", "") != "Ed25519"
        || !fakeBase64UrlDecode(jwk.value("x", ""), x) || x.size() != 32
        || !verifyEd25519(x, proof.substr(0, dot2), signature)) {
        refuse(401, "invalid_dpop_proof", false, "signature");
        return;
    }
    // The key's thumbprint is the SHA-256 of its three members as compact JSON in name order, in
    // base64url; it must equal the bound jkt, so a valid proof from another key is still refused.
    const std::string thumbprint = fakeBase64Url(fakeSha256(
        "{\"crv\":\"Ed25519\",\"kty\":\"OKP\",\"x\":\"" + jwk.value("x", "") + "\"}"));
    if (thumbprint != m_jkt) {
        refuse(401, "invalid_dpop_proof", false, "jkt");
        return;
    }
    const auto claimText = [&](const char *name) {
        // A missing or non-string claim reads as "\x01", so it never matches an absent header's
        // empty text.
        return claims.contains(name) && claims[name].is_string() ? claims[name].get<std::string>() : std::string("\x01");
    };
    const std::string chainToken = headerOf(request, "Zentrel-Chain-Token");
    const std::string operation = headerOf(request, "Zentrel-Operation-Id");
    const bool recovery = headerOf(request, "Zentrel-Recovery") == "metadata";
    const bool control = request.has_header("Zentrel-Control");
    const std::string replacementFor = headerOf(request, "Zentrel-Replacement-For");
    // Time comes from the test's clock, and iat must lie within 60 of it either way.
    const std::int64_t now = m_now();
    const std::string jti = claimText("jti");
    // Every claim ties the proof to this request: method and address, a fresh 43-character jti,
    // ath the hash of the bound token, the bound installation, chain_hash the hash of the
    // chain-token header (of empty text when it is absent), operation_id equal to a non-empty
    // operation header, and body_hash the hash of the body. Recovery must match the recovery
    // header. original_body_hash, control and replacement_for are each required to match exactly
    // when their request conditions hold, and must be absent otherwise.
    if (claimText("htm") != "POST" || claimText("htu") != endpoint() || !claims.contains("iat")
        || !claims["iat"].is_number_integer() || claims["iat"].get<std::int64_t>() > now + 60
        || claims["iat"].get<std::int64_t>() < now - 60 || jti.size() != 43 || m_usedJti.count(jti)
        || claimText("ath") != fakeBase64Url(fakeSha256(m_token)) || claimText("installation_id") != m_installation
        || claimText("chain_hash") != fakeBase64Url(fakeSha256(chainToken)) || claimText("operation_id") != operation
        || operation.empty() || claimText("body_hash") != fakeBase64Url(fakeSha256(request.body))
        || !claims.contains("recovery") || claims["recovery"] != recovery
        || ((recovery || control) && claimText("original_body_hash") != headerOf(request, "Zentrel-Request-Digest"))
        || (!recovery && !control && claims.contains("original_body_hash"))
        || (control && (headerOf(request, "Zentrel-Control") != "cancel" || claimText("control") != "cancel"))
        || (!control && claims.contains("control"))
        || (replacementFor.empty() ? claims.contains("replacement_for")
                                   : claimText("replacement_for") != replacementFor)) {
        refuse(401, "invalid_dpop_proof", false, "claims");
        return;
    }
    // The jti is spent before the nonce check, so a proof refused only for a stale nonce cannot be
    // sent again; its retry needs a new jti.
    m_usedJti.insert(jti);
    // The nonce is checked last, so a stale-nonce answer means the rest of the proof was sound;
    // the refusal carries the new nonce.
    if (claimText("nonce") != m_nonce) {
        refuse(401, "use_dpop_nonce", true, "stale nonce");
        return;
    }

    if (control) {
        // A cancel control skips faults and admission. Its optional hold waits on the condition
        // with the lock released and ends early only at shutdown; then the operation is marked
        // cancelled and every waiter for it wakes.
        if (m_controlDelayMs > 0)
            m_changed->wait_for(lock, std::chrono::milliseconds(m_controlDelayMs), [&] { return m_shutdown; });
        m_controlled.insert(operation);
        m_changed->notify_all();
        response.status = 202;
        entry.status = 202;
        entry.verdict = "control";
        m_log.push_back(entry);
        return;
    }

    // These are placeholders; the fault's kind is read only when `faulted` is true.
    Fault fault{FaultKind::NoReply, "", 0, false};
    bool faulted = false;
    if (!m_faults.empty()) {
        fault = m_faults.front();
        m_faults.pop_front();
        faulted = true;
    }
    if (faulted) {
        // Unauthorized, Challenge, Revoked and RecoveryExpired answer at once and admit nothing;
        // SlowHeaders and AdmitAfterControl only delay before admission; the remaining kinds act
        // during admission and the reply.
        switch (fault.kind) {
        case FaultKind::Unauthorized:
            refuse(401, "invalid_token", false, "fault unauthorized");
            return;
        case FaultKind::Challenge:
            refuse(401, "use_dpop_nonce", true, "fault challenge");
            return;
        case FaultKind::Revoked: {
            response.status = 403;
            // The reason is added only when the fault has text; this is logged directly because
            // refuse has no reason field.
            nlohmann::json body{{"error", "installation_revoked"}};
            if (!fault.text.empty())
                body["reason"] = fault.text;
            response.set_content(body.dump(), "application/json");
            entry.status = 403;
            entry.verdict = "revoked";
            m_log.push_back(entry);
            return;
        }
        case FaultKind::RecoveryExpired:
            refuse(410, "recovery_expired", false, "recovery expired");
            return;
        case FaultKind::SlowHeaders: {
            // The lock is dropped during the sleep so that other requests, such as a cancel, are
            // served meanwhile; state may have changed when admission resumes.
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
            lock.lock();
            break;
        }
        case FaultKind::AdmitAfterControl:
            // Waits up to delayMs for a cancel of this same operation, or for shutdown, with the
            // lock released; admission goes ahead either way.
            m_changed->wait_for(lock, std::chrono::milliseconds(fault.delayMs),
                [&] { return m_shutdown || m_controlled.count(operation) > 0; });
            break;
        default:
            break;
        }
    }

    // Admission.
    std::string next;
    std::int64_t position = 0;
    std::string verdict;
    if (const auto it = m_admitted.find(operation); it != m_admitted.end()) {
        // A repeat of an admitted operation must come with the same predecessor chain token; it
        // gets back the stored next token and position, and the chain does not move.
        if (it->second.predecessor != chainToken) {
            refuse(409, "chain_mismatch", false, "repeat with another chain");
            return;
        }
        next = it->second.next;
        position = it->second.position;
        verdict = "repeated";
    } else {
        // A new operation must present the chain's current token.
        if (chainToken != m_chain) {
            refuse(409, "chain_mismatch", false, "chain mismatch");
            return;
        }
        // These faults answer without recording the admission or moving the chain: RepeatAdmission
        // hands back the current token at the same position, and the others a random token one
        // position on, so the client's next request still needs the old chain token.
        const bool keepChain = faulted
            && (fault.kind == FaultKind::Position || fault.kind == FaultKind::DoubledNext
                || fault.kind == FaultKind::NonCanonicalNext || fault.kind == FaultKind::RepeatAdmission);
        if (keepChain) {
            next = fault.kind == FaultKind::RepeatAdmission ? m_chain : randomToken();
            position = m_position + (fault.kind == FaultKind::RepeatAdmission ? 0 : 1);
        } else {
            // A normal admission from position 4 records a new token and position 5 for the
            // operation, and both become the chain's current state.
            next = randomToken();
            position = m_position + 1;
            m_admitted[operation] = Admission{position, chainToken, next};
            m_chain = next;
            m_position = position;
        }
        verdict = recovery ? "recovered" : "admitted";
    }

    response.status = 200;
    if (faulted && fault.kind == FaultKind::NonCanonicalNext)
        next = next.substr(0, 42);
    response.set_header("Zentrel-Chain-Next", next);
    if (faulted && fault.kind == FaultKind::DoubledNext)
        response.headers.emplace("Zentrel-Chain-Next", randomToken());
    // The Position fault sends its text in place of the number, while the log keeps the real
    // position.
    response.set_header("Zentrel-Chain-Position",
        faulted && fault.kind == FaultKind::Position ? fault.text : std::to_string(position));
    response.set_header("Zentrel-Operation-Id", operation);
    entry.status = 200;
    entry.verdict = verdict;
    entry.position = position;

    // The JSON-RPC id comes from the body; a body that does not parse gives a null id.
    const nlohmann::json message = nlohmann::json::parse(request.body, nullptr, false);
    const nlohmann::json id = message.is_object() && message.contains("id") ? message["id"] : nlohmann::json();
    // Recovery answers with a fixed body whatever the fault. NoReply turns an admitted answer into
    // 202 with no body, still logged with its position.
    if (recovery) {
        response.set_content("{\"recovered\":true}", "application/json");
    } else if (faulted && fault.kind == FaultKind::NoReply) {
        response.status = 202;
        entry.status = 202;
    } else if (faulted && fault.kind == FaultKind::ExecutionStatus) {
        // A JSON-RPC error whose data says whether a replacement is allowed, taken from the
        // fault's flag.
        const nlohmann::json reply{{"jsonrpc", "2.0"}, {"id", id},
            {"error",
                {{"code", -32002}, {"message", "execution status"},
                    {"data", {{"category", "execution_status"}, {"replacementAllowed", fault.flag}}}}}};
        response.set_content(reply.dump(), "application/json");
    } else {
        // The text names the operation and the call's arguments, so a test can tell which call an
        // answer belongs to.
        const nlohmann::json reply{{"jsonrpc", "2.0"}, {"id", id},
            {"result", {{"content", {{{"type", "text"}, {"text", "answer to " + operation + " for " + argumentsOf(message)}}}}}}};
        if (faulted && fault.kind == FaultKind::HeldReply) {
            // Headers now, the message once the operation is cancelled or the wait is over.
            const nlohmann::json cancelled{{"jsonrpc", "2.0"}, {"id", id},
                {"error", {{"code", -32800}, {"message", "Request cancelled"}}}};
            // A request with a progress token first hears of its progress, so that its client knows
            // the reply has begun.
            std::string progress;
            if (message.is_object() && message.contains("params") && message["params"].is_object()
                && message["params"].contains("_meta") && message["params"]["_meta"].is_object()
                && message["params"]["_meta"].contains("progressToken")) {
                progress = "event: message\ndata: "
                    + nlohmann::json{{"jsonrpc", "2.0"}, {"method", "notifications/progress"},
                        {"params", {{"progressToken", message["params"]["_meta"]["progressToken"]}, {"progress", 1}}}}
                          .dump()
                    + "\n\n";
            }
            // The provider runs after handle has returned and released the lock, so it captures
            // what it needs by value and takes the mutex itself.
            const auto changed = m_changed;
            const int waitMs = fault.delayMs;
            response.set_chunked_content_provider("text/event-stream",
                [this, changed, operation, waitMs, progress, normal = reply.dump(), cancelledText = cancelled.dump()](
                    std::size_t, httplib::DataSink &sink) {
                    if (!progress.empty())
                        sink.write(progress.data(), progress.size());
                    std::unique_lock<std::mutex> held(m_mutex);
                    // Waits up to waitMs; a cancel of the operation or shutdown sends the
                    // cancelled error instead of the normal reply. A single call writes everything
                    // and ends the stream.
                    const bool stopped = changed->wait_for(held, std::chrono::milliseconds(waitMs),
                        [&] { return m_shutdown || m_controlled.count(operation) > 0; });
                    held.unlock();
                    const std::string event = "event: message\ndata: " + (stopped ? cancelledText : normal) + "\n\n";
                    sink.write(event.data(), event.size());
                    sink.done();
                    return true;
                });
        } else if (faulted && fault.kind == FaultKind::EventStream)
            response.set_content("event: message\ndata: " + reply.dump() + "\n\n", "text/event-stream");
        else
            response.set_content(reply.dump(), "application/json");
    }
    // Every path that gets this far logs once, after the reply is set up, so a held reply is
    // logged before its message is sent.
    m_log.push_back(entry);
}

} // namespace zttest
