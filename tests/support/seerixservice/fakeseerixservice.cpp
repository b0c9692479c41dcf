#include "fakeseerixservice.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <chrono>
#include <thread>

namespace zttest {

namespace {

const char kPath[] = "/zentrel/seerix/v1.0/mcp";

std::string randomToken()
{
    unsigned char bytes[32];
    RAND_bytes(bytes, sizeof bytes);
    return fakeBase64Url(std::string(reinterpret_cast<const char *>(bytes), sizeof bytes));
}

std::string headerOf(const httplib::Request &request, const char *name)
{
    return request.has_header(name) ? request.get_header_value(name) : std::string();
}

bool verifyEd25519(const std::string &x, const std::string &message, const std::string &signature)
{
    EVP_PKEY *key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
        reinterpret_cast<const unsigned char *>(x.data()), x.size());
    if (!key)
        return false;
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    const bool ok = context && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1
        && EVP_DigestVerify(context, reinterpret_cast<const unsigned char *>(signature.data()), signature.size(),
               reinterpret_cast<const unsigned char *>(message.data()), message.size())
            == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    return ok;
}

} // namespace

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
        buffer = buffer << 6 | unsigned(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += char(buffer >> bits & 0xff);
        }
    }
    return fakeBase64Url(bytes) == text;
}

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
    if (!m_server)
        return;
    m_server->Post(kPath, [this](const httplib::Request &request, httplib::Response &response) {
        handle(request, response);
    });
    m_thread = std::make_unique<ServerThread>(*m_server);
}

FakeSeerixService::~FakeSeerixService()
{
    m_thread.reset();
}

bool FakeSeerixService::isRunning() const
{
    return m_thread && m_thread->port() > 0;
}

std::string FakeSeerixService::endpoint() const
{
    return m_thread ? m_thread->baseUrl() + kPath : std::string();
}

void FakeSeerixService::bind(const std::string &token, const std::string &jkt, const std::string &installation,
    const std::string &chain, std::int64_t position)
{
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
    m_faults.push_back(fault);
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

int FakeSeerixService::signedRequests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int count = 0;
    for (const LoggedRequest &entry : m_log)
        count += entry.verdict != "nonce";
    return count;
}

std::string FakeSeerixService::newNonceLocked()
{
    m_nonce = randomToken();
    return m_nonce;
}

void FakeSeerixService::handle(const httplib::Request &request, httplib::Response &response)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    LoggedRequest entry;
    entry.headers = request.headers;
    entry.body = request.body;
    const auto refuse = [&](int status, const std::string &error, bool withNonce, const std::string &verdict) {
        response.status = status;
        if (withNonce)
            response.set_header("DPoP-Nonce", newNonceLocked());
        response.set_content(nlohmann::json{{"error", error}}.dump(), "application/json");
        entry.status = status;
        entry.verdict = verdict;
        m_log.push_back(entry);
    };

    if (headerOf(request, "Authorization") != "DPoP " + m_token) {
        refuse(401, "invalid_token", false, "bad token");
        return;
    }
    const std::string proof = headerOf(request, "DPoP");
    if (proof.empty()) {
        refuse(401, "use_dpop_nonce", true, "nonce");
        return;
    }

    // The proof, taken apart by hand.
    const std::size_t dot1 = proof.find('.');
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
    if (!header.is_object() || !claims.is_object() || header.value("alg", "") != "EdDSA"
        || header.value("typ", "") != "dpop+jwt" || !header.contains("jwk") || !header["jwk"].is_object()) {
        refuse(401, "invalid_dpop_proof", false, "proof header");
        return;
    }
    const nlohmann::json &jwk = header["jwk"];
    std::string x;
    if (jwk.value("kty", "") != "OKP" || jwk.value("crv", "") != "Ed25519"
        || !fakeBase64UrlDecode(jwk.value("x", ""), x) || x.size() != 32
        || !verifyEd25519(x, proof.substr(0, dot2), signature)) {
        refuse(401, "invalid_dpop_proof", false, "signature");
        return;
    }
    const std::string thumbprint = fakeBase64Url(fakeSha256(
        "{\"crv\":\"Ed25519\",\"kty\":\"OKP\",\"x\":\"" + jwk.value("x", "") + "\"}"));
    if (thumbprint != m_jkt) {
        refuse(401, "invalid_dpop_proof", false, "jkt");
        return;
    }
    const auto claimText = [&](const char *name) {
        return claims.contains(name) && claims[name].is_string() ? claims[name].get<std::string>() : std::string("\x01");
    };
    const std::string chainToken = headerOf(request, "Zentrel-Chain-Token");
    const std::string operation = headerOf(request, "Zentrel-Operation-Id");
    const bool recovery = headerOf(request, "Zentrel-Recovery") == "metadata";
    const std::int64_t now = m_now();
    const std::string jti = claimText("jti");
    if (claimText("htm") != "POST" || claimText("htu") != endpoint() || !claims.contains("iat")
        || !claims["iat"].is_number_integer() || claims["iat"].get<std::int64_t>() > now + 60
        || claims["iat"].get<std::int64_t>() < now - 60 || jti.size() != 43 || m_usedJti.count(jti)
        || claimText("ath") != fakeBase64Url(fakeSha256(m_token)) || claimText("installation_id") != m_installation
        || claimText("chain_hash") != fakeBase64Url(fakeSha256(chainToken)) || claimText("operation_id") != operation
        || operation.empty() || claimText("body_hash") != fakeBase64Url(fakeSha256(request.body))
        || !claims.contains("recovery") || claims["recovery"] != recovery
        || (recovery && claimText("original_body_hash") != headerOf(request, "Zentrel-Request-Digest"))
        || (!recovery && claims.contains("original_body_hash"))) {
        refuse(401, "invalid_dpop_proof", false, "claims");
        return;
    }
    m_usedJti.insert(jti);
    if (claimText("nonce") != m_nonce) {
        refuse(401, "use_dpop_nonce", true, "stale nonce");
        return;
    }

    Fault fault{FaultKind::NoReply, "", 0, false};
    bool faulted = false;
    if (!m_faults.empty()) {
        fault = m_faults.front();
        m_faults.pop_front();
        faulted = true;
    }
    if (faulted) {
        switch (fault.kind) {
        case FaultKind::Unauthorized:
            refuse(401, "invalid_token", false, "fault unauthorized");
            return;
        case FaultKind::Challenge:
            refuse(401, "use_dpop_nonce", true, "fault challenge");
            return;
        case FaultKind::Revoked: {
            response.status = 403;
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
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
            lock.lock();
            break;
        }
        default:
            break;
        }
    }

    // Admission.
    std::string next;
    std::int64_t position = 0;
    std::string verdict;
    if (const auto it = m_admitted.find(operation); it != m_admitted.end()) {
        if (it->second.predecessor != chainToken) {
            refuse(409, "chain_mismatch", false, "repeat with another chain");
            return;
        }
        next = it->second.next;
        position = it->second.position;
        verdict = "repeated";
    } else {
        if (chainToken != m_chain) {
            refuse(409, "chain_mismatch", false, "chain mismatch");
            return;
        }
        const bool keepChain = faulted
            && (fault.kind == FaultKind::Position || fault.kind == FaultKind::DoubledNext
                || fault.kind == FaultKind::NonCanonicalNext || fault.kind == FaultKind::RepeatAdmission);
        if (keepChain) {
            next = fault.kind == FaultKind::RepeatAdmission ? m_chain : randomToken();
            position = m_position + (fault.kind == FaultKind::RepeatAdmission ? 0 : 1);
        } else {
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
    response.set_header("Zentrel-Chain-Position",
        faulted && fault.kind == FaultKind::Position ? fault.text : std::to_string(position));
    response.set_header("Zentrel-Operation-Id", operation);
    entry.status = 200;
    entry.verdict = verdict;

    const nlohmann::json message = nlohmann::json::parse(request.body, nullptr, false);
    const nlohmann::json id = message.is_object() && message.contains("id") ? message["id"] : nlohmann::json();
    if (recovery) {
        response.set_content("{\"recovered\":true}", "application/json");
    } else if (faulted && fault.kind == FaultKind::NoReply) {
        response.status = 202;
        entry.status = 202;
    } else if (faulted && fault.kind == FaultKind::ExecutionStatus) {
        const nlohmann::json reply{{"jsonrpc", "2.0"}, {"id", id},
            {"error",
                {{"code", -32002}, {"message", "execution status"},
                    {"data", {{"category", "execution_status"}, {"replacementAllowed", fault.flag}}}}}};
        response.set_content(reply.dump(), "application/json");
    } else {
        const nlohmann::json reply{{"jsonrpc", "2.0"}, {"id", id},
            {"result", {{"content", {{{"type", "text"}, {"text", "answer to " + operation}}}}}}};
        if (faulted && fault.kind == FaultKind::EventStream)
            response.set_content("event: message\ndata: " + reply.dump() + "\n\n", "text/event-stream");
        else
            response.set_content(reply.dump(), "application/json");
    }
    m_log.push_back(entry);
}

} // namespace zttest
