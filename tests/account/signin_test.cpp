// The browser sign-in against the fake account service and the scripted browser, over real
// sockets: the whole round trip and what it sends (the authorization body, PKCE, the redirect
// address), the installation name, every stored stage of an interrupted attempt taken up again by a
// fresh client, the discards (a day old, an expired browser stage, a lost key, an older account
// identity), the restart codes, the installation limit, a cancellation, the keyring and the lock;
// and a seeded run of many attempts with faults at random stages.

#include "account/accountclient.h"

#include "account/accountlock.h"
#include "account/accountstore.h"
#include "account/accounttimings.h"
#include "account/keymaterial.h"
#include "account/operationerror.h"
#include "account/secretstore.h"

#include "account/accountfixture.h"
#include "support/account/fakeaccount.h"
#include "support/account/scriptedbrowser.h"
#include "support/accountserviceconfig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <set>

namespace file_signin_test {

using namespace ztaccount;
using account_fixture::kNow;
using nlohmann::json;
using zttest::FakeAccountFault;
using zttest::FakeAccountRequest;
using zttest::FakeAccountService;
using zttest::ScriptedBrowser;

// Converts a std::string to a QString, reading its bytes as UTF-8, so the fake's strings can be
// compared with the client's QString values.
QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

// Parses without throwing: with exceptions turned off, malformed text gives a discarded value, so
// a bad body fails the comparison it is used in rather than aborting the test.
json parsed(const std::string &body)
{
    return json::parse(body, nullptr, false);
}

// Prefixes a route with the fake's service path, so the constants below and the handle routes
// built in the tests match request paths exactly.
std::string hubPath(const std::string &route)
{
    return std::string(FakeAccountService::kServicePath) + route;
}

// Where the client opens a browser authorization; requests are matched against it by exact path
// equality in `to`.
const std::string kAuthorizations = hubPath("v1/authorizations");
const std::string kLogout = hubPath("v1/logout");

// What one signIn call did.
struct Outcome
{
    // The return value of signIn; false on every failure, with `error` filled.
    bool ok = false;
    OperationError error;
    // The progress texts in the order the client reported them.
    QStringList progress;
    // Every URL the client handed over to open; an attempt resumed after the page stage opens
    // none.
    QStringList opened;
    std::vector<FakeAccountRequest> requests; // the fake's requests during the call
};

// Each test starts from the fixture's account directory, with the fake's clock set to the
// fixture's and the client pointed at the fake.
class SignInTest : public account_fixture::AccountDirectory
{
protected:
    void SetUp() override
    {
        AccountDirectory::SetUp();
        // A fake that failed to bind its socket would make every later failure misleading, so the
        // test stops here.
        ASSERT_TRUE(fake.isRunning());
        // Keeps the fake's time equal to the fixture clock's, so expiry checks on both sides
        // agree; tests that move `clock` move the fake with it.
        fake.setNowSeconds(kNow);
        // The display name the tests later expect in the stored state and in status.
        fake.setUser("user-1", std::string("Ada"));
        useAccountService(config, q(fake.issuerUrl()), q(fake.serviceUrl()));
        // Reads the current timings and changes only the redirect grace, so every other timing
        // keeps its value.
        AccountTimings timings = accountTimings();
        timings.callbackRedirectGraceMs = 2000;
        setAccountTimings(timings);
    }

    // One signIn with a fresh client, as each account command (and each start after a crash) makes
    // one. The browser gets the page; `onOpen` runs after it was handed over.
    Outcome signIn(ScriptedBrowser::Mode mode = ScriptedBrowser::Mode::Approve,
        const QString &name = QStringLiteral("Studio Mac"), std::function<void()> onOpen = nullptr)
    {
        // Only this call's requests end up in `outcome.requests`, since the fake records every
        // request it receives.
        fake.clearRequests();
        Outcome outcome;
        // Resets a flag that an earlier call's onOpen may have set; a flag still set when signIn
        // starts cancels it before anything is sent.
        cancel = false;
        ScriptedBrowser browser(mode);
        // A new client on each call, so nothing from an earlier call survives in memory and any
        // resumption has to come from the stored state and the keyring.
        AccountClient client(config, &secrets);
        outcome.ok = client.signIn(
            name, cancel, [&outcome](const QString &text) { outcome.progress << text; },
            [&](const QString &url) {
                // The URL is recorded before the browser gets it, so `opened` is complete even
                // when onOpen cancels.
                outcome.opened << url;
                browser.open(url.toStdString());
                // Runs once the page is handed over, when the pending login already holds the
                // authorization's handle; faults armed here hit only the requests that come after
                // opening.
                if (onOpen)
                    onOpen();
            },
            outcome.error);
        // Waits until the browser's hops have finished, so `lastBrowser` and the request list are
        // not read while it is still talking to the callback.
        browser.wait();
        lastBrowser = {browser.callbacks(), browser.result()};
        // Read after the browser has finished, so its callback and result requests are included.
        outcome.requests = fake.requests();
        return outcome;
    }

    // The installation keys in the keyring.
    QStringList installationKeys() const
    {
        // Only names with the installation prefix are counted, so tests can check that the keyring
        // holds exactly the key the database names and no leftovers from abandoned attempts.
        QStringList keys;
        for (const QString &name : secrets.names()) {
            if (name.startsWith(QLatin1String("installation-")))
                keys << name;
        }
        return keys;
    }

    // Keeps the requests whose path equals `path` exactly, in the order the fake received them; a
    // path with a query or another prefix does not match.
    static std::vector<FakeAccountRequest> to(const std::vector<FakeAccountRequest> &requests, const std::string &path)
    {
        std::vector<FakeAccountRequest> matching;
        for (const FakeAccountRequest &request : requests) {
            if (request.path == path)
                matching.push_back(request);
        }
        return matching;
    }

    // Collects the credential of each logout outbox entry; a state without an outbox gives an
    // empty set, since a missing member converts to an empty array.
    static QSet<QString> outboxCredentials(const AccountSnapshot &snapshot)
    {
        QSet<QString> credentials;
        for (const QJsonValue &entry : snapshot.state.value(QStringLiteral("logoutOutbox")).toArray())
            credentials.insert(entry.toObject().value(QStringLiteral("credential")).toString());
        return credentials;
    }

    // An empty object when no sign-in is pending, so `value("handle")` then yields an empty
    // string.
    QJsonObject pendingLogin() { return read().state.value(QStringLiteral("pendingLogin")).toObject(); }

    void expectSignedIn(const Outcome &outcome)
    {
        // An ASSERT inside a helper returns only from the helper; the calling test carries on, so
        // later checks in the test still run and report.
        ASSERT_TRUE(outcome.ok) << outcome.error.code.toStdString() << ": " << outcome.error.message.toStdString()
                                << " / " << fake.lastProofError();
        const AccountSnapshot stored = read();
        EXPECT_TRUE(isBoundState(stored));
        // The stored installation id must carry the service's installation prefix.
        EXPECT_TRUE(stored.state.value(QStringLiteral("installation_id")).toString().startsWith(QLatin1String("zti_")));
        EXPECT_FALSE(stored.state.value(QStringLiteral("logoutCredential")).toString().isEmpty());
        EXPECT_FALSE(stored.state.value(QStringLiteral("access_token")).toString().isEmpty());
        EXPECT_FALSE(stored.state.value(QStringLiteral("refresh_token")).toString().isEmpty());
        // None of the intermediate stages may survive a completed sign-in, or a later call would
        // try to resume them.
        for (const char *gone : {"pendingLogin", "pendingAuth", "loginOutcome"})
            EXPECT_FALSE(stored.state.contains(QLatin1String(gone))) << gone;
        // Exactly one installation key in the keyring, and it is the one the stored state names as
        // signer.
        EXPECT_EQ(installationKeys(), QStringList{stored.signer});
        // The stored thumbprint is recomputed from the key actually in the keyring, so a key
        // replaced or mismatched after storing fails here.
        EXPECT_EQ(jwkThumbprint(ed25519PublicJwk(secrets.entry(stored.signer))),
            stored.state.value(QStringLiteral("jkt")).toString());
    }

    FakeAccountService fake;
    // Passed by reference into each signIn; onOpen callbacks set it to cancel the attempt in
    // progress.
    std::atomic<bool> cancel{false};
    // The hops of the most recent browser: its callback requests and its final page.
    struct
    {
        std::vector<zttest::BrowserHop> callbacks;
        zttest::BrowserHop result;
    } lastBrowser;
};

TEST_F(SignInTest, SignsInThroughTheBrowser)
{
    const Outcome outcome = signIn();
    expectSignedIn(outcome);
    // Exactly three stages, in this order: waiting for the browser, the token exchange, then the
    // registration.
    EXPECT_EQ(outcome.progress,
        QStringList({QStringLiteral("Waiting for browser sign-in\u2026"), QStringLiteral("Signing in\u2026"),
            QStringLiteral("Registering this installation\u2026")}));
    const AccountSnapshot stored = read();
    EXPECT_EQ(stored.state.value(QStringLiteral("name")).toString(), QStringLiteral("Ada"));
    EXPECT_EQ(stored.state.value(QStringLiteral("installationName")).toString(), QStringLiteral("Studio Mac"));
    QJsonObject status;
    OperationError statusError;
    // A separate fresh client reads the status, so the signed-in state is shown to come from
    // storage, not from the client that signed in.
    ASSERT_TRUE(AccountClient(config, &secrets).status(status, statusError));
    EXPECT_EQ(status.value(QStringLiteral("signedIn")), QJsonValue(true));
    EXPECT_EQ(status.value(QStringLiteral("name")), QJsonValue(QStringLiteral("Ada")));

    // The authorization: exactly these members; PKCE S256 of the verifier the token request carries.
    const auto opened = to(outcome.requests, kAuthorizations);
    ASSERT_EQ(opened.size(), 1u);
    const json body = parsed(opened[0].body);
    std::set<std::string> members;
    // Collecting the member names makes any extra or missing member fail the comparison below.
    for (const auto &[key, value] : body.items())
        members.insert(key);
    EXPECT_EQ(members, (std::set<std::string>{"originId", "operationId", "state", "nonce", "codeChallenge",
                           "redirectUri", "publicKey", "name"}));
    EXPECT_EQ(body["originId"], "zentrel-editor");
    EXPECT_EQ(body["name"], "Studio Mac");
    // The authorization request goes out with no Authorization header.
    EXPECT_EQ(opened[0].header("Authorization"), "");
    EXPECT_EQ(opened[0].header("Content-Type"), "application/json");
    const QString redirect = q(body["redirectUri"].get<std::string>());
    // The redirect must be a loopback address with a nonzero port and the callback path.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^http://127\\.0\\.0\\.1:[1-9][0-9]*/auth_callback$"))
                    .match(redirect)
                    .hasMatch())
        << redirect.toStdString();
    // The public key sent must be the one whose private half the keyring now holds under the
    // stored signer name.
    EXPECT_EQ(q(body["publicKey"].dump()),
        QString::fromUtf8(QJsonDocument(ed25519PublicJwk(secrets.entry(stored.signer))).toJson(QJsonDocument::Compact)));
    // Each random token has a fixed length of 43 characters.
    for (const char *token : {"operationId", "state", "nonce"})
        EXPECT_EQ(body[token].get<std::string>().size(), 43u) << token;

    const auto tokens = to(outcome.requests, "/token");
    ASSERT_EQ(tokens.size(), 1u);
    const auto form = tokens[0].form();
    EXPECT_EQ(form.at("grant_type"), "authorization_code");
    EXPECT_EQ(form.at("client_id"), "zentrel-editor");
    // No client secret is sent with the token request.
    EXPECT_EQ(form.count("client_secret"), 0u);
    EXPECT_EQ(form.at("redirect_uri"), redirect.toStdString());
    // 43 characters, the minimum verifier length PKCE allows.
    EXPECT_EQ(form.at("code_verifier").size(), 43u);
    // The fake computes the S256 challenge of the verifier; equality ties the token request to the
    // authorization that was opened.
    EXPECT_EQ(FakeAccountService::challengeOf(form.at("code_verifier")), body["codeChallenge"]);
    // Rules out the plain method, where the challenge would be the verifier itself.
    EXPECT_NE(form.at("code_verifier"), body["codeChallenge"]);

    // The registration, then the login outcome confirmed (204: removed), then the result page.
    const std::string handle = fake.authorizations().at(0)["handle"];
    const auto completed = to(outcome.requests, hubPath("v1/authorizations/" + handle + "/complete"));
    ASSERT_EQ(completed.size(), 1u);
    // The completion echoes the authorization's state and operation id and nothing else.
    EXPECT_EQ(parsed(completed[0].body), json({{"state", body["state"]}, {"operationId", body["operationId"]}}));
    const std::string id = stored.state.value(QStringLiteral("installation_id")).toString().toStdString();
    // The login outcome is confirmed exactly once, under the installation that was just
    // registered.
    EXPECT_EQ(fake.requestCount(hubPath("v1/installations/" + id + "/login-completion")), 1);
    ASSERT_EQ(lastBrowser.callbacks.size(), 1u);
    // The callback answers with a redirect (303) and the page it leads to loads (200).
    EXPECT_EQ(lastBrowser.callbacks[0].status, 303);
    EXPECT_EQ(lastBrowser.result.status, 200);
    ASSERT_EQ(outcome.opened.size(), 1u);
    EXPECT_TRUE(outcome.opened[0].startsWith(config.hubUrl));
}

TEST_F(SignInTest, InstallationName)
{
    // One name given to signIn and what should come of it.
    struct Case
    {
        const char *name;
        QString argument;
        // When set, the name is rejected locally with this message and nothing is sent.
        const char *message; // null: sent
        QString sent;
    };
    // The length limit counts UTF-8 bytes, not characters: 200 a's are cut to 120, and 100
    // characters of two bytes each (200 bytes) are cut to 60 characters (120 bytes), at a
    // character boundary, never inside one.
    const Case cases[] = {
        {"blanks", QStringLiteral(" \t "), "Installation name must contain 1\u2013120 UTF-8 bytes.", QString()},
        {"empty", QString(), "Installation name must contain 1\u2013120 UTF-8 bytes.", QString()},
        {"a tab inside", QStringLiteral("Studio\tMac"), "Installation name contains control characters.", QString()},
        {"a line feed inside", QStringLiteral("Studio\nMac"), "Installation name contains control characters.",
            QString()},
        {"200 letters", QString(200, QLatin1Char('a')), nullptr, QString(120, QLatin1Char('a'))},
        {"trimmed", QStringLiteral("  Studio  "), nullptr, QStringLiteral("Studio")},
        {"cut at a character", QString(100, QChar(0x00E9)), nullptr, QString(60, QChar(0x00E9))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The attempt is cancelled once the page is open: the name has gone out by then.
        const Outcome outcome = signIn(ScriptedBrowser::Mode::Never, c.argument, [this] { cancel = true; });
        EXPECT_FALSE(outcome.ok);
        if (c.message) {
            EXPECT_EQ(outcome.error.code, QStringLiteral("invalid_label"));
            EXPECT_EQ(outcome.error.message, QString::fromUtf8(c.message));
            // A rejected name fails before any request and before any installation key is made.
            EXPECT_TRUE(outcome.requests.empty());
            EXPECT_TRUE(installationKeys().isEmpty());
            continue;
        }
        // An accepted name only fails because the attempt was cancelled after opening.
        EXPECT_EQ(outcome.error.code, QStringLiteral("cancelled"));
        const auto opened = to(outcome.requests, kAuthorizations);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(q(parsed(opened[0].body)["name"].get<std::string>()), c.sent);
    }
}

// Each stored stage of an interrupted attempt, made by failing the fake there, and what the next
// call (a fresh client, as after a crash) goes on with.
TEST_F(SignInTest, EveryStoredStageIsTakenUpByTheNextCall)
{
    // A fault for one request; `route` is a path below the authorization's handle when it starts
    // with "@" (the handle is known once the page is open), else a whole path.
    auto failing = [this](std::string route, int status, std::string error, std::optional<std::string> body = {}) {
        // The returned callback computes the path when it runs, so an "@" route reads the handle
        // only after the pending login holds it, that is inside onOpen.
        return [this, route, status, error, body] {
            FakeAccountFault fault;
            // rfind at position 0 is a prefix test: "@/complete" becomes
            // v1/authorizations/<handle>/complete.
            fault.path = route.rfind('@', 0) == 0
                ? hubPath("v1/authorizations/" + pendingLogin().value(QStringLiteral("handle")).toString().toStdString()
                    + route.substr(1))
                : route;
            fault.status = status;
            fault.error = error;
            fault.body = body;
            // One failing request only, so the second call in the row gets through.
            fault.times = 1;
            fake.addFault(fault);
        };
    };
    // One stage: how the first call is made to stop there, what it must have stored, and how the
    // second call must carry on.
    struct Row
    {
        const char *stage;
        std::function<void()> before; // arms a fault before the first call
        std::function<void()> onOpen; // arms a fault once the page is open
        ScriptedBrowser::Mode mode;
        const char *code; // of the first call
        std::function<void(const QJsonObject &state)> stored;
        std::function<void(const Outcome &first, const Outcome &second)> continued;
    };
    // The rows run in this order on one fake; each first clears the faults and invalidates the
    // account left by the row before.
    const Row rows[] = {
        {"the authorization not opened", failing(kAuthorizations, 503, ""), nullptr, ScriptedBrowser::Mode::Approve,
            "unavailable",
            [](const QJsonObject &state) {
                const QJsonObject login = state.value(QStringLiteral("pendingLogin")).toObject();
                EXPECT_FALSE(login.isEmpty());
                EXPECT_FALSE(login.contains(QStringLiteral("handle")));
                // The authorization was never opened, so no handle is stored, but the redirect
                // address is, and the retry listens on the same port.
                EXPECT_TRUE(login.contains(QStringLiteral("redirectUri")));
            },
            [](const Outcome &first, const Outcome &second) {
                // The same attempt: the same operation id, state, nonce, challenge and port.
                const auto before = to(first.requests, kAuthorizations);
                const auto after = to(second.requests, kAuthorizations);
                ASSERT_EQ(before.size(), 1u);
                ASSERT_EQ(after.size(), 1u);
                // The retried authorization body equals the first one member for member.
                EXPECT_EQ(parsed(before[0].body), parsed(after[0].body));
            }},
        {"the browser declined", nullptr, nullptr, ScriptedBrowser::Mode::Decline, "login_failed",
            [](const QJsonObject &state) {
                const QJsonObject login = state.value(QStringLiteral("pendingLogin")).toObject();
                EXPECT_FALSE(login.value(QStringLiteral("handle")).toString().isEmpty());
                // Declined in the browser: the handle is kept, and neither the code stage nor
                // tokens were reached.
                EXPECT_FALSE(state.contains(QStringLiteral("pendingAuth")));
                EXPECT_FALSE(state.contains(QStringLiteral("access_token")));
            },
            [](const Outcome &first, const Outcome &second) {
                // No new authorization: the same page again, the callback on the same port.
                EXPECT_TRUE(to(second.requests, kAuthorizations).empty());
                // The same page URL again, not a new one.
                EXPECT_EQ(second.opened, first.opened);
            }},
        {"the token request failed", failing("/token", 500, "server_error"), nullptr, ScriptedBrowser::Mode::Approve,
            "server_error",
            [](const QJsonObject &state) {
                // The code stage is stored, but no tokens yet.
                EXPECT_FALSE(state.value(QStringLiteral("pendingAuth")).toObject().isEmpty());
                EXPECT_FALSE(state.contains(QStringLiteral("access_token")));
            },
            [](const Outcome &first, const Outcome &second) {
                // No browser; the token request again with its stored request id and code.
                EXPECT_TRUE(second.opened.isEmpty());
                EXPECT_TRUE(to(second.requests, kAuthorizations).empty());
                const auto before = to(first.requests, "/token");
                const auto after = to(second.requests, "/token");
                ASSERT_EQ(before.size(), 1u);
                ASSERT_EQ(after.size(), 1u);
                // The whole form repeats, code and verifier included, so the retry needs no
                // browser.
                EXPECT_EQ(after[0].form(), before[0].form());
            }},
        {"the registration failed", nullptr, failing("@/complete", 500, "server_error"), ScriptedBrowser::Mode::Approve,
            "server_error",
            [](const QJsonObject &state) {
                // Tokens are stored but no installation: the next call resumes at the
                // registration.
                EXPECT_FALSE(state.value(QStringLiteral("access_token")).toString().isEmpty());
                EXPECT_FALSE(state.contains(QStringLiteral("pendingAuth")));
                EXPECT_FALSE(state.contains(QStringLiteral("installation_id")));
            },
            [](const Outcome &, const Outcome &second) {
                EXPECT_TRUE(second.opened.isEmpty());
                EXPECT_TRUE(to(second.requests, "/token").empty());
                EXPECT_TRUE(to(second.requests, kAuthorizations).empty());
            }},
        {"the registration for another key", nullptr,
            failing("@/complete", 200, "",
                R"({"installation":{"id":"zti_other","keyThumbprint":"other","name":"X","nameRevision":1},)"
                R"("logoutCredential":"lc"})"),
            ScriptedBrowser::Mode::Approve, "invalid_response",
            [](const QJsonObject &state) {
                EXPECT_FALSE(state.value(QStringLiteral("access_token")).toString().isEmpty());
                EXPECT_FALSE(state.contains(QStringLiteral("installation_id")));
            },
            [](const Outcome &, const Outcome &second) {
                EXPECT_TRUE(second.opened.isEmpty());
                EXPECT_TRUE(to(second.requests, "/token").empty());
            }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.stage);
        // A signed-out account of its own for each row.
        QString message;
        // Bumping the generation leaves a signed-out account for this row, as the randomized test
        // does between attempts.
        AccountStore store(config);
        store.bumpGeneration(message, -1);
        // Removes any fault still armed from an earlier row, whose fault may not have been
        // consumed.
        fake.clearFaults();
        if (row.before)
            row.before();
        const Outcome first = signIn(row.mode, QStringLiteral("Studio Mac"), row.onOpen);
        EXPECT_FALSE(first.ok);
        EXPECT_EQ(first.error.code, QLatin1String(row.code)) << first.error.message.toStdString();
        const AccountSnapshot interrupted = read();
        row.stored(interrupted.state);
        // The interrupted attempt leaves exactly one key in the keyring, the one the stored state
        // names.
        EXPECT_EQ(installationKeys(), QStringList{interrupted.signer});

        // Default mode and no faults armed, so the resumed attempt can finish.
        const Outcome second = signIn();
        expectSignedIn(second);
        row.continued(first, second);
        // The installation is registered under the key the first call made.
        EXPECT_EQ(read().signer, interrupted.signer);

        // Signed in: a further call changes nothing and sends nothing.
        const Outcome third = signIn();
        EXPECT_FALSE(third.ok);
        EXPECT_EQ(third.error.code, QStringLiteral("already_signed_in"));
        EXPECT_EQ(third.error.message, QStringLiteral("Sign out before switching accounts."));
        EXPECT_TRUE(third.requests.empty());
        EXPECT_TRUE(third.opened.isEmpty());
    }
}

// A stored pending login that cannot be used any more is discarded: its key goes, its
// authorization's revocation is queued, and a fresh attempt is made.
TEST_F(SignInTest, UnusablePendingLoginIsDiscarded)
{
    struct Case
    {
        const char *name;
        std::function<void()> spoil;
    };
    // Each case spoils a stored pending login one way; every other condition is left usable.
    const Case cases[] = {
        {"older than a day",
            [this] {
                // 86401 seconds, a day and one second: the pending login is now older than a day.
                clock.setNowSeconds(clock.wallMs() / 1000 + 86401);
                fake.setNowSeconds(clock.wallMs() / 1000);
            }},
        {"browser stage expired",
            [this] {
                // 700 seconds is past the 600-second flow lifetime set below for this case, but
                // well under a day.
                clock.setNowSeconds(clock.wallMs() / 1000 + 700);
                fake.setNowSeconds(clock.wallMs() / 1000);
            }},
        {"key gone from the keyring", [this] { secrets.eraseEntry(read().signer); }},
        {"key of another thumbprint", [this] { secrets.setEntry(read().signer, randomBytes(32)); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString message;
        AccountStore store(config);
        store.bumpGeneration(message, -1);
        // Only the "browser stage expired" case gets a short lifetime; the others get ten days, so
        // the spoiled condition alone explains the discard.
        fake.setFlowLifetime(std::string(c.name) == "browser stage expired" ? 600 : 10 * 86400);
        // A declined browser leaves a pending login with a handle and a logout credential.
        const Outcome first = signIn(ScriptedBrowser::Mode::Decline);
        ASSERT_EQ(first.error.code, QStringLiteral("login_failed"));
        const AccountSnapshot before = read();
        const QJsonObject oldLogin = before.state.value(QStringLiteral("pendingLogin")).toObject();
        const QString oldCredential = oldLogin.value(QStringLiteral("logoutCredential")).toString();
        // Without a credential the outbox check at the end would prove nothing.
        ASSERT_FALSE(oldCredential.isEmpty());
        c.spoil();

        const Outcome second = signIn();
        expectSignedIn(second);
        const auto opened = to(second.requests, kAuthorizations);
        ASSERT_EQ(opened.size(), 1u);
        // A new operation id shows a new attempt was started, not the old one resumed.
        EXPECT_NE(q(parsed(opened[0].body)["operationId"].get<std::string>()),
            oldLogin.value(QStringLiteral("operationId")).toString());
        EXPECT_NE(second.opened, first.opened);
        const AccountSnapshot after = read();
        // A new key for the new attempt; the old one is erased from the keyring below.
        EXPECT_NE(after.signer, before.signer);
        EXPECT_FALSE(secrets.contains(before.signer));
        // The old authorization's credential is queued for revocation.
        EXPECT_TRUE(outboxCredentials(after).contains(oldCredential));
    }
}

TEST_F(SignInTest, StateOfAnOlderAccountIdentityIsForgottenFirst)
{
    // A bound account with a logout credential, so that forgetting it has something to queue.
    AccountSnapshot bound = boundAccount();
    bound.state.insert(QStringLiteral("logoutCredential"), QStringLiteral("lc-old"));
    {
        AccountStore store(config);
        QString message;
        ASSERT_TRUE(store.open(message) && store.commitSnapshot(bound, secrets, message)) << message.toStdString();
        // Bumping from the snapshot's generation leaves stored bound state that no longer matches
        // the current generation; the sign-in has to forget it before starting.
        ASSERT_TRUE(store.bumpGeneration(message, bound.generation));
    }
    const Outcome outcome = signIn();
    expectSignedIn(outcome);
    // The old installation key is erased and its credential waits in the outbox.
    EXPECT_FALSE(secrets.contains(bound.signer));
    EXPECT_TRUE(outboxCredentials(read()).contains(QStringLiteral("lc-old")));
}

TEST_F(SignInTest, RestartCodeDiscardsTheAttempt)
{
    // An invalid_grant answer to the token request ends the attempt instead of leaving a stage to
    // resume.
    FakeAccountFault fault;
    fault.path = "/token";
    fault.status = 400;
    fault.error = "invalid_grant";
    fake.addFault(fault);
    const Outcome outcome = signIn();
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error.code, QStringLiteral("invalid_grant"));
    // The message tells the user to start over instead of retrying.
    EXPECT_TRUE(outcome.error.message.endsWith(QLatin1String(". Start a new sign-in attempt.")))
        << outcome.error.message.toStdString();
    const auto opened = fake.authorizations();
    ASSERT_EQ(opened.size(), 1u);
    // The abandoned authorization's credential was sent to the logout endpoint.
    EXPECT_EQ(fake.loggedOutCredentials(), std::vector<std::string>{opened[0]["logoutCredential"].get<std::string>()});
    const AccountSnapshot stored = read();
    EXPECT_FALSE(stored.state.contains(QStringLiteral("pendingLogin")));
    EXPECT_FALSE(stored.state.contains(QStringLiteral("pendingAuth")));
    // Delivered, so nothing waits in the outbox.
    EXPECT_TRUE(stored.state.value(QStringLiteral("logoutOutbox")).toArray().isEmpty());
    EXPECT_TRUE(stored.signer.isEmpty());
    // The attempt's key is gone from the keyring along with the signer name.
    EXPECT_TRUE(installationKeys().isEmpty());
}

TEST_F(SignInTest, InstallationLimitSignsOut)
{
    // Armed inside onOpen because the completion path needs the handle, known only once the page
    // is open.
    const Outcome outcome = signIn(ScriptedBrowser::Mode::Approve, QStringLiteral("Studio Mac"), [this] {
        FakeAccountFault fault;
        fault.path = hubPath("v1/authorizations/" + pendingLogin().value(QStringLiteral("handle")).toString().toStdString()
            + "/complete");
        fault.status = 409;
        fault.error = "installation_limit";
        fake.addFault(fault);
        // The revocation cannot be delivered now: it waits in the outbox.
        FakeAccountFault logout;
        logout.path = kLogout;
        logout.status = 503;
        fake.addFault(logout);
    });
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error.code, QStringLiteral("installation_limit"));
    // The HTTP status of the refusal is passed through in the error.
    EXPECT_EQ(outcome.error.httpStatus, 409);
    const AccountSnapshot stored = read();
    EXPECT_FALSE(isBoundState(stored));
    EXPECT_FALSE(stored.state.contains(QStringLiteral("pendingLogin")));
    EXPECT_FALSE(stored.state.contains(QStringLiteral("access_token")));
    EXPECT_TRUE(stored.signer.isEmpty());
    EXPECT_TRUE(installationKeys().isEmpty());
    const auto opened = fake.authorizations();
    ASSERT_EQ(opened.size(), 1u);
    // The failed revocation is kept for later under the authorization's credential.
    EXPECT_EQ(outboxCredentials(stored), QSet<QString>{q(opened[0]["logoutCredential"].get<std::string>())});
    // The revocation was tried once during the call, and failed.
    EXPECT_EQ(to(outcome.requests, kLogout).size(), 1u);
}

TEST_F(SignInTest, CancelDuringTheWait)
{
    // As the account menu cancels: the flag, then the account invalidated.
    const Outcome outcome = signIn(ScriptedBrowser::Mode::Never, QStringLiteral("Studio Mac"), [this] {
        // The flag is set first, then the account is invalidated.
        cancel = true;
        AccountStore store(config);
        QString message;
        EXPECT_TRUE(store.bumpGeneration(message, -1));
    });
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error.code, QStringLiteral("cancelled"));
    EXPECT_EQ(outcome.error.message, QStringLiteral("Sign-in cancelled."));
    const auto opened = fake.authorizations();
    ASSERT_EQ(opened.size(), 1u);
    const std::string handle = opened[0]["handle"];
    // The open authorization is cancelled at the service, using its handle.
    const auto cancelled = to(outcome.requests, hubPath("v1/authorizations/" + handle + "/cancel"));
    ASSERT_EQ(cancelled.size(), 1u);
    // The cancel body carries the authorization's logout credential and operation id.
    EXPECT_EQ(parsed(cancelled[0].body),
        json({{"credential", opened[0]["logoutCredential"]}, {"operationId", opened[0]["operationId"]}}));
    // The authorization's credential is also revoked through logout.
    EXPECT_EQ(fake.loggedOutCredentials(), std::vector<std::string>{opened[0]["logoutCredential"].get<std::string>()});
    const AccountSnapshot stored = read();
    EXPECT_FALSE(stored.state.contains(QStringLiteral("pendingLogin")));
    // The stored state agrees with the generation that was bumped during the wait.
    EXPECT_TRUE(stateMatchesGeneration(stored));
    EXPECT_TRUE(installationKeys().isEmpty());
    // Cancelled while waiting for the browser, before any token exchange.
    EXPECT_TRUE(to(outcome.requests, "/token").empty());

    // Cancelled before it starts: nothing at all.
    cancel = true;
    AccountClient client(config, &secrets);
    OperationError error;
    fake.clearRequests();
    EXPECT_FALSE(client.signIn(QStringLiteral("Studio"), cancel, [](const QString &) {}, [](const QString &) {}, error));
    EXPECT_EQ(error.code, QStringLiteral("cancelled"));
    // Cancelled before starting: not even the authorization is sent.
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(SignInTest, KeyringUnavailableSendsNothing)
{
    // Every keyring operation now fails.
    secrets.setUnavailable(true);
    const Outcome outcome = signIn();
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error.code, QStringLiteral("secret_store_unavailable"));
    EXPECT_EQ(outcome.error.message, secretStoreUnavailableMessage());
    // The keyring is checked before anything goes out.
    EXPECT_TRUE(outcome.requests.empty());
    // Generation 0, no vault or signer and an empty encrypted state: the sign-in wrote nothing to
    // the database.
    EXPECT_EQ(row("SELECT generation, vault, signer, length(encrypted_state) FROM account_context"),
        QStringLiteral("0|||0"));
}

TEST_F(SignInTest, HeldAccountLockIsBusy)
{
    AccountStore store(config);
    QString message;
    ASSERT_TRUE(store.open(message));
    // Another holder of the login lock file, as a second process signing in would be.
    AccountLock held(config.accountDir, QLatin1String(kLoginLockFile));
    ASSERT_TRUE(held.tryLock());
    const Outcome outcome = signIn();
    EXPECT_EQ(outcome.error.code, QStringLiteral("account_busy"));
    // A busy lock stops the call before any request.
    EXPECT_TRUE(outcome.requests.empty());
}

// Many attempts, each with a fault, delay, decline or cancellation at a random stage, each with a
// fresh client; signed-in accounts are invalidated between attempts, as a sign-out elsewhere does.
TEST_F(SignInTest, RandomizedAttemptsKeepTheInvariants)
{
    // A fixed seed makes each run draw the same stages and delays, so a failure repeats; the trace
    // prints the seed.
    const unsigned seed = 20261213;
    std::mt19937 random(seed);
    SCOPED_TRACE(seed);
    // Three days, longer than the one-day limit, so a DayLater attempt tests the client's own
    // discard rather than an expiry at the service.
    fake.setFlowLifetime(3 * 86400);
    // StageCount is the number of stages and the modulus for drawing one; Clean arms nothing.
    enum Stage {
        Clean, AuthorizationsDown, AuthorizationsSlow, Decline, Cancel, DiscoveryDown, TokenDown, TokenInvalidGrant,
        ChallengeRefused, CompleteDown, CompleteLimit, CompleteForeign, KeysSlow, LogoutDown, CancelDown,
        DayLater, Invalidate, StageCount
    };
    // The generation seen after the last attempt; it must never go down.
    qint64 generation = 0;
    for (int attempt = 0; attempt < 48; ++attempt) {
        const Stage stage = Stage(random() % StageCount);
        SCOPED_TRACE(testing::Message() << "attempt " << attempt << " stage " << stage);
        // Faults armed in an earlier attempt and not consumed would otherwise hit this one.
        fake.clearFaults();
        auto fault = [this](const std::string &path, int status, const std::string &error, int delayMs = 0) {
            FakeAccountFault f;
            f.path = path;
            f.status = status;
            f.error = error;
            f.delayMs = delayMs;
            // A status of 0 sets passThrough, used below for the two delay-only stages.
            f.passThrough = status == 0;
            fake.addFault(f);
        };
        // Reads the handle when called, so it is usable only inside onOpen, once the page is open.
        auto atHandle = [this](const char *route) {
            return hubPath("v1/authorizations/" + pendingLogin().value(QStringLiteral("handle")).toString().toStdString()
                + route);
        };
        ScriptedBrowser::Mode mode = ScriptedBrowser::Mode::Approve;
        std::function<void()> onOpen;
        switch (stage) {
        case AuthorizationsDown: fault(kAuthorizations, 503, ""); break;
        // A delay of 0 to 199 ms on the authorization request, drawn from the same seeded
        // generator.
        case AuthorizationsSlow: fault(kAuthorizations, 0, "", int(random() % 200)); break;
        case Decline: mode = ScriptedBrowser::Mode::Decline; break;
        case Cancel:
            mode = ScriptedBrowser::Mode::Never;
            onOpen = [this] { cancel = true; };
            break;
        case DiscoveryDown: fault("/.well-known/openid-configuration", 503, ""); break;
        case TokenDown: fault("/token", 500, "server_error"); break;
        case TokenInvalidGrant: fault("/token", 400, "invalid_grant"); break;
        case ChallengeRefused: onOpen = [=] { fault(atHandle("/challenge"), 401, "invalid_token"); }; break;
        case CompleteDown: onOpen = [=] { fault(atHandle("/complete"), 503, ""); }; break;
        case CompleteLimit: onOpen = [=] { fault(atHandle("/complete"), 409, "installation_limit"); }; break;
        case CompleteForeign:
            onOpen = [=, this] {
                FakeAccountFault f;
                f.path = atHandle("/complete");
                f.status = 200;
                // The completion answers with an installation for another key thumbprint.
                f.body = R"({"installation":{"id":"zti_x","keyThumbprint":"x"},"logoutCredential":"lc"})";
                fake.addFault(f);
            };
            break;
        case KeysSlow: fault("/jwks", 0, "", int(random() % 200)); break;
        case LogoutDown: fault(kLogout, 500, "server_error"); break;
        case CancelDown:
            mode = ScriptedBrowser::Mode::Never;
            onOpen = [=, this] {
                // The cancel request fails, so the revocation has to wait in the outbox.
                fault(atHandle("/cancel"), 500, "server_error");
                cancel = true;
            };
            break;
        // Both clocks move a day and a second, so a pending login left by an earlier attempt is
        // now over a day old.
        case DayLater:
            clock.setNowSeconds(clock.wallMs() / 1000 + 86400 + 1);
            fake.setNowSeconds(clock.wallMs() / 1000);
            break;
        // Bumping the generation before the attempt invalidates whatever an earlier attempt
        // stored.
        case Invalidate: {
            AccountStore store(config);
            QString message;
            store.bumpGeneration(message, -1);
            break;
        }
        default: break;
        }
        const Outcome outcome = signIn(mode, QStringLiteral("Studio Mac"), onOpen);
        if (!outcome.ok) {
            // Any failure must carry a code.
            EXPECT_FALSE(outcome.error.code.isEmpty()) << outcome.error.message.toStdString();
        }

        const AccountSnapshot stored = read();
        // The generation never decreases from one attempt to the next.
        EXPECT_GE(stored.generation, generation);
        generation = stored.generation;
        // The keyring holds no installation key the database does not name.
        for (const QString &key : installationKeys())
            EXPECT_EQ(key, stored.signer);
        // Every abandoned authorization (or installation) is revoked or waits in the outbox.
        const QString currentHandle =
            stored.state.value(QStringLiteral("pendingLogin")).toObject().value(QStringLiteral("handle")).toString();
        const QString currentInstallation = stored.state.value(QStringLiteral("installation_id")).toString();
        const std::vector<std::string> delivered = fake.loggedOutCredentials();
        const QSet<QString> waiting = outboxCredentials(stored);
        std::map<std::string, int> perOperation;
        // The fake's authorizations are never cleared in this test, so each check covers every
        // authorization opened in every attempt so far.
        for (const json &opened : fake.authorizations()) {
            ++perOperation[opened["operationId"].get<std::string>()];
            // A registered authorization is revoked through its installation's credential, an
            // unregistered one through its own.
            const bool registered = opened.contains("installationId");
            // The current installation and the pending login still in use are not abandoned, so
            // they are skipped.
            if (registered && q(opened["installationId"].get<std::string>()) == currentInstallation)
                continue;
            if (!registered && q(opened["handle"].get<std::string>()) == currentHandle)
                continue;
            const std::string credential =
                registered ? opened["installationLogoutCredential"].get<std::string>() : opened["logoutCredential"].get<std::string>();
            EXPECT_TRUE(std::find(delivered.begin(), delivered.end(), credential) != delivered.end()
                || waiting.contains(q(credential)))
                << "authorization " << opened["handle"];
        }
        // No pending login opened more than one authorization.
        for (const auto &[operation, count] : perOperation)
            EXPECT_EQ(count, 1) << operation;

        // A signed-in account is invalidated for the next attempt.
        if (outcome.ok) {
            AccountStore store(config);
            QString message;
            // Bumping from the stored generation signs the account out, so the next attempt starts
            // a new sign-in.
            EXPECT_TRUE(store.bumpGeneration(message, stored.generation));
        }
    }
}

} // namespace file_signin_test
