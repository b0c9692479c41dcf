// The token operations against the fake identity issuer over real sockets: the code exchange and
// what it stores, the discovery trust check, the access and ID token checks, refresh timing and
// rotation, a request sent again with its stored request id, and the profile sync.

#include "account/accountclient.h"

#include "account/accountstore.h"
#include "account/operationerror.h"

#include "account/accountfixture.h"
#include "support/account/fakeaccount.h"
#include "support/accountserviceconfig.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace file_tokenexchange_test {

using namespace ztaccount;
using account_fixture::kNow;
using nlohmann::json;
using zttest::FakeAccountFault;
using zttest::FakeAccountService;

QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

// The fake is given `challengeOf` this verifier while the stored form carries the verifier itself,
// so the exchange passes only if both reach the issuer unchanged.
const QString kVerifier = QStringLiteral("verifier-0123456789-0123456789-0123456789-abc");
const QString kNonce = QStringLiteral("nonce-1");

class TokenTest : public account_fixture::AccountDirectory
{
protected:
    // Fixes the fake's clock at kNow, so the expiries built from kNow are measured against the
    // same time; user-1 is named "Ada" for the name checks.
    void SetUp() override
    {
        AccountDirectory::SetUp();
        ASSERT_TRUE(fake.isRunning());
        fake.setNowSeconds(kNow);
        fake.setUser("user-1", std::string("Ada"));
        useAccountService(config, q(fake.issuerUrl()), q(fake.serviceUrl()));
    }

    QString redirectUri() const { return QStringLiteral("http://127.0.0.1:45555/auth_callback"); }

    // A bound account waiting for the exchange of `code`, which the issuer knows.
    AccountSnapshot pendingCode(const QString &code)
    {
        AccountSnapshot snapshot = freshBoundAccount();
        zttest::FakeAuthorizationGrant grant;
        grant.redirectUri = redirectUri().toStdString();
        grant.codeChallenge = FakeAccountService::challengeOf(kVerifier.toStdString());
        grant.nonce = kNonce.toStdString();
        fake.addAuthorizationCode(code.toStdString(), grant);
        snapshot.state.insert(QStringLiteral("pendingLogin"), QJsonObject{{QStringLiteral("nonce"), kNonce}});
        snapshot.state.insert(QStringLiteral("email"), QStringLiteral("ada@example.org"));
        snapshot.state.insert(QStringLiteral("pendingAuth"),
            QJsonObject{{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                {QStringLiteral("client_id"), QStringLiteral("zentrel-editor")},
                {QStringLiteral("redirect_uri"), redirectUri()}, {QStringLiteral("code"), code},
                {QStringLiteral("code_verifier"), kVerifier}, {QStringLiteral("request_id"), randomToken()}});
        commit(snapshot);
        return snapshot;
    }

    // A bound account signed in as user-1, its access token expiring at `expires`.
    AccountSnapshot signedIn(qint64 expires = kNow + 3600)
    {
        AccountSnapshot snapshot = freshBoundAccount();
        snapshot.state.insert(QStringLiteral("sub"), QStringLiteral("user-1"));
        snapshot.state.insert(QStringLiteral("sid"), QStringLiteral("session-1"));
        snapshot.state.insert(QStringLiteral("access_token"), q(fake.mintAccessToken("user-1", "session-1", expires)));
        snapshot.state.insert(QStringLiteral("access_exp"), double(expires));
        refreshToken = fake.issueRefreshToken("user-1", "session-1");
        snapshot.state.insert(QStringLiteral("refresh_token"), q(refreshToken));
        snapshot.state.insert(QStringLiteral("name"), QStringLiteral("Old Name"));
        commit(snapshot);
        return snapshot;
    }

    // A bound account whose state holds nothing else (earlier cases of a table leave tokens).
    AccountSnapshot freshBoundAccount()
    {
        AccountSnapshot snapshot = boundAccount();
        QJsonObject bound;
        for (const char *member : {"installation_id", "generation", "jkt"})
            bound.insert(QLatin1String(member), snapshot.state.value(QLatin1String(member)));
        snapshot.state = bound;
        return snapshot;
    }

    void commit(AccountSnapshot &snapshot)
    {
        AccountStore store(config);
        QString error;
        // An ASSERT here only leaves this helper, not the calling test.
        ASSERT_TRUE(store.open(error) && store.commitSnapshot(snapshot, secrets, error)) << error.toStdString();
    }

    bool run(bool (AccountClient::*operation)(AccountStore &, AccountSnapshot &, OperationError &),
        AccountSnapshot &snapshot, OperationError &error)
    {
        // A new client and store are made for each call, so between runs only the store and the
        // fake carry any state.
        AccountClient client(config, &secrets);
        AccountStore store(config);
        return (client.*operation)(store, snapshot, error);
    }

    std::vector<zttest::FakeAccountRequest> tokenRequests() const
    {
        std::vector<zttest::FakeAccountRequest> result;
        for (const auto &request : fake.requests()) {
            if (request.path == "/token")
                result.push_back(request);
        }
        return result;
    }

    FakeAccountService fake;
    std::string refreshToken;
};

TEST_F(TokenTest, CodeExchangeSendsTheFormAndStoresTheTokens)
{
    // The code holds `+`, `&`, `=`, a literal `%41` and a space, each of which must survive form
    // encoding.
    const QString code = QStringLiteral("a+b&c=d%41 e");
    AccountSnapshot snapshot = pendingCode(code);
    OperationError error;
    ASSERT_TRUE(run(&AccountClient::exchangeTokens, snapshot, error)) << error.message.toStdString();

    const auto requests = tokenRequests();
    ASSERT_EQ(requests.size(), 1u);
    const auto form = requests[0].form();
    EXPECT_EQ(form.at("code"), code.toStdString());
    EXPECT_EQ(form.at("client_id"), "zentrel-editor");
    EXPECT_EQ(form.at("redirect_uri"), redirectUri().toStdString());
    EXPECT_EQ(form.count("client_secret"), 0u);
    // Each reserved byte is percent-encoded: `+` as %2B, `&` as %26, `=` as %3D, `%` as %25 (so
    // `%41` stays literal), and the space as %20 rather than `+`.
    EXPECT_NE(requests[0].body.find("a%2Bb%26c%3Dd%2541%20e"), std::string::npos) << requests[0].body;
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");

    const AccountSnapshot stored = read();
    // A successful exchange removes both the pending form and the email that was waiting for it.
    EXPECT_FALSE(stored.state.contains(QStringLiteral("pendingAuth")));
    EXPECT_FALSE(stored.state.contains(QStringLiteral("email")));
    EXPECT_EQ(stored.state.value(QStringLiteral("name")).toString(), QStringLiteral("Ada"));
    EXPECT_EQ(stored.state.value(QStringLiteral("sub")).toString(), QStringLiteral("user-1"));
    EXPECT_EQ(stored.state.value(QStringLiteral("sid")).toString(), QStringLiteral("session-1"));
    EXPECT_EQ(stored.state.value(QStringLiteral("access_exp")).toDouble(), double(kNow + 3600));
    EXPECT_TRUE(fake.isRefreshTokenCurrent(stored.state.value(QStringLiteral("refresh_token")).toString().toStdString()));
    // The caller's snapshot is updated to match what was stored.
    EXPECT_EQ(stored.state, snapshot.state);

    // Nothing pending: true at once, no request.
    fake.clearRequests();
    // With no pendingAuth left the call returns true without contacting the fake.
    EXPECT_TRUE(run(&AccountClient::exchangeTokens, snapshot, error));
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(TokenTest, UntrustedDiscoveryStopsBeforeTheTokenRequest)
{
    const std::string issuer = fake.issuerUrl();
    // The fake's service port differs from the issuer's port, so an endpoint using it has a
    // different origin.
    const std::string otherPort = "http://127.0.0.1:" + std::to_string(fake.servicePort());
    const std::pair<const char *, std::function<void(json &)>> cases[] = {
        {"issuer with trailing slash", [&](json &d) { d["issuer"] = issuer + "/"; }},
        {"issuer missing", [&](json &d) { d.erase("issuer"); }},
        {"token endpoint on another port", [&](json &d) { d["token_endpoint"] = otherPort + "/token"; }},
        {"token endpoint over https", [&](json &d) { d["token_endpoint"] = "https" + issuer.substr(4) + "/token"; }},
        {"token endpoint with user info", [&](json &d) { d["token_endpoint"] = "http://u@" + issuer.substr(7) + "/token"; }},
        {"token endpoint missing", [&](json &d) { d.erase("token_endpoint"); }},
        {"key set on another port", [&](json &d) { d["jwks_uri"] = otherPort + "/jwks"; }},
    };
    // The exchange is refused before the token request in every case, so one pending code serves
    // them all.
    AccountSnapshot snapshot = pendingCode(QStringLiteral("code-1"));
    for (const auto &[name, edit] : cases) {
        SCOPED_TRACE(name);
        fake.setDiscoveryEdit(edit);
        fake.clearRequests();
        OperationError error;
        EXPECT_FALSE(run(&AccountClient::exchangeTokens, snapshot, error));
        EXPECT_EQ(error.code, QStringLiteral("invalid_discovery"));
        EXPECT_EQ(error.message, QStringLiteral("Zentrel Editor couldn\u2019t verify the sign-in service. Sign-in "
                                                "stopped to protect your account."));
        // The single request is discovery; the token endpoint is never contacted.
        EXPECT_EQ(fake.requests().size(), 1u);
        EXPECT_EQ(fake.requestCount("/token"), 0);
    }
    EXPECT_TRUE(read().state.contains(QStringLiteral("pendingAuth")));
}

TEST_F(TokenTest, TokenChecks)
{
    struct Case
    {
        const char *name;
        std::function<void(json &)> replyEdit;
        std::function<void(json &)> claimsEdit;
        // A null message means the case must be accepted.
        const char *message; // null: accepted
    };
    const Case cases[] = {
        {"token type in lower case", [](json &r) { r["token_type"] = "bearer"; }, nullptr, nullptr},
        {"token type not bearer", [](json &r) { r["token_type"] = "mac"; }, nullptr,
            "Auth access token verification failed."},
        {"access token for another audience", nullptr, [](json &c) { c["aud"] = "https://other.example/"; },
            "Auth access token verification failed."},
        {"access token unsigned", [](json &r) { r["access_token"] = "e30.e30.AAAA"; }, nullptr,
            "Auth access token verification failed."},
        {"ID token missing", [](json &r) { r.erase("id_token"); }, nullptr, "Auth identity token verification failed."},
        {"ID token of another session", nullptr, [](json &c) { c["sid"] = "session-2"; },
            "Auth identity token verification failed."},
        {"no refresh token", [](json &r) { r.erase("refresh_token"); }, nullptr, "Auth did not return a refresh credential."},
        {"empty refresh token", [](json &r) { r["refresh_token"] = ""; }, nullptr,
            "Auth did not return a refresh credential."},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake.setTokenReplyEdit(c.replyEdit);
        fake.setAccessClaimsEdit(c.claimsEdit);
        // A new code per case, since the fake issuer is given each code once.
        AccountSnapshot snapshot = pendingCode(QStringLiteral("code-%1").arg(++index));
        OperationError error;
        const bool exchanged = run(&AccountClient::exchangeTokens, snapshot, error);
        // Lower-case `bearer` is accepted, so the token type is compared without regard to case.
        if (!c.message) {
            EXPECT_TRUE(exchanged) << error.message.toStdString();
            continue;
        }
        EXPECT_FALSE(exchanged);
        EXPECT_EQ(error.code, QStringLiteral("invalid_token"));
        EXPECT_EQ(error.message, QLatin1String(c.message));
        const AccountSnapshot stored = read();
        // A refused reply stores no access token and keeps the pending form and email, so the
        // sign-in can be tried again.
        EXPECT_TRUE(stored.state.contains(QStringLiteral("pendingAuth")));
        EXPECT_FALSE(stored.state.contains(QStringLiteral("access_token")));
        EXPECT_EQ(snapshot.state.value(QStringLiteral("email")).toString(), QStringLiteral("ada@example.org"));
    }
}

TEST_F(TokenTest, NonceMustMatchThePendingSignIn)
{
    // One pass stores a different nonce, the other a pendingLogin with no nonce; both must fail
    // the ID token check.
    for (const QJsonValue &nonce : {QJsonValue(QStringLiteral("other")), QJsonValue(QJsonValue::Undefined)}) {
        AccountSnapshot snapshot = pendingCode(QStringLiteral("code-n%1").arg(nonce.isString()));
        QJsonObject login;
        if (nonce.isString())
            login.insert(QStringLiteral("nonce"), nonce);
        snapshot.state.insert(QStringLiteral("pendingLogin"), login);
        commit(snapshot);
        OperationError error;
        EXPECT_FALSE(run(&AccountClient::exchangeTokens, snapshot, error));
        EXPECT_EQ(error.message, QStringLiteral("Auth identity token verification failed."));
    }
}

TEST_F(TokenTest, FailedTokenRequestIsSentAgainWithItsRequestId)
{
    AccountSnapshot snapshot = pendingCode(QStringLiteral("code-r"));
    FakeAccountFault fault;
    fault.path = "/token";
    fault.status = 503;
    fault.times = 1;
    fake.addFault(fault);
    OperationError error;
    // The fault answers the first /token request with 503, which is reported as `unavailable` and
    // leaves pendingAuth stored.
    EXPECT_FALSE(run(&AccountClient::exchangeTokens, snapshot, error));
    EXPECT_EQ(error.code, QStringLiteral("unavailable"));
    EXPECT_EQ(error.httpStatus, 503);

    AccountSnapshot again = read();
    // The retry starts from storage, so it reuses the stored form; identical request ids show the
    // same request was sent again.
    EXPECT_TRUE(run(&AccountClient::exchangeTokens, again, error)) << error.message.toStdString();
    const auto requests = tokenRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].form().at("request_id"), requests[1].form().at("request_id"));
}

TEST_F(TokenTest, RefreshOnlyWithinSixtySecondsOfExpiry)
{
    // With 61 seconds left nothing is sent; with 60 a refresh happens, so a refresh is due once
    // expiry minus now is 60 seconds or less.
    for (const qint64 left : {61, 60}) {
        SCOPED_TRACE(left);
        AccountSnapshot snapshot = signedIn(kNow + left);
        fake.clearRequests();
        OperationError error;
        EXPECT_TRUE(run(&AccountClient::refreshAccess, snapshot, error)) << error.message.toStdString();
        EXPECT_EQ(fake.requestCount("/token"), left == 60 ? 1 : 0);
        if (left == 60) {
            const auto form = tokenRequests().at(0).form();
            EXPECT_EQ(form.at("grant_type"), "refresh_token");
            EXPECT_EQ(form.at("refresh_token"), refreshToken);
            const AccountSnapshot stored = read();
            const std::string rotated = stored.state.value(QStringLiteral("refresh_token")).toString().toStdString();
            EXPECT_NE(rotated, refreshToken);
            // The fake rotates refresh tokens: the new one is current and the one that was sent is
            // not.
            EXPECT_TRUE(fake.isRefreshTokenCurrent(rotated));
            EXPECT_FALSE(fake.isRefreshTokenCurrent(refreshToken));
            EXPECT_EQ(stored.state.value(QStringLiteral("access_exp")).toDouble(), double(kNow + 3600));
            // A refresh keeps the name: only the sign-in's ID token and the profile set it.
            EXPECT_EQ(stored.state.value(QStringLiteral("name")).toString(), QStringLiteral("Old Name"));
            EXPECT_FALSE(stored.state.contains(QStringLiteral("pendingAuth")));
        }
    }
}

TEST_F(TokenTest, RefreshWithoutRefreshCredentialKeepsTheRequest)
{
    AccountSnapshot snapshot = signedIn(kNow + 10);
    // Every reply from here on lacks a refresh token, so both attempts below fail.
    fake.setTokenReplyEdit([](json &reply) { reply.erase("refresh_token"); });
    OperationError error;
    EXPECT_FALSE(run(&AccountClient::refreshAccess, snapshot, error));
    EXPECT_EQ(error.message, QStringLiteral("Auth did not return a refresh credential."));
    const QJsonObject pending = read().state.value(QStringLiteral("pendingAuth")).toObject();
    // The failed refresh leaves its form stored as pendingAuth, with grant type `refresh_token`.
    EXPECT_EQ(pending.value(QStringLiteral("grant_type")).toString(), QStringLiteral("refresh_token"));

    AccountSnapshot again = read();
    OperationError second;
    EXPECT_FALSE(run(&AccountClient::refreshAccess, again, second));
    const auto requests = tokenRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].form().at("request_id"), pending.value(QStringLiteral("request_id")).toString().toStdString());
    // The second attempt sends the stored form byte for byte, request id included.
    EXPECT_EQ(requests[0].body, requests[1].body);
}

TEST_F(TokenTest, RefreshForAnotherAccountIsRefused)
{
    AccountSnapshot snapshot = signedIn(kNow);
    fake.setAccessClaimsEdit([](json &claims) { claims["sub"] = "user-2"; });
    OperationError error;
    // The fake's access claims now name user-2, and a refresh that switches accounts is refused
    // without changing the stored subject.
    EXPECT_FALSE(run(&AccountClient::refreshAccess, snapshot, error));
    EXPECT_EQ(error.code, QStringLiteral("invalid_token"));
    EXPECT_EQ(error.message, QStringLiteral("Refresh changed the account or grant."));
    EXPECT_EQ(read().state.value(QStringLiteral("sub")).toString(), QStringLiteral("user-1"));
}

TEST_F(TokenTest, RefreshNeedsThisGenerationAndARefreshToken)
{
    AccountSnapshot snapshot = signedIn(kNow);
    // A generation other than the bound one, and below an account without a refresh token, both
    // end in `login_required` with no request sent.
    snapshot.state.insert(QStringLiteral("generation"), QStringLiteral("99"));
    OperationError error;
    EXPECT_FALSE(run(&AccountClient::refreshAccess, snapshot, error));
    EXPECT_EQ(error.code, QStringLiteral("login_required"));
    EXPECT_EQ(error.message, QStringLiteral("Sign in using Zentrel Editor."));

    AccountSnapshot noToken = signedIn(kNow);
    noToken.state.remove(QStringLiteral("refresh_token"));
    EXPECT_FALSE(run(&AccountClient::refreshAccess, noToken, error));
    EXPECT_EQ(error.code, QStringLiteral("login_required"));
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(TokenTest, ProfileSync)
{
    struct Case
    {
        const char *name;
        std::function<void(json &)> discoveryEdit;
        std::function<void(json &)> userinfoEdit;
        // A null code means the case must be accepted; a null storedName means no name may be
        // stored.
        const char *code; // null: accepted
        const char *storedName; // null: no name
    };
    const std::string otherPort = "http://127.0.0.1:" + std::to_string(fake.servicePort());
    const Case cases[] = {
        {"name stored", nullptr, nullptr, nullptr, "Ada"},
        {"no name removes it", nullptr, [](json &p) { p.erase("name"); }, nullptr, nullptr},
        {"default userinfo route", [](json &d) { d.erase("userinfo_endpoint"); }, nullptr, nullptr, "Ada"},
        {"name not text", nullptr, [](json &p) { p["name"] = 5; }, "invalid_profile", "Old Name"},
        {"another subject", nullptr, [](json &p) { p["sub"] = "user-2"; }, "invalid_profile", "Old Name"},
        {"no subject", nullptr, [](json &p) { p.erase("sub"); }, "invalid_profile", "Old Name"},
        {"userinfo elsewhere", [&](json &d) { d["userinfo_endpoint"] = otherPort + "/userinfo"; }, nullptr,
            "invalid_discovery", "Old Name"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake.setDiscoveryEdit(c.discoveryEdit);
        fake.setUserinfoEdit(c.userinfoEdit);
        AccountSnapshot snapshot = signedIn();
        // The email and profileNextAttempt are added so a successful sync can be seen clearing
        // them.
        snapshot.state.insert(QStringLiteral("email"), QStringLiteral("ada@example.org"));
        snapshot.state.insert(QStringLiteral("profileNextAttempt"), double(kNow + 100));
        commit(snapshot);
        fake.clearRequests();
        OperationError error;
        const bool synced = run(&AccountClient::syncProfile, snapshot, error);
        const AccountSnapshot stored = read();
        EXPECT_EQ(stored.state.value(QStringLiteral("name")).toString(), c.storedName ? QString::fromUtf8(c.storedName) : QString());
        // Both the value and its presence are checked, because an absent name also reads as an
        // empty string.
        EXPECT_EQ(stored.state.contains(QStringLiteral("name")), c.storedName != nullptr);
        if (!c.code) {
            EXPECT_TRUE(synced) << error.message.toStdString();
            EXPECT_FALSE(stored.state.contains(QStringLiteral("email")));
            EXPECT_FALSE(stored.state.contains(QStringLiteral("profileNextAttempt")));
            EXPECT_EQ(fake.requestCount("/userinfo"), 1);
            continue;
        }
        EXPECT_FALSE(synced);
        EXPECT_EQ(error.code, QLatin1String(c.code));
        EXPECT_EQ(error.message, QLatin1String(c.code) == QLatin1String("invalid_profile")
                ? QStringLiteral("Auth returned a profile that does not match this account.")
                : QStringLiteral("Auth profile discovery does not match configured trust."));
        // A failed sync keeps the email and leaves the stored name as it was.
        EXPECT_TRUE(stored.state.contains(QStringLiteral("email")));
    }
    // The last case cleared the requests and then failed on discovery, so no profile request may
    // follow a discovery that fails the trust check.
    EXPECT_EQ(fake.requestCount("/userinfo"), 0);
}

TEST(FormEncode, MembersInKeyOrderWithReservedBytesEncoded)
{
    const QJsonObject fields{{QStringLiteral("z"), QStringLiteral("a+b c")}, {QStringLiteral("a"), 5},
        {QStringLiteral("m"), QStringLiteral("%41&=\u00e9")}};
    // Keys are written in sorted order (a, m, z), the number 5 gives an empty value, é becomes its
    // UTF-8 bytes %C3%A9, and `+`, `%`, `&`, `=` and the space are all escaped; an empty object
    // gives empty bytes.
    EXPECT_EQ(formEncode(fields), QByteArray("a=&m=%2541%26%3D%C3%A9&z=a%2Bb%20c"));
    EXPECT_EQ(formEncode(QJsonObject()), QByteArray());
}

} // namespace file_tokenexchange_test
