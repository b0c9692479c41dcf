// The browser sign-in: a new installation key, an authorization transaction at the account
// service, the system browser on the service's page, the code on the loopback callback, the token
// exchange with the issuer (PKCE S256; a public client), and the registration of the installation
// under its key. Each step is committed to the account state before the next request, so the next
// call continues where an interrupted one stopped:
//   no "pendingLogin", no "installation_id"   a pending login is made
//   "pendingLogin" without "handle"            the authorization is opened (same operation id)
//   "handle", no "pendingAuth"/"access_token"  the same page is opened again, on the same port
//   "pendingAuth"                              the token request is sent again (same request id)
//   "access_token", no "installation_id"       freshness check, then the registration
//   "installation_id"                          nothing: "already_signed_in"

#include "account/signin.h"

#include "account/accountclock.h"
#include "account/accountlock.h"
#include "account/accountlog.h"
#include "account/accounttimings.h"
#include "account/base64url.h"
#include "account/installationstate.h"
#include "account/keymaterial.h"
#include "account/operationerror.h"
#include "account/secretstore.h"
#include "account/servicerequest.h"
#include "account/strictjson.h"

#include <QDateTime>
#include <QJsonArray>
#include <QUrl>

namespace ztaccount {

namespace {

const QString kSignInPendingLogin = QStringLiteral("pendingLogin");
const QString kSignInJson = QStringLiteral("application/json");

// A value from the account state or a service reply as one path segment.
QString signInPathSegment(const QJsonValue &value)
{
    // Percent-encodes every character outside the unreserved set, so a "/" in a handle becomes %2F
    // and cannot add path segments. A non-string value gives an empty segment.
    return QString::fromLatin1(QUrl::toPercentEncoding(value.toString()));
}

bool isFilledText(const QJsonValue &value)
{
    return value.isString() && !value.toString().isEmpty();
}

// The browser stage is over once a token request waits or tokens were obtained.
bool browserStageOver(const QJsonObject &state)
{
    // A non-empty access_token string or a non-empty pendingAuth object ends the browser stage;
    // after that, no page is opened again.
    return isFilledText(state.value(QStringLiteral("access_token")))
        || !state.value(QStringLiteral("pendingAuth")).toObject().isEmpty();
}

int cancelRequestTimeoutSeconds()
{
    // Milliseconds rounded up to whole seconds: 2500 gives 3, and 3000 gives 3.
    return int((accountTimings().cancelRequestTimeoutMs + 999) / 1000);
}

void setCancelled(OperationError &error)
{
    setOperationError(error, QStringLiteral("cancelled"), QStringLiteral("Sign-in cancelled."));
}

// The failure codes after which the authorization can no longer be finished.
bool isRestartCode(const QString &code)
{
    // After any of these codes the stored login is discarded, and the user is told to start again.
    return code == QLatin1String("expired_transaction") || code == QLatin1String("recovery_expired")
        || code == QLatin1String("operation_mismatch") || code == QLatin1String("invalid_grant");
}

} // namespace

bool AccountClient::signIn(const QString &name, std::atomic<bool> &cancel, const SignInProgress &progress,
    const SignInBrowser &openBrowser, OperationError &error)
{
    // The scope counts as succeeded only when setSucceeded is reached at the end of the success
    // path.
    LogScope scope(LogArea::Login, &error, false);
    AccountStore store(m_config);
    QString message;
    if (!store.open(message)) {
        setOperationError(error, QStringLiteral("storage_error"), message);
        return false;
    }
    // The login lock keeps a second sign-in off the same account while this one runs. Failing to
    // take it ends the call with the error the lock helper filled in.
    const std::unique_ptr<AccountLock> lock = makeAccountLock(m_config, kLoginLockFile);
    if (!tryAcquireAccountLock(*lock, error))
        return false;
    if (cancel.load()) {
        setCancelled(error);
        return false;
    }
    // Missing callbacks end the call before any state is touched, reported as a storage error.
    if (!progress || !openBrowser) {
        setOperationError(error, QStringLiteral("storage_error"),
            QStringLiteral("We couldn\u2019t finish signing you in. Choose Sign In to try again."));
        return false;
    }

    AccountSnapshot snapshot;
    // resetAccount and ensureVault both need the keyring. Either failing reports the keyring as
    // unavailable, with the store's message when it gave one.
    if (!m_secrets || !store.resetAccount(snapshot, *m_secrets, message)
        || !store.ensureVault(snapshot, *m_secrets, message)) {
        setOperationError(error, QStringLiteral("secret_store_unavailable"),
            message.isEmpty() ? secretStoreUnavailableMessage() : message);
        return false;
    }

    // A state of an older account identity is forgotten first.
    if (!snapshot.state.isEmpty() && !stateMatchesGeneration(snapshot)) {
        if (!discardSignIn(store, snapshot, false, message)) {
            setOperationError(error, QStringLiteral("storage_error"), message);
            return false;
        }
    }
    // A finished registration is never replaced here; the user has to sign out first.
    if (isFilledText(snapshot.state.value(QStringLiteral("installation_id")))) {
        setOperationError(error, QStringLiteral("already_signed_in"), QStringLiteral("Sign out before switching accounts."));
        return false;
    }

    // A stored pending login is checked first. A stale one is discarded without delivering the
    // logout outbox, so the test below finds none and creates a fresh login.
    const QJsonObject stored = snapshot.state.value(kSignInPendingLogin).toObject();
    if (!stored.isEmpty()) {
        bool stale = false;
        if (!checkPendingLogin(snapshot, stored, stale, error))
            return false;
        if (stale && !discardSignIn(store, snapshot, false, message)) {
            setOperationError(error, QStringLiteral("storage_error"), message);
            return false;
        }
    }
    // Read again, because a discard may have removed the pending login.
    if (snapshot.state.value(kSignInPendingLogin).toObject().isEmpty()
        && !createPendingLogin(store, snapshot, name, error))
        return false;

    SignInAttempt attempt(*this, store, snapshot, cancel, progress, openBrowser);
    // The attempt works on its own copy of the pending login, which later steps update under the
    // callback mutex.
    attempt.pendingLogin = snapshot.state.value(kSignInPendingLogin).toObject();
    const bool ok = beginBrowserSignIn(attempt, error);
    // Read once, so every branch below agrees on whether the attempt was cancelled.
    const bool cancelled = cancel.load();

    if (ok && !cancelled)
        completeLogin(store, snapshot);
    const QJsonValue handle = attempt.pendingLogin.value(QStringLiteral("handle"));
    // A cancelled attempt whose authorization was opened asks the service to cancel it, using the
    // logout credential and operation id. The reply is ignored, and the wait is bounded by the
    // cancel timeout.
    if (cancelled && isFilledText(handle)) {
        const QJsonObject body{{QStringLiteral("credential"), attempt.pendingLogin.value(QStringLiteral("logoutCredential"))},
            {QStringLiteral("operationId"), attempt.pendingLogin.value(QStringLiteral("operationId"))}};
        sendServiceRequest(m_config.serviceUrl(
                               QStringLiteral("/v1/authorizations/") + signInPathSegment(handle) + QStringLiteral("/cancel")),
            QStringLiteral("POST"), compactJson(body), QString(), QString(), kSignInJson, cancelRequestTimeoutSeconds());
    }
    // A restart code before registration discards the login and delivers the outbox, then extends
    // the message. For example, "X" becomes "X. Start a new sign-in attempt."
    if (!ok && !cancelled && !isFilledText(snapshot.state.value(QStringLiteral("installation_id")))
        && isRestartCode(error.code)) {
        QString ignored;
        discardSignIn(store, snapshot, true, ignored);
        error.message += QStringLiteral(". Start a new sign-in attempt.");
    }
    // The callback server is torn down after the cancel request and the discard, so the port stays
    // held until both are done.
    attempt.server.teardown();

    if (cancelled) {
        // The user interface may have moved the generation on: what is stored now is forgotten.
        AccountSnapshot current;
        QString ignored;
        // If the re-read fails, the stored state stays as it is, and the call still reports
        // cancellation.
        if (store.readSnapshot(current, *m_secrets, ignored))
            discardSignIn(store, current, true, ignored);
        setCancelled(error);
        return false;
    }
    if (ok) {
        scope.setSucceeded();
        return true;
    }
    // A failure that set no code is a storage failure. It carries the message a commit left in
    // storageMessage, else the generic retry sentence.
    if (error.code.isEmpty()) {
        setOperationError(error, QStringLiteral("storage_error"),
            !attempt.storageMessage.isEmpty()
                ? attempt.storageMessage
                : QStringLiteral("We couldn\u2019t finish signing you in. Choose Sign In to try again."));
    }
    return false;
}

bool AccountClient::discardSignIn(AccountStore &store, AccountSnapshot &snapshot, bool deliver, QString &error)
{
    // The key name is saved before forgetLocalSignIn clears it, and the key leaves the keyring
    // only after the commit succeeds. A failed commit therefore leaves the stored state naming a
    // key that still exists.
    const QString signer = snapshot.signer;
    forgetLocalSignIn(snapshot);
    snapshot.signer.clear();
    if (!commitState(store, snapshot, error))
        return false;
    QString ignored;
    // A failed keyring removal is ignored; the sign-in is already forgotten in storage.
    if (!signer.isEmpty() && m_secrets)
        m_secrets->remove(signer, ignored);
    if (deliver)
        deliverLogoutOutbox(store, snapshot);
    return true;
}

bool AccountClient::checkPendingLogin(const AccountSnapshot &snapshot, const QJsonObject &login, bool &stale,
    OperationError &error)
{
    // stale starts true, so each early true return means "discard". Only the last path clears it.
    // false means the keyring could not be read, and nothing is discarded.
    stale = true;
    const QJsonValue created = login.value(QStringLiteral("createdAt"));
    // createdAt must be a number no older than 86400 seconds. A login created at now-90000 is
    // stale; one created at now-3600 passes this check.
    if (!created.isDouble() || created.toDouble() < double(nowSeconds() - 86400))
        return true;
    // The expiry and transaction checks apply only while the browser stage is still ahead.
    if (!browserStageOver(snapshot.state)) {
        const QDateTime expiry = QDateTime::fromString(
            login.value(QStringLiteral("authFlow")).toObject().value(QStringLiteral("expiresAt")).toString(),
            Qt::ISODateWithMs);
        // A missing or unparsable expiresAt does not make the login stale.
        if (expiry.isValid() && wallClockMs() >= expiry.toMSecsSinceEpoch())
            return true;
        // A stored transaction is used again as it stands (its page opened without a new request):
        // it must pass the checks a fresh authorization reply passes.
        if (login.contains(QStringLiteral("handle")) && !isTrustedTransaction(login))
            return true;
    }
    if (snapshot.signer.isEmpty())
        return true;
    QByteArray key;
    QString message;
    bool notFound = false;
    // A key the keyring does not have makes the login stale. Any other read failure is an error,
    // and no discard follows.
    if (!m_secrets || !m_secrets->read(snapshot.signer, key, message, &notFound)) {
        if (m_secrets && notFound)
            return true;
        setOperationError(error, QStringLiteral("secret_store_unavailable"),
            message.isEmpty() ? secretStoreUnavailableMessage() : message);
        return false;
    }
    const QJsonValue jkt = snapshot.state.value(QStringLiteral("jkt"));
    // The stored key must be 32 bytes, and its public thumbprint must equal the stored jkt;
    // otherwise the login belongs to another key.
    if (key.size() != 32 || !isFilledText(jkt) || jwkThumbprint(ed25519PublicJwk(key)) != jkt.toString())
        return true;
    stale = false;
    return true;
}

bool AccountClient::createPendingLogin(AccountStore &store, AccountSnapshot &snapshot, const QString &name,
    OperationError &error)
{
    // The name is trimmed and then cut to 120 UTF-8 bytes. A name of only spaces is empty after
    // trimming and is refused.
    const QString cleaned = truncateUtf8(name.trimmed(), 120);
    if (cleaned.isEmpty()) {
        setOperationError(error, QStringLiteral("invalid_label"),
            QStringLiteral("Installation name must contain 1\u2013120 UTF-8 bytes."));
        return false;
    }
    // Any code point in category Cc, such as a tab or a newline, rejects the name.
    for (const uint codePoint : cleaned.toUcs4()) {
        if (QChar::category(codePoint) == QChar::Other_Control) {
            setOperationError(error, QStringLiteral("invalid_label"),
                QStringLiteral("Installation name contains control characters."));
            return false;
        }
    }

    // An empty token or a key of the wrong size means random generation failed. This is reported
    // as the keyring being unavailable, before anything is written.
    const QString suffix = randomToken();
    const QByteArray key = randomBytes(32);
    // Four separate tokens: the operation id, the state, the nonce and the PKCE verifier.
    const QStringList tokens{randomToken(), randomToken(), randomToken(), randomToken()};
    const QJsonObject publicKey = ed25519PublicJwk(key);
    if (suffix.isEmpty() || key.size() != 32 || tokens.contains(QString()) || publicKey.isEmpty()) {
        setOperationError(error, QStringLiteral("secret_store_unavailable"), secretStoreUnavailableMessage());
        return false;
    }
    const QString signer = QStringLiteral("installation-") + suffix;
    QString message;
    // The key goes into the keyring before the state names it, so a committed state never refers
    // to a key that was never written.
    if (!m_secrets || !m_secrets->write(signer, key, message)) {
        setOperationError(error, QStringLiteral("secret_store_unavailable"),
            message.isEmpty() ? secretStoreUnavailableMessage() : message);
        return false;
    }

    // Kept so that a failed commit restores the snapshot exactly.
    const AccountSnapshot before = snapshot;
    snapshot.signer = signer;
    snapshot.state.insert(QStringLiteral("jkt"), jwkThumbprint(publicKey));
    snapshot.state.insert(QStringLiteral("generation"), QString::number(snapshot.generation));
    snapshot.state.insert(kSignInPendingLogin,
        QJsonObject{{QStringLiteral("operationId"), tokens.at(0)}, {QStringLiteral("state"), tokens.at(1)},
            {QStringLiteral("nonce"), tokens.at(2)}, {QStringLiteral("verifier"), tokens.at(3)},
            {QStringLiteral("name"), cleaned}, {QStringLiteral("publicKey"), publicKey},
            {QStringLiteral("createdAt"), double(nowSeconds())}});
    if (!commitState(store, snapshot, message)) {
        // The database never named the new key: it leaves the keyring again.
        snapshot = before;
        QString ignored;
        m_secrets->remove(signer, ignored);
        setOperationError(error, QStringLiteral("storage_error"), message);
        return false;
    }
    return true;
}

bool AccountClient::isTrustedTransaction(const QJsonObject &login) const
{
    const QJsonObject flow = login.value(QStringLiteral("authFlow")).toObject();
    // resultUrl must share the issuer's origin and browserUrl the hub's; sameOrigin also refuses
    // either one when it carries user information or a fragment. flowId, handle and
    // logoutCredential must be non-empty strings.
    return sameOrigin(flow.value(QStringLiteral("resultUrl")).toString(), m_config.authIssuer)
        && isFilledText(flow.value(QStringLiteral("flowId")))
        && sameOrigin(login.value(QStringLiteral("browserUrl")).toString(), m_config.hubUrl)
        && isFilledText(login.value(QStringLiteral("handle")))
        && isFilledText(login.value(QStringLiteral("logoutCredential")));
}

bool AccountClient::beginBrowserSignIn(SignInAttempt &attempt, OperationError &error)
{
    if (attempt.cancel.load())
        return false;
    QJsonObject &state = attempt.snapshot.state;
    // Skipped entirely once the token request is stored or tokens exist, so a resumed call goes
    // straight to the exchange.
    if (!browserStageOver(state)) {
        int port = 0;
        // A stored redirect port is bound again, so a reopened page still redirects to the address
        // it was opened with; with no stored port, 0 is passed.
        const QUrl stored(attempt.pendingLogin.value(QStringLiteral("redirectUri")).toString());
        if (stored.isValid() && stored.port() > 0)
            port = stored.port();
        if (!attempt.server.bind(port, error))
            return false;
        {
            std::lock_guard<std::mutex> lock(attempt.callback.mutex);
            attempt.pendingLogin.insert(QStringLiteral("redirectUri"), attempt.server.redirectUri());
        }
        // The redirect URI is committed before the authorization is opened. The service is
        // therefore only ever told a port that a resumed call will bind again.
        state.insert(kSignInPendingLogin, attempt.pendingLogin);
        if (!commitState(attempt.store, attempt.snapshot, attempt.storageMessage))
            return false;

        // The authorization is opened only once. A resumed call that already has a handle reopens
        // the stored page without a new request.
        if (!attempt.pendingLogin.contains(QStringLiteral("handle")) && !openAuthorization(attempt, error))
            return false;

        if (attempt.cancel.load())
            return false;
        attempt.progress(QStringLiteral("Waiting for browser sign-in\u2026"));
        logEvent(LogArea::Browser, LogPhase::Started, LogReason::None);
        // The server starts before the browser is sent to the page, so it is already listening
        // when the redirect arrives.
        attempt.server.start();
        attempt.openBrowser(attempt.pendingLogin.value(QStringLiteral("browserUrl")).toString());

        QString code;
        if (!attempt.server.waitForCode(code, error))
            return false;
        // The whole token request is stored with a new request_id before it is sent. A resumed
        // call resends the same request, id included.
        state.insert(QStringLiteral("pendingAuth"),
            QJsonObject{{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                {QStringLiteral("client_id"), QLatin1String(kEditorClientId)},
                {QStringLiteral("redirect_uri"), attempt.pendingLogin.value(QStringLiteral("redirectUri"))},
                {QStringLiteral("code"), code},
                {QStringLiteral("code_verifier"), attempt.pendingLogin.value(QStringLiteral("verifier"))},
                {QStringLiteral("request_id"), randomToken()}});
        if (!commitState(attempt.store, attempt.snapshot, attempt.storageMessage)) {
            // Removed from memory on a failed commit, so the snapshot matches storage.
            state.remove(QStringLiteral("pendingAuth"));
            return false;
        }
    }

    attempt.progress(QStringLiteral("Signing in\u2026"));
    // The token exchange, then the freshness check, then registration; a cancel is checked between
    // steps.
    if (attempt.cancel.load() || !exchangeTokens(attempt.store, attempt.snapshot, error))
        return false;
    attempt.progress(QStringLiteral("Registering this installation\u2026"));
    if (attempt.cancel.load() || !refreshAccess(attempt.store, attempt.snapshot, error))
        return false;
    return registerInstallation(attempt, error);
}

bool AccountClient::openAuthorization(SignInAttempt &attempt, OperationError &error)
{
    const QJsonObject &login = attempt.pendingLogin;
    // The PKCE S256 challenge: base64url of the SHA-256 of the stored verifier.
    const QByteArray verifier = login.value(QStringLiteral("verifier")).toString().toLatin1();
    const QJsonObject body{{QStringLiteral("originId"), QLatin1String(kEditorClientId)},
        {QStringLiteral("operationId"), login.value(QStringLiteral("operationId"))},
        {QStringLiteral("state"), login.value(QStringLiteral("state"))},
        {QStringLiteral("nonce"), login.value(QStringLiteral("nonce"))},
        {QStringLiteral("codeChallenge"), base64UrlEncode(sha256(verifier))},
        {QStringLiteral("redirectUri"), login.value(QStringLiteral("redirectUri"))},
        {QStringLiteral("publicKey"), login.value(QStringLiteral("publicKey"))},
        {QStringLiteral("name"), login.value(QStringLiteral("name"))}};
    const ServiceResponse response = sendServiceRequest(m_config.serviceUrl(QStringLiteral("/v1/authorizations")),
        QStringLiteral("POST"), compactJson(body), QString(), QString(), kSignInJson, accountRequestTimeoutSeconds());
    if (!mapServiceError(response, error))
        return false;

    // The four reply members are copied over the stored login; any member missing from the reply
    // makes the trust check below fail.
    QJsonObject opened = login;
    for (const char *member : {"handle", "browserUrl", "logoutCredential", "authFlow"})
        opened.insert(QLatin1String(member), response.json.value(QLatin1String(member)));
    if (!isTrustedTransaction(opened)) {
        setOperationError(error, QStringLiteral("invalid_response"),
            QStringLiteral("Hub returned an invalid authorization transaction."));
        return false;
    }
    {
        // The attempt's copy is replaced under the callback mutex.
        std::lock_guard<std::mutex> lock(attempt.callback.mutex);
        attempt.pendingLogin = opened;
    }
    attempt.snapshot.state.insert(kSignInPendingLogin, opened);
    if (commitState(attempt.store, attempt.snapshot, attempt.storageMessage))
        return true;

    // The authorization is open at the service but not stored here: its revocation is queued instead.
    AccountSnapshot current;
    QString ignored;
    // The stored state is re-read, and a revocation entry with a new request id, zero attempts and
    // no delay is appended to its logout outbox. The commit's outcome is ignored, and the call
    // fails either way.
    if (m_secrets && attempt.store.readSnapshot(current, *m_secrets, ignored)) {
        QJsonArray outbox = current.state.value(QStringLiteral("logoutOutbox")).toArray();
        outbox.append(QJsonObject{{QStringLiteral("operation"), QLatin1String(kRevokeInstallation)},
            {QStringLiteral("requestId"), randomToken()},
            {QStringLiteral("credential"), opened.value(QStringLiteral("logoutCredential"))},
            {QStringLiteral("createdAt"), double(nowSeconds())}, {QStringLiteral("attempts"), 0},
            {QStringLiteral("nextAttempt"), 0}});
        current.state.insert(QStringLiteral("logoutOutbox"), outbox);
        commitState(attempt.store, current, ignored);
    }
    return false;
}

bool AccountClient::registerInstallation(SignInAttempt &attempt, OperationError &error)
{
    AccountSnapshot &snapshot = attempt.snapshot;
    const QJsonObject login = snapshot.state.value(kSignInPendingLogin).toObject();
    const QJsonValue handle = login.value(QStringLiteral("handle"));
    logEvent(LogArea::Registration, LogPhase::Started, LogReason::None);
    // Sent with the installation proof, naming the authorization by its encoded handle and echoing
    // its state and operation id.
    const ServiceResponse response = installationProof(snapshot,
        QStringLiteral("/v1/authorizations/") + signInPathSegment(handle) + QStringLiteral("/complete"),
        QStringLiteral("POST"),
        QJsonObject{{QStringLiteral("state"), login.value(QStringLiteral("state"))},
            {QStringLiteral("operationId"), login.value(QStringLiteral("operationId"))}});
    if (!mapServiceError(response, error)) {
        // On installation_limit the sign-in is discarded, with outbox delivery; the error is still
        // returned to the caller.
        if (error.code == QLatin1String("installation_limit")) {
            // No room for this computer: signed out, the authorization's revocation queued.
            QString ignored;
            discardSignIn(attempt.store, snapshot, true, ignored);
        }
        return false;
    }

    const QJsonObject installation = response.json.value(QStringLiteral("installation")).toObject();
    const QJsonValue id = installation.value(QStringLiteral("id"));
    const QJsonValue jkt = snapshot.state.value(QStringLiteral("jkt"));
    // The service must return an installation id and bind it to this key's thumbprint; otherwise
    // nothing is stored.
    if (!isFilledText(id) || !isFilledText(jkt) || installation.value(QStringLiteral("keyThumbprint")) != jkt) {
        setOperationError(error, QStringLiteral("invalid_response"),
            QStringLiteral("Hub installation binding does not match this key."));
        return false;
    }

    // A copy of the whole state, restored when the commit fails.
    const QJsonObject before = snapshot.state;
    QJsonObject &state = snapshot.state;
    state.insert(QStringLiteral("installation_id"), id);
    const QJsonValue seerix = response.json.value(QStringLiteral("seerix"));
    // The reply's bootstrap member is kept under its own key, only when it is an object.
    if (seerix.isObject())
        state.insert(QStringLiteral("legacySeerixBootstrap"), seerix);
    logEvent(LogArea::Registration, LogPhase::Succeeded, LogReason::None);
    applyInstallationRecord(snapshot, response.json);
    state.insert(QStringLiteral("logoutCredential"), response.json.value(QStringLiteral("logoutCredential")));
    // The login outcome is the authorization flow plus the handle and operation id.
    QJsonObject outcome = login.value(QStringLiteral("authFlow")).toObject();
    outcome.insert(QStringLiteral("handle"), handle);
    outcome.insert(QStringLiteral("operationId"), login.value(QStringLiteral("operationId")));
    state.insert(QStringLiteral("loginOutcome"), outcome);
    // Removing the pending login, together with the stored installation_id, marks the sign-in as
    // finished for later calls.
    state.remove(kSignInPendingLogin);
    QString message;
    if (!commitState(attempt.store, snapshot, message)) {
        snapshot.state = before;
        setOperationError(error, QStringLiteral("stale_context"), message);
        return false;
    }
    // A cancel raised during the commit still answers false; signIn then discards what was stored.
    return !attempt.cancel.load();
}

} // namespace ztaccount
