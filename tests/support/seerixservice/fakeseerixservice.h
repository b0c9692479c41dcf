#pragma once

// A fake Seerix service for the Seerix client's tests: cpp-httplib over TLS (the test CA) on
// 127.0.0.1, one MCP path. It keeps its own chain (token and position), nonce, used proof ids and
// admitted operations, and checks every signed request with its own OpenSSL and nlohmann-json code
// (not the account library's), so that a mistake shared by signer and checker cannot pass:
//
//   - no "DPoP" header: a nonce request; "Authorization" must be "DPoP " + the token; answered 401
//     {"error":"use_dpop_nonce"} with a new canonical "DPoP-Nonce";
//   - the proof: header {"alg":"EdDSA","typ":"dpop+jwt","jwk":{OKP Ed25519}}, a valid signature,
//     the JWK's thumbprint = the expected "jkt", "htm" "POST", "htu" the endpoint, "iat" within 60 s
//     of now, an unused "jti", "ath", "installation_id", "chain_hash" of the sent chain token,
//     "operation_id" = its header, "body_hash", "recovery", "original_body_hash" for a recovery;
//     a stale nonce: 401 {"error":"use_dpop_nonce"} and a new nonce;
//   - admission: the chain token must be the current one (or, for an operation already admitted,
//     the one it was admitted after: the same headers again); the answer carries one each of
//     "Zentrel-Chain-Next", "Zentrel-Chain-Position" (old + 1) and "Zentrel-Operation-Id", and a
//     JSON or event-stream MCP reply (a recovery gets {"recovered":true});
//   - scripted faults for the next signed requests (see Fault);
//   - a request without "Authorization" and "DPoP" is public: the protocol's public methods and
//     the help tool "zentrel_seerix_access_help" are answered, anything else is refused 401;
//   - a control request ("Zentrel-Control: cancel") is checked like any proof, with "control"
//     "cancel" and "original_body_hash" = its "Zentrel-Request-Digest"; it is logged ("control"),
//     answered 202, changes neither chain nor nonce, and ends a held reply of its operation with a
//     cancellation error;
//   - a "Zentrel-Replacement-For" header must equal the proof's "replacement_for".
//
// Every request is logged. Any thread; the state is guarded by one mutex.

#include "support/testca.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace zttest {

class FakeSeerixService
{
public:
    enum class FaultKind {
        Unauthorized,      // 401 {"error":"invalid_token"} without a nonce
        Challenge,         // 401 {"error":"use_dpop_nonce"} with a new nonce even for a good proof
        Position,          // admits with "Zentrel-Chain-Position" = text (the chain stays)
        DoubledNext,       // two "Zentrel-Chain-Next" headers
        NonCanonicalNext,  // a next token of 42 characters
        RepeatAdmission,   // the same position and chain token as the last admission
        SlowHeaders,       // waits `delayMs` before answering
        Revoked,           // 403 {"error":"installation_revoked","reason": text or none}
        RecoveryExpired,   // 410 {"error":"recovery_expired"}
        ExecutionStatus,   // admits, then a JSON-RPC error with "data" {"category":"execution_status",
                           // "replacementAllowed": flag}
        EventStream,       // admits and answers as an event stream
        NoReply,           // admits with 202 and no body
        HeldReply,         // admits at once (a progress notice first when the request has a
                           // progress token), then holds the event-stream reply until a control
                           // request for the operation arrives (answered with a cancellation
                           // error) or `delayMs` passes (answered normally)
        AdmitAfterControl, // holds the admission until a control request for the operation arrived
                           // (at most `delayMs`), then admits and answers normally
    };
    struct Fault
    {
        Fault(FaultKind kind, std::string text = {}, int delayMs = 0, bool flag = false)
            : kind(kind), text(std::move(text)), delayMs(delayMs), flag(flag)
        {
        }
        FaultKind kind;
        std::string text;
        int delayMs = 0;
        bool flag = false;
    };

    struct LoggedRequest
    {
        httplib::Headers headers;
        std::string body;
        nlohmann::json claims; // the proof's claims once they parsed
        int status = 0;
        std::string verdict;   // "nonce", "admitted", "repeated", "recovered" or why it was refused
        std::int64_t position = 0; // the chain position it was admitted at
    };

    // `now` gives the current time in seconds for "iat"; the token, thumbprint, installation and
    // first chain token are the bound account's.
    FakeSeerixService(TestCertificateAuthority &ca, std::function<std::int64_t()> now);
    ~FakeSeerixService();

    bool isRunning() const;
    // "https://127.0.0.1:<port>/zentrel/seerix/v1.0/mcp".
    std::string endpoint() const;

    void bind(const std::string &token, const std::string &jkt, const std::string &installation,
        const std::string &chain, std::int64_t position = 0);
    void queueFault(const Fault &fault);
    // Control requests are taken into account and answered only after this many milliseconds.
    void setControlDelayMs(int delayMs);

    std::string chain() const;
    std::int64_t position() const;
    std::string nonce() const;
    std::vector<LoggedRequest> log() const;
    int signedRequests() const;
    // Logged requests with this verdict.
    int countVerdict(const std::string &verdict) const;
    // Signed requests that have arrived (counted before they are answered).
    int arrivals() const;

private:
    struct Admission
    {
        std::int64_t position;
        std::string predecessor;
        std::string next;
    };

    void handle(const httplib::Request &request, httplib::Response &response);
    void answerPublic(const httplib::Request &request, httplib::Response &response, LoggedRequest &entry);
    std::string newNonceLocked();

    std::function<std::int64_t()> m_now;
    std::unique_ptr<httplib::SSLServer> m_server;
    std::unique_ptr<ServerThread> m_thread;
    mutable std::mutex m_mutex;
    std::string m_token;
    std::string m_jkt;
    std::string m_installation;
    std::string m_chain;
    std::int64_t m_position = 0;
    std::string m_nonce;
    std::set<std::string> m_usedJti;
    std::map<std::string, Admission> m_admitted;
    std::deque<Fault> m_faults;
    std::vector<LoggedRequest> m_log;
    std::set<std::string> m_controlled; // operations a control request named
    int m_arrivals = 0;
    int m_controlDelayMs = 0;
    bool m_shutdown = false; // ends every held wait
    std::shared_ptr<std::condition_variable> m_changed = std::make_shared<std::condition_variable>();
};

// Base64url without padding, and strict decoding (false on any other character or a bad length).
std::string fakeBase64Url(const std::string &bytes);
bool fakeBase64UrlDecode(const std::string &text, std::string &bytes);
std::string fakeSha256(const std::string &bytes);

} // namespace zttest
