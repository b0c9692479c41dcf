/*
 * Runs two local HTTP servers that stand in for an OpenID-style issuer and an account service, so
 * tests can drive sign-in, token refresh, installation registration and credential requests
 * against behaviour they control. Each incoming request passes through Impl::dispatch, which
 * records it, applies the first matching injected fault, then sends issuer paths to the discovery,
 * token, key set and userinfo handlers and service paths under kServicePath to serviceRoute. All
 * state lives in Impl behind one mutex: methods ending in Locked expect the caller to hold it, and
 * the public setters and inspectors take it themselves. Tokens are compact JWTs signed with an
 * Ed25519 key generated in the constructor, and the servers start only if that key and both
 * servers were created.
 */
#include "account/fakeaccount.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <chrono>
#include <cctype>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <strings.h>

namespace zttest {

using nlohmann::json;

namespace {

constexpr const char *kJsonType = "application/json";
constexpr const char *kKeyId = "fake-issuer-key-1";
constexpr const char *kClientId = "zentrel-editor";

// URL-safe base64 alphabet without padding; a character's index in this string is its 6-bit value,
// and both the encoder and the decoder rely on that ordering.
const char kBase64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Decodes unpadded base64url by collecting 6 bits per character and emitting a byte whenever 8 are
// available. For example, "QQ" gives 12 bits, one byte 0x41, and 4 leftover bits that are dropped.
// Returns false on any character outside the alphabet.
bool base64UrlDecode(const std::string &text, std::string &out)
{
    out.clear();
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        // A NUL byte is rejected up front because strchr would otherwise match the string's
        // terminator and yield index 64.
        const char *at = c ? std::strchr(kBase64Url, c) : nullptr;
        if (!at)
            return false;
        buffer = (buffer << 6) | unsigned(at - kBase64Url);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((buffer >> bits) & 0xff));
        }
    }
    // A length of 4k+1 leaves a lone 6-bit group that cannot form a byte, so only that remainder
    // is reported as malformed.
    return text.size() % 4 != 1;
}

// 32 random bytes encode to 43 base64url characters. This is used for every code, token, handle,
// nonce and credential the fake hands out.
std::string randomText()
{
    unsigned char bytes[32];
    RAND_bytes(bytes, sizeof bytes);
    return FakeAccountService::base64Url(std::string(reinterpret_cast<char *>(bytes), sizeof bytes));
}

// Raw 32-byte SHA-256 digest, not hex. Callers base64url-encode it where it goes on the wire.
std::string sha256(const std::string &bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<char *>(digest), length);
}

std::string dumped(const json &value)
{
    // Compact output with no indentation. The replace handler substitutes invalid UTF-8 instead of
    // throwing, so a test-supplied string cannot abort a handler.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Returns -1 for anything that is not a hex digit, which formDecode uses to leave a malformed
// escape as literal text.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes application/x-www-form-urlencoded text: '+' becomes a space and %XX becomes one byte, so
// "a%41+b" becomes "aA b".
std::string formDecode(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out.push_back(' ');
        } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.push_back(char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Accepts only 43 to 128 characters drawn from letters, digits and "-._~". Anything else fails the
// code grant before any hashing.
bool isVerifierSyntax(const std::string &verifier)
{
    if (verifier.size() < 43 || verifier.size() > 128)
        return false;
    for (char c : verifier) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~'))
            return false;
    }
    return true;
}

// Who a refresh token was issued for. The token grant copies it to the new refresh token and into
// the access token's sub and sid claims.
struct RefreshGrant
{
    std::string sub;
    std::string sid;
};

// A token reply kept under its request_id, so a retried request with the same id gets back exactly
// the same status and body.
struct StoredReply
{
    int status;
    std::string body;
};

} // namespace

// Case-insensitive header lookup returning the first match. An absent header and an empty one both
// yield an empty string.
std::string FakeAccountRequest::header(const std::string &name) const
{
    for (const auto &[key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    }
    return std::string();
}

// Splits the body at '&' and each pair at its first '='. Pairs with no '=' map to an empty value,
// empty pairs are skipped, and a repeated name keeps its last value.
std::map<std::string, std::string> FakeAccountRequest::form() const
{
    std::map<std::string, std::string> fields;
    size_t start = 0;
    // The loop ends once start passes the body's size. A trailing '&' produces one empty pair,
    // which is then skipped.
    while (start <= body.size() && !body.empty()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos)
            end = body.size();
        const std::string pair = body.substr(start, end - start);
        const size_t equals = pair.find('=');
        // The name and the value are decoded separately, so an encoded '=' inside the value does
        // not split it.
        if (!pair.empty())
            fields[formDecode(pair.substr(0, equals))] = equals == std::string::npos ? std::string() : formDecode(pair.substr(equals + 1));
        start = end + 1;
    }
    return fields;
}

// Shared state and request handlers behind both servers. Handlers run on server threads, so every
// field is read and written only while holding mutex.
struct FakeAccountService::Impl
{
    // Mutable so the const inspectors and Locked helpers can still lock it.
    mutable std::mutex mutex;
    EVP_PKEY *key = nullptr;
    std::string publicX;
    bool tls = false;

    // Zero means use the real clock. Any other value pins every timestamp the service issues or
    // checks.
    int64_t now = 0;
    int64_t accessLifetime = 3600;
    // A user whose name is nullopt still exists, but the name claim is left out of id tokens and
    // userinfo.
    std::map<std::string, std::optional<std::string>> users;
    // Codes remain in this map after use. usedCodes marks which were redeemed, so a second
    // redemption fails with invalid_grant.
    std::map<std::string, FakeAuthorizationGrant> codes;
    std::set<std::string> usedCodes;
    std::map<std::string, RefreshGrant> refreshTokens;
    // Includes error replies, so a failed request replayed with the same id fails the same way.
    std::map<std::string, StoredReply> replies; // by request_id
    // Hooks applied to the discovery document, the token reply, the access token claims before
    // signing, and the userinfo profile. An empty hook leaves the default unchanged.
    std::function<void(json &)> discoveryEdit, tokenReplyEdit, accessClaimsEdit, userinfoEdit;
    // Checked in order by exact path. The first match wins and its times count is decremented.
    std::vector<FakeAccountFault> faults;
    std::vector<FakeAccountRequest> requests;
    std::map<std::string, json> authorizations;      // by handle
    std::map<std::string, FakeInstallation> installations;
    // Each nonce can be consumed by exactly one proof, and only for the target it was issued for:
    // an authorization handle or an installation id.
    std::map<std::string, std::string> nonces;       // unused nonce -> its target
    std::vector<std::string> loggedOut;
    // Lets tests check that none of these values leak into logs or storage. Handles, flow ids and
    // nonces are not recorded here.
    std::vector<std::string> handedOut; // every code, token and credential handed out, in order
    std::string proofError;
    // Seconds added to the current time for the authFlow expiresAt sent when an authorization
    // opens.
    int64_t flowLifetime = 600;
    std::map<std::string, json> seerixReplies;       // by installation id and operation id
    std::map<std::string, int64_t> seerixRevisions;  // by installation id
    bool seerixBootstrap = true;
    int64_t seerixLifetime = 86400;

    std::unique_ptr<httplib::Server> issuer;
    std::unique_ptr<httplib::Server> service;
    std::unique_ptr<ServerThread> issuerThread;
    std::unique_ptr<ServerThread> serviceThread;

    // Callers must hold mutex, because now can change from another thread.
    int64_t nowLocked() const { return now != 0 ? now : int64_t(std::time(nullptr)); }
    std::string issuerUrl() const { return issuerThread ? issuerThread->baseUrl() : std::string(); }
    std::string serviceUrl() const { return serviceThread ? serviceThread->baseUrl() + kServicePath : std::string(); }

    // Builds header.claims.signature. Both JSON parts are serialised compactly and
    // base64url-encoded, and the Ed25519 signature covers that dotted prefix. Returns empty if
    // signing fails.
    std::string signLocked(const json &header, const json &claims) const
    {
        const std::string input = base64Url(dumped(header)) + "." + base64Url(dumped(claims));
        unsigned char signature[64];
        size_t length = sizeof signature;
        EVP_MD_CTX *context = EVP_MD_CTX_new();
        // Ed25519 signs in one shot with no separate digest, hence the null message digest and the
        // single EVP_DigestSign call.
        const bool signedOk = EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key) == 1
            && EVP_DigestSign(context, signature, &length, reinterpret_cast<const unsigned char *>(input.data()), input.size()) == 1;
        EVP_MD_CTX_free(context);
        return signedOk ? input + "." + base64Url(std::string(reinterpret_cast<char *>(signature), length)) : std::string();
    }

    // The claims of a token this issuer signed that has not expired; null otherwise.
    json checkedClaimsLocked(const std::string &token) const
    {
        // Needs at least two dots. The header part is never decoded, so only the claims and the
        // signature matter here.
        const size_t first = token.find('.');
        const size_t second = first == std::string::npos ? first : token.find('.', first + 1);
        if (second == std::string::npos)
            return nullptr;
        std::string claimsText, signature;
        if (!base64UrlDecode(token.substr(first + 1, second - first - 1), claimsText)
            || !base64UrlDecode(token.substr(second + 1), signature))
            return nullptr;
        const std::string input = token.substr(0, second);
        EVP_MD_CTX *context = EVP_MD_CTX_new();
        const bool verified = EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1
            && EVP_DigestVerify(context, reinterpret_cast<const unsigned char *>(signature.data()), signature.size(),
                   reinterpret_cast<const unsigned char *>(input.data()), input.size()) == 1;
        EVP_MD_CTX_free(context);
        if (!verified)
            return nullptr;
        // Only exp and aud are checked. aud must equal serviceUrl(), so access tokens pass but id
        // tokens, whose aud is the client id, are rejected.
        const json claims = json::parse(claimsText, nullptr, false);
        if (!claims.is_object() || !claims.contains("exp") || !claims["exp"].is_number_integer()
            || claims["exp"].get<int64_t>() <= nowLocked() || claims.value("aud", json()) != json(serviceUrl()))
            return nullptr;
        return claims;
    }

    // The claims edit runs before signing, so edited or removed claims are signed and still verify
    // with this issuer's key.
    std::string accessTokenLocked(const std::string &sub, const std::string &sid, int64_t expires) const
    {
        const int64_t issued = nowLocked();
        json claims = {{"iss", issuerUrl()}, {"aud", serviceUrl()}, {"sub", sub}, {"sid", sid}, {"iat", issued},
            {"nbf", issued}, {"exp", expires}, {"jti", randomText()}, {"client_id", kClientId},
            {"token_use", "access"}, {"scope", "openid profile"}};
        if (accessClaimsEdit)
            accessClaimsEdit(claims);
        return signLocked({{"alg", "EdDSA"}, {"typ", "at+jwt"}, {"kid", kKeyId}}, claims);
    }

    // The audience is the client id and the lifetime reuses accessLifetime. The nonce is copied
    // from the grant, so an empty grant nonce yields an empty nonce claim.
    std::string idTokenLocked(const FakeAuthorizationGrant &grant) const
    {
        const int64_t issued = nowLocked();
        json claims = {{"iss", issuerUrl()}, {"aud", kClientId}, {"sub", grant.sub}, {"sid", grant.sid},
            {"iat", issued}, {"nbf", issued}, {"exp", issued + accessLifetime}, {"nonce", grant.nonce},
            {"token_use", "id"}};
        const auto user = users.find(grant.sub);
        // The name claim is added only for a known user whose name is set.
        if (user != users.end() && user->second)
            claims["name"] = *user->second;
        return signLocked({{"alg", "EdDSA"}, {"typ", "JWT"}, {"kid", kKeyId}}, claims);
    }

    // JWKS with the single signing key. The kid matches the header of every token signLocked
    // produces for this issuer.
    json keySetLocked() const
    {
        return {{"keys", json::array({{{"kty", "OKP"}, {"crv", "Ed25519"}, {"x", publicX}, {"kid", kKeyId},
                             {"alg", "EdDSA"}, {"use", "sig"}}})}};
    }


    std::string serviceOriginLocked() const
    {
        return serviceThread ? serviceThread->baseUrl() : std::string();
    }

    // Formats UTC seconds as an ISO 8601 timestamp with a trailing Z. gmtime_r keeps it
    // independent of the local time zone.
    static std::string isoTime(int64_t seconds)
    {
        const std::time_t time = std::time_t(seconds);
        std::tm parts{};
        gmtime_r(&time, &parts);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
        return text;
    }

    // JWK thumbprint: SHA-256 over a JSON object holding only crv, kty and x. Member names are
    // sorted and there is no whitespace. Returns empty when x is missing or not a string.
    static std::string thumbprint(const json &jwk)
    {
        if (!jwk.is_object() || !jwk.contains("x") || !jwk["x"].is_string())
            return std::string();
        // Only x comes from the caller. crv and kty are fixed, so the thumbprint depends on the
        // public key alone.
        const json canonical = {{"crv", "Ed25519"}, {"kty", "OKP"}, {"x", jwk["x"]}};
        return base64Url(sha256(canonical.dump()));
    }

    // The "Bearer " prefix is matched case-sensitively. Any other scheme yields an empty token,
    // which checkedClaimsLocked then rejects.
    std::string bearerLocked(const FakeAccountRequest &request) const
    {
        const std::string authorization = request.header("Authorization");
        return authorization.rfind("Bearer ", 0) == 0 ? authorization.substr(7) : std::string();
    }

    // The nonce is stored with its target, so a proof can only spend it for that same target.
    std::string issueNonceLocked(const std::string &target)
    {
        const std::string nonce = randomText();
        nonces[nonce] = target;
        return nonce;
    }

    // Empty when the request's installation proof holds for `target` and the key `jkt`; else why not.
    std::string proofProblemLocked(const FakeAccountRequest &request, const std::string &target, const std::string &jkt)
    {
        // Any unexpired access token from this issuer is enough. It is not tied to the
        // installation.
        const std::string bearer = bearerLocked(request);
        if (!checkedClaimsLocked(bearer).is_object())
            return "bearer token not valid";
        const std::string proof = request.header("Zentrel-Installation-Proof");
        const size_t first = proof.find('.');
        const size_t second = first == std::string::npos ? first : proof.find('.', first + 1);
        if (second == std::string::npos)
            return "no compact proof";
        std::string headerText, payloadText, signature;
        if (!base64UrlDecode(proof.substr(0, first), headerText)
            || !base64UrlDecode(proof.substr(first + 1, second - first - 1), payloadText)
            || !base64UrlDecode(proof.substr(second + 1), signature))
            return "proof not base64url";
        const json header = json::parse(headerText, nullptr, false);
        const json payload = json::parse(payloadText, nullptr, false);
        if (!header.is_object() || !payload.is_object())
            return "proof parts not objects";
        if (header.value("alg", "") != "EdDSA" || header.value("typ", "") != "zentrel-installation-proof+jwt")
            return "header alg or typ";
        const json jwk = header.value("jwk", json());
        if (!jwk.is_object() || jwk.value("kty", "") != "OKP" || jwk.value("crv", "") != "Ed25519")
            return "header jwk";
        // An empty jkt fails every proof. An authorization stored without a usable publicKey
        // therefore cannot be completed.
        if (jkt.empty() || thumbprint(jwk) != jkt)
            return "key thumbprint is not the registered one";
        std::string rawKey;
        // The public key must decode to exactly 32 bytes, the Ed25519 raw key size, before OpenSSL
        // is asked to load it.
        if (!base64UrlDecode(jwk["x"].get<std::string>(), rawKey) || rawKey.size() != 32)
            return "jwk x";
        EVP_PKEY *publicKey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
            reinterpret_cast<const unsigned char *>(rawKey.data()), rawKey.size());
        EVP_MD_CTX *context = EVP_MD_CTX_new();
        const std::string input = proof.substr(0, second);
        const bool verified = publicKey && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, publicKey) == 1
            && EVP_DigestVerify(context, reinterpret_cast<const unsigned char *>(signature.data()), signature.size(),
                   reinterpret_cast<const unsigned char *>(input.data()), input.size()) == 1;
        EVP_MD_CTX_free(context);
        EVP_PKEY_free(publicKey);
        if (!verified)
            return "signature";
        // The nonce is spent once the signature holds, even if a later check fails. Any retry then
        // needs a fresh challenge.
        const std::string nonce = payload.value("nonce", "");
        const auto issued = nonces.find(nonce);
        if (issued == nonces.end() || issued->second != target)
            return "nonce not issued for this target or used";
        nonces.erase(issued);
        if (payload.value("htm", "") != request.method)
            return "htm";
        // htu is the service origin plus the full request target including its query, so the
        // client must sign the exact URL it sent.
        if (payload.value("htu", "") != serviceOriginLocked() + request.target)
            return "htu";
        // ath binds the proof to the bearer token and body_hash to the raw body. An empty body is
        // hashed as well.
        if (payload.value("ath", "") != base64Url(sha256(bearer)))
            return "ath";
        if (payload.value("target", "") != target)
            return "target";
        if (payload.value("body_hash", "") != base64Url(sha256(request.body)))
            return "body_hash";
        // iat must be within 300 seconds of the service clock in either direction. jti is only
        // type-checked and not remembered.
        if (!payload.contains("iat") || !payload["iat"].is_number_integer()
            || std::llabs(payload["iat"].get<int64_t>() - nowLocked()) > 300)
            return "iat";
        if (!payload.contains("jti") || !payload["jti"].is_string())
            return "jti";
        return std::string();
    }

    // Public view of an installation, used by the complete, activity, name and seerix-credentials
    // replies.
    static json installationJson(const FakeInstallation &installation)
    {
        return {{"id", installation.id}, {"keyThumbprint", installation.jkt}, {"name", installation.name},
            {"nameRevision", installation.nameRevision}};
    }

    // Keeps the whole request body under a fresh handle, together with the handle, a logout
    // credential and a flow id. Returns the browser URL on the service and a result URL on the
    // issuer. Only the logout credential is recorded as handed out.
    json openAuthorizationLocked(const json &body)
    {
        const std::string handle = "h_" + randomText();
        const std::string flow = "f_" + randomText();
        json stored = body;
        stored["handle"] = handle;
        stored["logoutCredential"] = "lc_" + randomText();
        stored["flowId"] = flow;
        handedOut.push_back(stored["logoutCredential"].get<std::string>());
        authorizations[handle] = stored;
        return {{"handle", handle}, {"browserUrl", serviceUrl() + "browser/" + handle},
            {"logoutCredential", stored["logoutCredential"]},
            {"authFlow", {{"flowId", flow}, {"resultUrl", issuerUrl() + "/result/" + flow},
                             {"expiresAt", isoTime(nowLocked() + flowLifetime)}}}};
    }

    // The account service's routes; `segments` is the path after /zentrel/hub/, split at "/".
    void serviceRoute(const FakeAccountRequest &request, const std::vector<std::string> &segments,
        const std::string &query, httplib::Response &response)
    {
        // One lock covers the whole route, so nonce use, code creation and installation changes
        // cannot interleave between requests.
        std::lock_guard<std::mutex> lock(mutex);
        // An empty body counts as an empty object. An unparsable one becomes a discarded value,
        // which the is_object checks below turn into 400.
        const json body = request.body.empty() ? json::object() : json::parse(request.body, nullptr, false);
        const size_t n = segments.size();
        // Stores the outcome in proofError on every attempt, so a success clears the previous
        // error. On failure it answers 401 invalid_proof and returns true.
        auto proofFails = [&](const std::string &target, const std::string &jkt) {
            proofError = proofProblemLocked(request, target, jkt);
            if (proofError.empty())
                return false;
            answer(response, 401, {{"error", "invalid_proof"}});
            return true;
        };
        // Stands in for the user's consent page. It redirects to the stored redirectUri with
        // state, plus either an error or a new code. The values are appended without encoding.
        if (request.method == "GET" && n == 2 && segments[0] == "browser") {
            const auto it = authorizations.find(segments[1]);
            if (it == authorizations.end())
                return answer(response, 404, {{"error", "not_found"}});
            const json &stored = it->second;
            const std::string redirect = stored.value("redirectUri", "");
            std::string location = redirect + "?state=" + stored.value("state", "");
            // Any query containing decision=deny counts as a denial. Otherwise approval is the
            // default.
            if (query.find("decision=deny") != std::string::npos) {
                location += "&error=access_denied";
            } else {
                const std::string code = "c_" + randomText();
                // The code binds the stored redirect URI, PKCE challenge and nonce. sub and sid
                // are not set here, so tokens from this code carry the grant's defaults.
                FakeAuthorizationGrant grant;
                grant.redirectUri = redirect;
                grant.codeChallenge = stored.value("codeChallenge", "");
                grant.nonce = stored.value("nonce", "");
                codes[code] = grant;
                handedOut.push_back(code);
                location += "&code=" + code;
            }
            response.status = 302;
            response.set_header("Location", location);
            return;
        }
        // Opens an authorization from the posted JSON object. Everything in it, such as state,
        // redirectUri, codeChallenge, publicKey and operationId, is read by later routes.
        if (request.method == "POST" && n == 2 && segments[0] == "v1" && segments[1] == "authorizations") {
            if (!body.is_object())
                return answer(response, 400, {{"error", "invalid_request"}});
            return answer(response, 201, openAuthorizationLocked(body));
        }
        // Logout accepts any string credential, known or not, and only records it for
        // loggedOutCredentials.
        if (request.method == "POST" && n == 2 && segments[0] == "v1" && segments[1] == "logout") {
            if (!body.is_object() || !body.contains("credential") || !body["credential"].is_string())
                return answer(response, 400, {{"error", "invalid_request"}});
            loggedOut.push_back(body["credential"].get<std::string>());
            response.status = 204;
            return;
        }
        // Routes under an authorization handle. An unknown handle is 404, and a known handle with
        // an unknown sub-route falls through to the final 404.
        if (n == 4 && segments[0] == "v1" && segments[1] == "authorizations" && request.method == "POST") {
            const auto it = authorizations.find(segments[2]);
            if (it == authorizations.end())
                return answer(response, 404, {{"error", "not_found"}});
            json &stored = it->second;
            const std::string &route = segments[3];
            // Cancel answers 204 without changing or removing the stored authorization.
            if (route == "cancel") {
                response.status = 204;
                return;
            }
            // A challenge needs a valid bearer token and the same state as the stored
            // authorization. The returned nonce can only be spent on this handle.
            if (route == "challenge") {
                if (!checkedClaimsLocked(bearerLocked(request)).is_object())
                    return answer(response, 401, {{"error", "invalid_token"}});
                if (!body.is_object() || body.value("state", json()) != stored.value("state", json()))
                    return answer(response, 400, {{"error", "invalid_challenge"}});
                return answer(response, 200, {{"nonce", issueNonceLocked(segments[2])}});
            }
            if (route == "complete") {
                // The proof must be signed by the key stored as publicKey at open time, and it
                // must spend a nonce issued for this handle.
                if (proofFails(segments[2], thumbprint(stored.value("publicKey", json()))))
                    return;
                if (!body.is_object() || body.value("state", json()) != stored.value("state", json())
                    || body.value("operationId", json()) != stored.value("operationId", json()))
                    return answer(response, 400, {{"error", "operation_mismatch"}});
                // Each successful complete creates a new installation with a fresh id and logout
                // credential, and links both to the stored authorization.
                FakeInstallation installation;
                installation.id = "zti_" + randomText();
                installation.jkt = thumbprint(stored.value("publicKey", json()));
                installation.name = stored.value("name", "");
                installations[installation.id] = installation;
                const std::string credential = "lc_" + randomText();
                handedOut.push_back(credential);
                stored["installationId"] = installation.id;
                stored["installationLogoutCredential"] = credential;
                return answer(response, 200,
                    {{"installation", installationJson(installation)}, {"logoutCredential", credential}});
            }
        }
        // Routes under an installation id. An unknown id answers installation_revoked, whatever
        // the method or sub-route.
        if (n == 4 && segments[0] == "v1" && segments[1] == "installations") {
            const auto it = installations.find(segments[2]);
            if (it == installations.end())
                return answer(response, 404, {{"error", "installation_revoked"}});
            FakeInstallation &installation = it->second;
            const std::string &route = segments[3];
            // Same bearer check as the authorization challenge, but the nonce is tied to the
            // installation id.
            if (route == "challenge" && request.method == "POST") {
                if (!checkedClaimsLocked(bearerLocked(request)).is_object())
                    return answer(response, 401, {{"error", "invalid_token"}});
                return answer(response, 200, {{"nonce", issueNonceLocked(installation.id)}});
            }
            // Login completion and activity only require a valid proof. Neither changes the
            // installation.
            if (route == "login-completion" && request.method == "POST") {
                if (!proofFails(installation.id, installation.jkt))
                    response.status = 204;
                return;
            }
            if (route == "activity" && request.method == "POST") {
                if (!proofFails(installation.id, installation.jkt))
                    answer(response, 200, {{"installation", installationJson(installation)}});
                return;
            }
            // Issues a seerix credential once per operation id for this installation. The
            // credential is returned only after the proof passes and the body carries a string
            // operationId.
            if (route == "seerix-credentials" && request.method == "POST") {
                if (proofFails(installation.id, installation.jkt))
                    return;
                if (!body.is_object() || !body.contains("operationId") || !body["operationId"].is_string())
                    return answer(response, 400, {{"error", "invalid_request"}});
                // One credential per operation id: a repeated request gets the reply it got.
                const std::string key = installation.id + "/" + body["operationId"].get<std::string>();
                // A cached reply is returned as it was stored, even if the bootstrap or lifetime
                // settings have changed since.
                const auto issued = seerixReplies.find(key);
                if (issued != seerixReplies.end())
                    return answer(response, 200, issued->second);
                // credentialRevision counts distinct operation ids per installation, starting at
                // 1. expiresAt is epoch seconds, not an ISO string.
                json reply = {{"installation", installationJson(installation)},
                    {"credentialRevision", ++seerixRevisions[installation.id]},
                    {"seerix", {{"token", "zts_" + randomText()}, {"tokenType", "DPoP"},
                                   {"audience", "urn:varnek:zentrel:seerix"}, {"expiresAt", nowLocked() + seerixLifetime}}}};
                // The bootstrap part is present only while seerixBootstrap is set, and its chain
                // token is recorded as handed out as well.
                if (seerixBootstrap) {
                    reply["bootstrap"] = {{"installationId", installation.id}, {"keyThumbprint", installation.jkt},
                        {"chainToken", randomText()}, {"chainPosition", 0}};
                }
                handedOut.push_back(reply["seerix"]["token"].get<std::string>());
                if (reply.contains("bootstrap"))
                    handedOut.push_back(reply["bootstrap"]["chainToken"].get<std::string>());
                seerixReplies[key] = reply;
                return answer(response, 200, reply);
            }
            // Renames the installation and bumps nameRevision on every successful call, even when
            // the name is unchanged.
            if (route == "name" && (request.method == "POST" || request.method == "PATCH")) {
                if (proofFails(installation.id, installation.jkt))
                    return;
                if (!body.is_object() || !body.contains("name") || !body["name"].is_string())
                    return answer(response, 400, {{"error", "invalid_request"}});
                installation.name = body["name"].get<std::string>();
                ++installation.nameRevision;
                return answer(response, 200, {{"installation", installationJson(installation)}});
            }
        }
        // Reached by any path, method or sub-route not matched above.
        answer(response, 404, {{"error", "not_found"}});
    }

    // Static so it can be called from any handler. It returns void, which lets handlers write
    // "return answer(...)".
    static void answer(httplib::Response &response, int status, const json &body)
    {
        response.status = status;
        response.set_content(dumped(body), kJsonType);
    }

    // Token endpoint handling authorization_code and refresh_token grants for the public client.
    // Replies are cached by request_id and the tokens returned are recorded as handed out.
    void token(const FakeAccountRequest &request, httplib::Response &response)
    {
        // The form is parsed before locking, since it only reads the request.
        const std::map<std::string, std::string> form = request.form();
        auto field = [&form](const char *name) {
            const auto it = form.find(name);
            return it == form.end() ? std::string() : it->second;
        };
        std::lock_guard<std::mutex> lock(mutex);
        // A known request_id short-circuits everything, including the client check. The stored
        // status and body are replayed byte for byte.
        const std::string requestId = field("request_id");
        if (!requestId.empty()) {
            const auto stored = replies.find(requestId);
            if (stored != replies.end()) {
                response.status = stored->second.status;
                response.set_content(stored->second.body, kJsonType);
                return;
            }
        }
        int status = 200;
        json reply;
        const std::string grantType = field("grant_type");
        RefreshGrant granted;
        const FakeAuthorizationGrant *codeGrant = nullptr;
        // Only the fixed public client id is accepted, and sending any client_secret counts as
        // invalid_client.
        if (field("client_id") != kClientId || form.count("client_secret") != 0) {
            status = 401;
            reply = {{"error", "invalid_client"}};
        } else if (grantType == "authorization_code") {
            const std::string code = field("code");
            const std::string verifier = field("code_verifier");
            const auto it = codes.find(code);
            // Rejects an unknown or already used code, a different redirect_uri, a malformed
            // verifier, a verifier sent as the challenge itself, and a verifier whose S256
            // challenge does not match.
            if (it == codes.end() || usedCodes.count(code) != 0 || field("redirect_uri") != it->second.redirectUri
                || !isVerifierSyntax(verifier) || verifier == it->second.codeChallenge
                || challengeOf(verifier) != it->second.codeChallenge) {
                status = 400;
                reply = {{"error", "invalid_grant"}};
            } else {
                // The code is marked used only on success. The grant stays in codes so codeGrant
                // can point into it while the lock is held.
                usedCodes.insert(code);
                codeGrant = &it->second;
                granted = {it->second.sub, it->second.sid};
            }
        } else if (grantType == "refresh_token") {
            // Refresh tokens rotate: the presented token is erased and a new one is issued below,
            // so reusing the old one fails with invalid_grant.
            const auto it = refreshTokens.find(field("refresh_token"));
            if (it == refreshTokens.end()) {
                status = 400;
                reply = {{"error", "invalid_grant"}};
            } else {
                granted = it->second;
                refreshTokens.erase(it);
            }
        } else {
            status = 400;
            reply = {{"error", "unsupported_grant_type"}};
        }
        // A successful grant always gets a new refresh token bound to the same sub and sid.
        if (status == 200) {
            const std::string refresh = randomText();
            refreshTokens[refresh] = granted;
            reply = {{"access_token", accessTokenLocked(granted.sub, granted.sid, nowLocked() + accessLifetime)},
                {"token_type", "Bearer"}, {"expires_in", accessLifetime}, {"refresh_token", refresh},
                {"scope", "openid profile"}};
            // An id token is added only for the code grant, built from that code's grant.
            if (codeGrant)
                reply["id_token"] = idTokenLocked(*codeGrant);
            if (tokenReplyEdit)
                tokenReplyEdit(reply);
            // Recorded after the edit hook runs, so values the hook replaced or removed are not
            // recorded, and replacement strings are.
            for (const char *member : {"access_token", "refresh_token", "id_token"}) {
                if (reply.contains(member) && reply[member].is_string())
                    handedOut.push_back(reply[member].get<std::string>());
            }
        }
        // The reply is serialised once so the cached copy and the sent copy are identical.
        const std::string body = dumped(reply);
        if (!requestId.empty())
            replies[requestId] = {status, body};
        response.status = status;
        response.set_content(body, kJsonType);
    }

    // Returns sub, plus name when the user has one, for any bearer token that checkedClaimsLocked
    // accepts. Otherwise it answers 401.
    void userinfo(const FakeAccountRequest &request, httplib::Response &response)
    {
        std::lock_guard<std::mutex> lock(mutex);
        const std::string authorization = request.header("Authorization");
        const json claims = authorization.rfind("Bearer ", 0) == 0 ? checkedClaimsLocked(authorization.substr(7)) : json();
        if (!claims.is_object() || !claims.contains("sub") || !claims["sub"].is_string()) {
            answer(response, 401, {{"error", "invalid_token"}});
            return;
        }
        const std::string sub = claims["sub"].get<std::string>();
        json profile = {{"sub", sub}};
        const auto user = users.find(sub);
        if (user != users.end() && user->second)
            profile["name"] = *user->second;
        if (userinfoEdit)
            userinfoEdit(profile);
        answer(response, 200, profile);
    }

    // Entry point for both servers. The request is recorded first, then a fault may replace or
    // delay the answer, then the path is routed by which server received it.
    void dispatch(const char *server, const httplib::Request &raw, httplib::Response &response)
    {
        // Copies the request, so the recorded list and the handlers never refer to the server's
        // objects.
        FakeAccountRequest request{server, raw.method, raw.path, raw.target, raw.headers, raw.body};
        std::optional<FakeAccountFault> fault;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Every request is recorded, including ones a fault answers.
            requests.push_back(request);
            // Faults match on the exact path without the query. A times of zero or less never runs
            // out, while a positive count removes the fault when it reaches zero.
            for (auto it = faults.begin(); it != faults.end(); ++it) {
                if (it->path != raw.path)
                    continue;
                fault = *it;
                if (it->times > 0 && --it->times == 0)
                    faults.erase(it);
                break;
            }
        }
        if (fault) {
            // The delay happens outside the lock, so other requests keep being served meanwhile.
            if (fault->delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
            if (fault->closeConnection) {
                response.status = fault->status ? fault->status : 200;
                // A content provider that returns false at once makes the server abort the
                // response, so the client sees the connection drop.
                response.set_chunked_content_provider(kJsonType, [](size_t, httplib::DataSink &) { return false; });
                return;
            }
            // A passThrough fault only adds its delay, and the request is then handled normally.
            if (!fault->passThrough) {
                response.status = fault->status ? fault->status : 200;
                if (!fault->retryAfter.empty())
                    response.set_header("Retry-After", fault->retryAfter);
                for (const auto &[name, value] : fault->headers)
                    response.set_header(name, value);
                // An explicit body takes precedence over error. With neither set, the status and
                // headers go out with no content.
                if (fault->body)
                    response.set_content(*fault->body, kJsonType);
                else if (!fault->error.empty())
                    response.set_content(dumped({{"error", fault->error}}), kJsonType);
                return;
            }
        }
        const std::string path = raw.path;
        // Issuer routes. Any other path or method on the issuer falls through to the final 404.
        if (std::strcmp(server, "issuer") == 0) {
            if (path == "/.well-known/openid-configuration" && raw.method == "GET") {
                std::lock_guard<std::mutex> lock(mutex);
                const std::string base = issuerUrl();
                json discovery = {{"issuer", base}, {"authorization_endpoint", base + "/authorize"},
                    {"token_endpoint", base + "/token"}, {"jwks_uri", base + "/jwks"},
                    {"userinfo_endpoint", base + "/userinfo"}, {"code_challenge_methods_supported", {"S256"}}};
                if (discoveryEdit)
                    discoveryEdit(discovery);
                answer(response, 200, discovery);
                return;
            }
            if (path == "/token" && raw.method == "POST")
                return token(request, response);
            if (path == "/jwks" && raw.method == "GET") {
                std::lock_guard<std::mutex> lock(mutex);
                answer(response, 200, keySetLocked());
                return;
            }
            if (path == "/userinfo" && raw.method == "GET")
                return userinfo(request, response);
            // Any flow id gets the same static page, since flows are not checked here.
            if (path.rfind("/result/", 0) == 0 && raw.method == "GET") {
                response.set_content("<!doctype html><title>Signed in</title>", "text/html");
                return;
            }
        } else if (path.rfind(kServicePath, 0) == 0) {
            // Splits the rest of the path at '/'. For example, "v1/authorizations/h_x/complete"
            // gives four segments, and a trailing slash adds an empty last segment.
            std::vector<std::string> segments;
            size_t start = std::strlen(kServicePath);
            // Using <= means a path ending exactly at a '/' still yields an empty segment, so
            // segment counts stay exact.
            while (start <= path.size()) {
                const size_t end = std::min(path.find('/', start), path.size());
                segments.push_back(path.substr(start, end - start));
                start = end + 1;
            }
            // The query is taken from the raw target, because the path has already had it removed.
            const size_t question = raw.target.find('?');
            return serviceRoute(request, segments, question == std::string::npos ? std::string() : raw.target.substr(question + 1),
                response);
        }
        answer(response, 404, {{"error", "not_found"}});
    }

    // Sends every path for the five methods to dispatch, tagged with the server's name, which must
    // outlive the server. It is a string literal here.
    void route(httplib::Server &server, const char *name)
    {
        auto handler = [this, name](const httplib::Request &request, httplib::Response &response) {
            dispatch(name, request, response);
        };
        server.Get(".*", handler);
        server.Post(".*", handler);
        server.Put(".*", handler);
        server.Patch(".*", handler);
        server.Delete(".*", handler);
    }
};

// Generates the Ed25519 signing key, then creates plain or TLS servers. A TLS request with no
// certificate authority creates no servers, so isRunning stays false.
FakeAccountService::FakeAccountService(Transport transport, TestCertificateAuthority *authority) : d(new Impl)
{
    EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    if (context && EVP_PKEY_keygen_init(context) == 1)
        EVP_PKEY_keygen(context, &d->key);
    EVP_PKEY_CTX_free(context);
    unsigned char raw[32];
    size_t length = sizeof raw;
    // publicX is the raw 32-byte public key in base64url, the form keySetLocked publishes as x.
    if (d->key && EVP_PKEY_get_raw_public_key(d->key, raw, &length) == 1)
        d->publicX = base64Url(std::string(reinterpret_cast<char *>(raw), length));

    if (transport == Transport::Tls && authority) {
        d->tls = true;
        d->issuer = makeTlsServer(authority->issueServerCertificate("issuer"));
        d->service = makeTlsServer(authority->issueServerCertificate("service"));
    } else if (transport == Transport::Plain) {
        d->issuer = std::make_unique<httplib::Server>();
        d->service = std::make_unique<httplib::Server>();
    }
    // Routes and threads are set up only when both servers and the key exist, so a half-built
    // service never starts listening.
    if (!d->issuer || !d->service || !d->key)
        return;
    d->route(*d->issuer, "issuer");
    d->route(*d->service, "service");
    d->issuerThread = std::make_unique<ServerThread>(*d->issuer);
    d->serviceThread = std::make_unique<ServerThread>(*d->service);
}

// The server threads are reset before the key is freed, since the handlers sign and verify with
// that key.
FakeAccountService::~FakeAccountService()
{
    d->issuerThread.reset();
    d->serviceThread.reset();
    EVP_PKEY_free(d->key);
}

// True only when both server threads exist and report a bound port.
bool FakeAccountService::isRunning() const
{
    return d->issuerThread && d->issuerThread->port() > 0 && d->serviceThread && d->serviceThread->port() > 0;
}

std::string FakeAccountService::issuerUrl() const { return d->issuerUrl(); }
std::string FakeAccountService::serviceUrl() const { return d->serviceUrl(); }
int FakeAccountService::issuerPort() const { return d->issuerThread ? d->issuerThread->port() : 0; }
int FakeAccountService::servicePort() const { return d->serviceThread ? d->serviceThread->port() : 0; }

// Passing zero returns every handler to the real clock.
void FakeAccountService::setNowSeconds(int64_t seconds)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->now = seconds;
}

void FakeAccountService::setAccessLifetime(int64_t seconds)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->accessLifetime = seconds;
}

// A nullopt name keeps the user known but without a name claim.
void FakeAccountService::setUser(const std::string &sub, std::optional<std::string> name)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->users[sub] = std::move(name);
}

// Erasing the used mark lets a test reinstall the same code string and redeem it again.
void FakeAccountService::addAuthorizationCode(const std::string &code, const FakeAuthorizationGrant &grant)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->codes[code] = grant;
    d->usedCodes.erase(code);
}

// The token is stored for rotation like ones from the token endpoint, but it is not recorded as
// handed out.
std::string FakeAccountService::issueRefreshToken(const std::string &sub, const std::string &sid)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    const std::string token = randomText();
    d->refreshTokens[token] = {sub, sid};
    return token;
}

bool FakeAccountService::isRefreshTokenCurrent(const std::string &token) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->refreshTokens.count(token) != 0;
}

// Signs with the caller's expiry and applies the access claims edit. The token is not recorded as
// handed out.
std::string FakeAccountService::mintAccessToken(const std::string &sub, const std::string &sid, int64_t expires)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->accessTokenLocked(sub, sid, expires);
}

nlohmann::json FakeAccountService::keySet() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->keySetLocked();
}

// Replacing a hook takes effect on the next request. Passing an empty function removes it.
void FakeAccountService::setDiscoveryEdit(std::function<void(nlohmann::json &)> edit)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->discoveryEdit = std::move(edit);
}

void FakeAccountService::setTokenReplyEdit(std::function<void(nlohmann::json &)> edit)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->tokenReplyEdit = std::move(edit);
}

void FakeAccountService::setAccessClaimsEdit(std::function<void(nlohmann::json &)> edit)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->accessClaimsEdit = std::move(edit);
}

void FakeAccountService::setUserinfoEdit(std::function<void(nlohmann::json &)> edit)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->userinfoEdit = std::move(edit);
}

// Registers an installation directly, bypassing the authorization flow. The returned id works at
// once with the installation routes.
std::string FakeAccountService::registerInstallation(const std::string &jkt, const std::string &name,
    int64_t nameRevision)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    FakeInstallation installation{"zti_" + randomText(), jkt, name, nameRevision};
    d->installations[installation.id] = installation;
    return installation.id;
}

std::optional<FakeInstallation> FakeAccountService::installation(const std::string &id) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    const auto it = d->installations.find(id);
    return it == d->installations.end() ? std::nullopt : std::optional<FakeInstallation>(it->second);
}

// Returns a null JSON value for an unknown handle.
nlohmann::json FakeAccountService::authorization(const std::string &handle) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    const auto it = d->authorizations.find(handle);
    return it == d->authorizations.end() ? nlohmann::json() : it->second;
}

// Ordered by handle string, since the map sorts keys, not by opening order.
std::vector<nlohmann::json> FakeAccountService::authorizations() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    std::vector<nlohmann::json> all;
    for (const auto &entry : d->authorizations)
        all.push_back(entry.second);
    return all;
}

// Same as the POST to v1/authorizations, but without a request being recorded or faults applied.
nlohmann::json FakeAccountService::openAuthorization(const nlohmann::json &body)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->openAuthorizationLocked(body);
}

std::vector<std::string> FakeAccountService::loggedOutCredentials() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->loggedOut;
}

// Returns values in the order they were handed out.
std::vector<std::string> FakeAccountService::issuedSecrets() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->handedOut;
}

void FakeAccountService::setFlowLifetime(int64_t seconds)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->flowLifetime = seconds;
}

void FakeAccountService::setSeerixBootstrap(bool included)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->seerixBootstrap = included;
}

void FakeAccountService::setSeerixCredentialLifetime(int64_t seconds)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->seerixLifetime = seconds;
}

// Empty before any proof attempt and after the latest one succeeded.
std::string FakeAccountService::lastProofError() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->proofError;
}

// Appended after existing faults, so an earlier fault on the same path takes precedence until it
// runs out.
void FakeAccountService::addFault(const FakeAccountFault &fault)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->faults.push_back(fault);
}

void FakeAccountService::clearFaults()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->faults.clear();
}

std::vector<FakeAccountRequest> FakeAccountService::requests() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->requests;
}

// Counts by exact path, ignoring query strings.
int FakeAccountService::requestCount(const std::string &path) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    int count = 0;
    for (const FakeAccountRequest &request : d->requests)
        count += request.path == path ? 1 : 0;
    return count;
}

void FakeAccountService::clearRequests()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->requests.clear();
}

// Encodes without padding by emitting 6 bits whenever they are available. For example, the byte
// 0x41 gives "Q", then its 2 leftover bits padded with zeros give a second "Q", so the result is
// "QQ".
std::string FakeAccountService::base64Url(const std::string &bytes)
{
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
        buffer = (buffer << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out.push_back(kBase64Url[(buffer >> bits) & 0x3f]);
        }
    }
    // Leftover bits are shifted to the top of a final character, filled with zeros.
    if (bits > 0)
        out.push_back(kBase64Url[(buffer << (6 - bits)) & 0x3f]);
    return out;
}

// PKCE S256 challenge: base64url of the verifier's SHA-256 digest, compared in the token grant
// against the stored codeChallenge.
std::string FakeAccountService::challengeOf(const std::string &verifier)
{
    return base64Url(sha256(verifier));
}

} // namespace zttest
