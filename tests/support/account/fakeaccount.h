#pragma once

// A stand-in for the maker's identity issuer and account service on 127.0.0.1, plain http or https
// with server certificates of the test CA, one shared state behind both:
//   issuer  http://127.0.0.1:P1     /.well-known/openid-configuration, /token, /jwks, /userinfo,
//                                   /result/<flow> (the sign-in's result page)
//   service http://127.0.0.1:P2/zentrel/hub/
//     POST v1/authorizations                      stores the body; "handle", "browserUrl",
//                                                 "logoutCredential", "authFlow" ("flowId",
//                                                 "resultUrl" on P1, "expiresAt")
//     GET  browser/<handle>[?decision=deny]       the sign-in page: 302 to "redirectUri" with
//                                                 "state" and a new "code" (or "error=access_denied")
//     POST v1/authorizations/<handle>/challenge   bearer and the stored "state": {"nonce"}
//     POST v1/installations/<id>/challenge        bearer: {"nonce"} (one nonce per target)
//     POST v1/authorizations/<handle>/complete    proof: registers the installation
//     POST v1/installations/<id>/login-completion proof: 204
//     POST v1/installations/<id>/activity         proof: {"installation"}
//     POST|PATCH v1/installations/<id>/name       proof, {"name"}: the name at the next revision
//     POST v1/installations/<id>/seerix-credentials proof, {"operationId"}: "installation",
//                                                 "credentialRevision" (counting up per
//                                                 installation), "seerix" ("token" "zts_...",
//                                                 "tokenType" "DPoP", "audience", "expiresAt") and
//                                                 "bootstrap" (the chain's); the same reply again
//                                                 for an operation id seen before
//     POST v1/logout                              {"credential"}: 204, the credential recorded
//     POST v1/authorizations/<handle>/cancel      204
//   (any other path answers 404 {"error":"not_found"})
// An installation proof is checked by the fake's own verifier: "alg" EdDSA over the header's
// "jwk", that key's thumbprint equal to the registered one, "typ"
// "zentrel-installation-proof+jwt", a nonce issued for the target and not used before, "htm",
// "htu" (the full URL as received), "ath" of the bearer token, "target" and "body_hash" of the raw
// body bytes; a refusal is 401 {"error":"invalid_proof"} and lastProofError() says why.
//
// It mints and checks its tokens with code of its own (OpenSSL EVP for Ed25519 and SHA-256,
// nlohmann-json for the JSON), never the account library's, so that one mistake cannot pass both
// sides. The token endpoint takes the public client "zentrel-editor" only (a client secret is
// refused); an authorization code once, with its "redirect_uri" and a PKCE S256 verifier (a
// verifier equal to the challenge, "plain", is refused); a refresh token once, rotating it. A
// request whose "request_id" was seen before gets the reply it got then, byte for byte.
//
// Knobs: faults per route (status, "error", Retry-After, body, delay, a connection closed in the
// middle of the reply) for a number of requests; edits of the discovery document, the token reply,
// the access token's claims and the userinfo reply; the clock the tokens are minted on. Every
// request is logged (server, method, path, headers, body) and counted per route. Any thread.

#include "testca.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zttest {

struct FakeAccountFault
{
    std::string path;                // the request path it applies to (no query)
    int status = 0;                  // 0: the route's own status
    std::string error;               // the body {"error": error} when not empty
    std::optional<std::string> body; // the raw body instead (type application/json)
    std::string retryAfter;          // Retry-After when not empty
    std::vector<std::pair<std::string, std::string>> headers; // added to the answer ("Location", ...)
    int delayMs = 0;                 // the answer waits this long
    bool closeConnection = false;    // the status line and headers go out, then the connection closes
    bool passThrough = false;        // after the delay, the route answers as usual
    int times = -1;                  // requests it answers; -1: all
};

struct FakeAccountRequest
{
    std::string server; // "issuer" or "service"
    std::string method;
    std::string path;
    std::string target; // path and query as received
    httplib::Headers headers;
    std::string body;
    std::string header(const std::string &name) const;
    // The form body's fields, decoded ("+" as a space, %XX as bytes).
    std::map<std::string, std::string> form() const;
};

// What the browser sign-in left at the issuer for one authorization code.
struct FakeAuthorizationGrant
{
    std::string redirectUri;
    std::string codeChallenge; // base64url(SHA-256(verifier))
    std::string nonce;
    std::string sub = "user-1";
    std::string sid = "session-1";
};

struct FakeInstallation
{
    std::string id; // "zti_" and 43 characters
    std::string jkt;
    std::string name;
    int64_t nameRevision = 1;
};

class FakeAccountService
{
public:
    enum class Transport { Plain, Tls };

    static constexpr const char *kServicePath = "/zentrel/hub/";

    // Tls needs the authority that issues the servers' certificates for 127.0.0.1.
    explicit FakeAccountService(Transport transport = Transport::Plain, TestCertificateAuthority *authority = nullptr);
    ~FakeAccountService();
    FakeAccountService(const FakeAccountService &) = delete;
    FakeAccountService &operator=(const FakeAccountService &) = delete;

    bool isRunning() const;
    std::string issuerUrl() const;  // "http://127.0.0.1:P1"
    std::string serviceUrl() const; // "http://127.0.0.1:P2/zentrel/hub/"; also the access tokens' audience
    int issuerPort() const;
    int servicePort() const;

    // Tokens are minted at this time (seconds since the epoch; 0: the system clock), access tokens
    // valid for `accessLifetime` seconds.
    void setNowSeconds(int64_t seconds);
    void setAccessLifetime(int64_t seconds);

    // A user of the issuer; userinfo answers {"sub", "name"} (no "name" when none).
    void setUser(const std::string &sub, std::optional<std::string> name);
    void addAuthorizationCode(const std::string &code, const FakeAuthorizationGrant &grant);
    // A current refresh token for that subject and session, as an earlier sign-in left it.
    std::string issueRefreshToken(const std::string &sub, const std::string &sid);
    bool isRefreshTokenCurrent(const std::string &token) const;
    // A signed access token (the claims edit applies), for a state that is already signed in.
    std::string mintAccessToken(const std::string &sub, const std::string &sid, int64_t expires);
    // {"keys": [the signing key's public JWK with "kid", "alg", "use"]}.
    nlohmann::json keySet() const;

    void setDiscoveryEdit(std::function<void(nlohmann::json &)> edit);
    void setTokenReplyEdit(std::function<void(nlohmann::json &)> edit);
    void setAccessClaimsEdit(std::function<void(nlohmann::json &)> edit);
    void setUserinfoEdit(std::function<void(nlohmann::json &)> edit);

    // An installation registered for the key of thumbprint `jkt`, as a finished sign-in leaves it.
    std::string registerInstallation(const std::string &jkt, const std::string &name = "Studio Mac",
        int64_t nameRevision = 1);
    std::optional<FakeInstallation> installation(const std::string &id) const;
    // A stored authorization: the body it was opened with and "handle", "logoutCredential",
    // "flowId"; null when unknown.
    nlohmann::json authorization(const std::string &handle) const;
    // Every authorization opened so far, as `authorization` gives them, with "installationId" and
    // "installationLogoutCredential" added once "/complete" registered an installation for it.
    std::vector<nlohmann::json> authorizations() const;
    // Opens an authorization as the sign-in would (for tests of the requests that follow it).
    nlohmann::json openAuthorization(const nlohmann::json &body);
    // Credentials the logout route received, in order.
    std::vector<std::string> loggedOutCredentials() const;
    // Every secret the routes handed out, in order: authorization codes, access, refresh and
    // identity tokens, logout credentials, Seerix credential tokens and chain tokens (not those
    // that issueRefreshToken and mintAccessToken give a test directly).
    std::vector<std::string> issuedSecrets() const;
    // The authorization flow ends this many seconds after it was opened ("expiresAt").
    void setFlowLifetime(int64_t seconds);
    // Whether credential replies carry a chain bootstrap (they do), and how long a credential lives
    // (86400 s).
    void setSeerixBootstrap(bool included);
    void setSeerixCredentialLifetime(int64_t seconds);
    // Why the last refused proof was refused; empty after one that passed.
    std::string lastProofError() const;

    void addFault(const FakeAccountFault &fault);
    void clearFaults();

    std::vector<FakeAccountRequest> requests() const;
    // Requests to that path (on either server).
    int requestCount(const std::string &path) const;
    void clearRequests();

    // Small helpers the tests share: base64url without padding, and the S256 challenge of a verifier.
    static std::string base64Url(const std::string &bytes);
    static std::string challengeOf(const std::string &verifier);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace zttest
