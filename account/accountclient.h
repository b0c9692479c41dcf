#pragma once

// The object of one account command: a copy of the configuration and the keyring the command's
// caller owns. Made for each command (sign-in, refresh, profile, ...) and thrown away afterwards;
// nothing survives in it between commands. One thread: an account worker thread or a loopback
// request thread, never the GUI thread.
//
// The token operations keep the identity issuer's OAuth 2.0 / OpenID Connect tokens. The editor is
// a public client ("zentrel-editor", no secret); nothing the issuer's discovery document says is
// trusted unless its issuer is the configured one and the endpoints share its origin. Each network
// step is committed to the account state before it is sent, so a request interrupted by a crash is
// sent again, with the same "request_id", by the next call.

#include "account/accountconfig.h"
#include "account/servicerequest.h"

#include <QByteArray>
#include <QJsonObject>

#include <atomic>
#include <functional>
#include <memory>

namespace ztaccount {

class AccountLock;
class AccountStore;
class SecretStore;
struct AccountSnapshot;
struct AuthCallbackAnswer;
struct AuthCallbackState;
struct OperationError;
struct SignInAttempt;

// What the browser sign-in hands its caller: a status text to show, and the sign-in page to open in
// the system browser.
using SignInProgress = std::function<void(const QString &text)>;
using SignInBrowser = std::function<void(const QString &url)>;

inline constexpr const char *kEditorClientId = "zentrel-editor";

// True when the state's "generation" text is the snapshot's generation in decimal; a state without
// one never matches.
bool stateMatchesGeneration(const AccountSnapshot &snapshot);

// The state's member `key` when it is a string, else empty.
QString stateString(const AccountSnapshot &snapshot, const QString &key);

// The status object of AccountClient::status as compact JSON, its members in the order the status
// lists them (signedIn, generation, revision, signInPending, signingIn, serverLogoutPending, name,
// installationName, nameRevision, accountFollowupDue).
QByteArray statusJson(const QJsonObject &status);

// The time-out of every request of the sign-in, the tokens, the profile and the installation, in
// whole seconds (AccountTimings' requestTimeoutMs, 15 s).
int accountRequestTimeoutSeconds();

// An "application/x-www-form-urlencoded" body of the object's members in ascending key order, texts
// as they are and other values as empty texts; every byte but A-Z, a-z, 0-9, "-", ".", "_" and "~"
// is percent-encoded, so a "+" goes as "%2B" and a "%" as "%25".
QByteArray formEncode(const QJsonObject &fields);

class AccountClient
{
public:
    // `secrets` is not owned; it must live as long as the client.
    AccountClient(const AccountConfig &config, SecretStore *secrets);

    const AccountConfig &config() const { return m_config; }
    SecretStore *secrets() const { return m_secrets; }

    // Reads the snapshot with the client's keyring; on failure code "secret_store_unavailable" with
    // the reader's message.
    bool checkSecretStore(AccountStore &store, AccountSnapshot &snapshot, OperationError &error);

    // Sends the stored "pendingAuth" token request (true at once without one), checks the reply's
    // tokens against the issuer's key set and commits them. A failure keeps "pendingAuth".
    bool exchangeTokens(AccountStore &store, AccountSnapshot &snapshot, OperationError &error);
    // True when the access token is fresh on return: more than 60 s left, or refreshed (an earlier
    // pending token request is finished first).
    bool refreshAccess(AccountStore &store, AccountSnapshot &snapshot, OperationError &error);
    // Reads the user's profile from the issuer's userinfo endpoint and commits the display name.
    bool syncProfile(AccountStore &store, AccountSnapshot &snapshot, OperationError &error);

    // The request `method` `path` (a service route) with `body`, the bearer access token and a fresh
    // installation proof: a challenge first (the installation's, or for "/v1/authorizations/..." the
    // pending sign-in's), then the request signed with the installation key. A challenge answered
    // other than 200 is the result; a key that cannot be read or signed with gives status 0 and a
    // message.
    ServiceResponse installationProof(const AccountSnapshot &snapshot, const QString &path, const QString &method,
        const QJsonObject &body);
    // Reports the finished sign-in ("loginOutcome") until the service confirms it (204 or 410) or it
    // expires; then removes it. A lost commit is ignored.
    void completeLogin(AccountStore &store, AccountSnapshot &snapshot);
    // The periodic activity report; 401 and 403 invalidate the account's generation.
    bool reportActivity(AccountStore &store, AccountSnapshot &snapshot, OperationError &error);
    // Delivers the due revocations of "logoutOutbox", backing off those that fail. A lost commit is
    // ignored.
    void deliverLogoutOutbox(AccountStore &store, AccountSnapshot &snapshot);
    // The check-in's bookkeeping: the next check-in about a day ahead, or the back-off after a
    // failure. Does nothing for a lost commit, a revoked installation or a 401.
    bool recordSyncOutcome(AccountStore &store, AccountSnapshot &snapshot, bool success, OperationError &error);
    // A failed refresh or profile sync: the failure's back-off, also as "profileNextAttempt".
    void deferProfileSync(AccountStore &store, AccountSnapshot &snapshot, OperationError &error);

    // The browser sign-in of the "login" command: binds this computer, as a new installation with a
    // key of its own, to the account the user signs in to in the system browser. Takes the account
    // lock for its whole length. Every step is committed before the next request, so a call after an
    // interruption (a failure, a crash) goes on where the stored state stopped: a pending sign-in is
    // resumed (its stored name used, `name` ignored) unless it is older than a day, its browser stage
    // expired or its key is gone, and then it is discarded with its revocation queued. `cancel` is
    // the caller's flag, read before each network stage and by the callback server. True when the
    // installation is registered and committed.
    bool signIn(const QString &name, std::atomic<bool> &cancel, const SignInProgress &progress,
        const SignInBrowser &openBrowser, OperationError &error);
    // The transaction of a sign-in whose pending login `attempt` holds (signin.h): the authorization
    // opened at the service, the browser's callback, the token exchange and the registration of the
    // installation. True only when the installation is registered, committed and not cancelled.
    bool beginBrowserSignIn(SignInAttempt &attempt, OperationError &error);

    // Signs this computer out: the account invalidated first (before the lock, so that a commit of
    // another process in flight is refused), then the state forgotten with its revocation queued,
    // the installation key removed, the outbox delivered and the Seerix keys drained.
    bool signOut(OperationError &error);
    // The start-up step (`startup`) or the periodic one: a state of an older generation forgotten,
    // the outbox delivered, then, unless backing off or not yet due (the periodic step only), a
    // due follow-up counted down, the token refresh, the profile, the login outcome and the
    // activity report. A 401 or a refused grant invalidates the account; other failures back off.
    bool tick(bool startup, OperationError &error);
    // Renames this installation at the account service; `generation` is the one the caller read.
    bool rename(const QString &name, const QString &generation, qint64 nameRevision, OperationError &error);
    // Arms ten follow-up check-ins 50 to 70 s apart, unless armed already.
    bool scheduleFollowup(const QString &generation, OperationError &error);
    // The Seerix credential. Asked by zentrel-seerix (a `generation` given, with the installation and
    // credential revision of the bridge's context): renewed when that revision is still the stored
    // one and it expires within 300 s or `force` is set. From the account's own step (all empty):
    // obtained or renewed when due. A failed attempt keeps its operation id unless the service
    // refused it for good (403, 409, 410) and backs off 60 s doubling to an hour; a revoked
    // installation invalidates the account. True when the stored credential is good or nothing
    // was to be done; failures carry the HTTP status the renewal route answers with.
    bool renewSeerixCredential(const QString &installation, const QString &generation,
        const QString &credentialRevision, bool force, OperationError &error);
    bool setUpSeerix(OperationError &error);
    // The account as the menu and the status route show it (statusJson for its text); no lock.
    bool status(QJsonObject &out, OperationError &error);

    // The sign-in callback on the callback server's request thread (authcallback.h): checks the
    // query (the raw text after "?") against the pending sign-in, stores an accepted code or error,
    // and holds the browser until the sign-in has its outcome (or is cancelled, or the hold ran
    // out); then the redirect to the result page. A refused callback gets 400 at once.
    AuthCallbackAnswer handleAuthCallback(AuthCallbackState &state, const QByteArray &query);

private:
    // Opens the store when it is not yet and commits the snapshot with the client's keyring.
    bool commitState(AccountStore &store, AccountSnapshot &snapshot, QString &error);
    // Forgets the local sign-in, commits that, then removes the signer's key from the keyring;
    // a failed commit is reported with failureCode and leaves the key in place.
    bool commitForgottenSignIn(AccountStore &store, AccountSnapshot &snapshot, const QString &failureCode,
                               OperationError &error);
    // GET of the discovery document; false with the mapped error.
    bool fetchDiscovery(QJsonObject &discovery, OperationError &error);
    // The discovery's issuer is the configured one and every endpoint shares its origin.
    bool trustsDiscovery(const QJsonObject &discovery, std::initializer_list<QString> endpoints) const;

    // The opening of every operation but the status: the store opened, "login.lock" taken into
    // `lock` (held while it lives) and the snapshot read.
    bool openLocked(AccountStore &store, std::unique_ptr<AccountLock> &lock, AccountSnapshot &snapshot,
        OperationError &error);

    // Sign-in steps (signin.cpp).
    bool createPendingLogin(AccountStore &store, AccountSnapshot &snapshot, const QString &name,
        OperationError &error);
    // False with the error only when the keyring could not be read; `stale` says whether the stored
    // pending login must be discarded.
    bool checkPendingLogin(const AccountSnapshot &snapshot, const QJsonObject &login, bool &stale,
        OperationError &error);
    // The stored authorization transaction is one this client may use: its result page on the
    // issuer, its sign-in page on the service, a flow id, a handle and a logout credential.
    bool isTrustedTransaction(const QJsonObject &login) const;
    bool openAuthorization(SignInAttempt &attempt, OperationError &error);
    bool registerInstallation(SignInAttempt &attempt, OperationError &error);
    // Forgets the local sign-in of `snapshot` (its revocation queued), clears the signer and commits;
    // once committed, removes the old key and, when asked, delivers the logout outbox.
    bool discardSignIn(AccountStore &store, AccountSnapshot &snapshot, bool deliver, QString &error);

    AccountConfig m_config;
    SecretStore *m_secrets = nullptr;
};

} // namespace ztaccount
