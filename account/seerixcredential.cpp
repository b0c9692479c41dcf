// The Seerix credential: obtained after sign-in and renewed when due by the account menu's step
// (setUpSeerix), or renewed when zentrel-seerix asks through the loopback route. The credential
// request is prepared in the state (its operation id, the failure count and the retry time) and
// committed before it is sent; the credential and its chain bootstrap are committed with the state
// in one guarded transaction that makes or updates the Seerix context.

#include "account/accountclient.h"

#include "account/accountclock.h"
#include "account/accountlock.h"
#include "account/accountstore.h"
#include "account/keymaterial.h"
#include "account/operationerror.h"
#include "account/secretstore.h"
#include "account/seerixstorage.h"
#include "account/servicerequest.h"

#include <QUrl>

namespace ztaccount {

namespace {

const QString kPendingSeerix = QStringLiteral("pendingSeerix");
const QString kSeerixRetryAt = QStringLiteral("seerixRetryAt");
const QString kSeerixFailures = QStringLiteral("seerixFailures");

// A missing or non-numeric value counts as 0. The value is clamped to ±(2^53 − 1), the range in
// which doubles hold every integer exactly, so the cast to qint64 stays in range.
qint64 seerixStateNumber(const QJsonObject &state, const QString &key)
{
    return qint64(qBound(-9007199254740991.0, state.value(key).toDouble(0), 9007199254740991.0));
}

} // namespace

bool AccountClient::setUpSeerix(OperationError &error)
{
    // Empty installation, generation and revision mark the account menu's call, not a loopback
    // request.
    return renewSeerixCredential(QString(), QString(), QString(), false, error);
}

bool AccountClient::renewSeerixCredential(const QString &installation, const QString &generation,
    const QString &credentialRevision, bool force, OperationError &error)
{
    // With no Seerix endpoint configured there is nothing to renew, and that counts as success.
    if (m_config.seerixEndpoint.isEmpty())
        return true;
    AccountStore store(m_config);
    QString message;
    if (!store.open(message)) {
        setOperationError(error, QStringLiteral("secret_store_unavailable"), message);
        return false;
    }
    const std::unique_ptr<AccountLock> lock = makeAccountLock(m_config, kLoginLockFile);
    if (!tryAcquireAccountLock(*lock, error)) {
        error.httpStatus = 409;
        return false;
    }
    AccountSnapshot snapshot;
    if (!checkSecretStore(store, snapshot, error))
        return false;
    QJsonObject &state = snapshot.state;
    const bool current = stateMatchesGeneration(snapshot);
    const QString id = stateString(snapshot, QStringLiteral("installation_id"));
    const bool bridge = !generation.isEmpty();
    // A loopback request names the installation and generation it was made for. If the signed-in
    // account no longer matches them, it gets a 409 and no credential.
    if (bridge && (generation != QString::number(snapshot.generation) || installation != id || !current)) {
        setOperationError(error, QStringLiteral("stale_context"), QStringLiteral("The signed-in account has changed."));
        error.httpStatus = 409;
        return false;
    }
    // Nothing is done when the state is not current, no installation is known, or set-up was
    // already marked lost.
    if (!current || id.isEmpty() || state.value(QStringLiteral("seerixSetupLost")).toBool())
        return true;

    const qint64 now = nowSeconds();
    if (bridge) {
        SeerixContext context;
        if (!loadSeerixContext(m_config, *m_secrets, context, message)) {
            setOperationError(error, QStringLiteral("storage_error"), QStringLiteral("Zentrel Seerix credentials are unavailable."));
            return false;
        }
        // A revision that differs from the stored credential's means it was already renewed since
        // the caller looked, so this request does nothing.
        if (QString::number(seerixStateNumber(context.state, QStringLiteral("credentialRevision"))) != credentialRevision)
            return true;
        // Unless forced, a credential that stays valid for more than 300 more seconds is left
        // alone.
        if (!force && context.state.value(QStringLiteral("expiresAt")).toDouble() > double(now + 300))
            return true;
    }
    const qint64 retryAt = seerixStateNumber(state, kSeerixRetryAt);
    // The menu step quietly waits out the back-off. The loopback caller gets a 429 with the
    // remaining seconds, capped at the int32 maximum.
    if (now < retryAt) {
        if (!bridge)
            return true;
        setOperationError(error, QStringLiteral("renewal_deferred"), QStringLiteral("Zentrel Seerix will retry shortly."));
        error.httpStatus = 429;
        error.retryAfterSeconds = qint32(qMin<qint64>(retryAt - now, 0x7fffffff));
        return false;
    }
    if (!bridge && !force && seerixStateNumber(state, QStringLiteral("seerixDue")) > now)
        return true;

    // The attempt is committed before it is sent: a crash repeats its operation id.
    if (stateString(snapshot, kPendingSeerix).isEmpty())
        state.insert(kPendingSeerix, randomToken());
    // Each attempt raises the failure count, kept between 1 and 7, and with it the wait: 60, 120,
    // 240, 480, 960 and 1920 seconds, then 3840 capped to 3600.
    const qint64 failures = qBound<qint64>(1, seerixStateNumber(state, kSeerixFailures) + 1, 7);
    state.insert(kSeerixFailures, double(failures));
    state.insert(kSeerixRetryAt, double(now + qMin<qint64>(qint64(30) << failures, 3600)));
    if (!commitState(store, snapshot, message)) {
        setOperationError(error, QStringLiteral("storage_error"), message);
        return false;
    }
    if (!refreshAccess(store, snapshot, error))
        return false;
    const ServiceResponse response = installationProof(snapshot,
        QStringLiteral("/v1/installations/") + QString::fromLatin1(QUrl::toPercentEncoding(id))
            + QStringLiteral("/seerix-credentials"),
        QStringLiteral("POST"), QJsonObject{{QStringLiteral("operationId"), state.value(kPendingSeerix)}});
    if (!mapServiceError(response, error)) {
        if (error.code == QLatin1String("installation_revoked")) {
            store.bumpGeneration(message, snapshot.generation);
            return false;
        }
        // On 410, 403 or 409 the operation id is dropped, so the next attempt is a new operation
        // and not a repeat.
        if (error.httpStatus == 410 || error.httpStatus == 403 || error.httpStatus == 409)
            state.remove(kPendingSeerix);
        // A server retry hint can push the retry time later, but never earlier than the back-off
        // already stored.
        if (error.retryAfterSeconds >= 1)
            state.insert(kSeerixRetryAt, double(qMax(now + error.retryAfterSeconds, seerixStateNumber(state, kSeerixRetryAt))));
        if (!commitState(store, snapshot, message)) {
            setOperationError(error, QStringLiteral("stale_context"), message);
        }
        return false;
    }

    const QJsonObject &reply = response.json;
    const QJsonValue revision = reply.value(QStringLiteral("credentialRevision"));
    const QJsonObject credential = reply.value(QStringLiteral("seerix")).toObject();
    // The reply must name this installation and carry a numeric credentialRevision and a non-empty
    // credential.
    if (reply.value(QStringLiteral("installation")).toObject().value(QStringLiteral("id")) != QJsonValue(id)
        || !revision.isDouble() || credential.isEmpty()) {
        setOperationError(error, QStringLiteral("invalid_response"),
            QStringLiteral("Zentrel Seerix returned an invalid credential response."));
        return false;
    }

    QJsonObject bootstrap = reply.value(QStringLiteral("bootstrap")).toObject();
    if (bootstrap.isEmpty()) {
        // When the reply has no bootstrap, a legacy one kept in the state is used once and
        // removed.
        bootstrap = state.value(QStringLiteral("legacySeerixBootstrap")).toObject();
        state.remove(QStringLiteral("legacySeerixBootstrap"));
    }
    if (bootstrap.isEmpty()) {
        // With no bootstrap at all, renewal can only update an existing context. A false return
        // with an empty message means no usable context exists, while a message means storage
        // failed.
        SeerixContext context;
        if (!loadSeerixContext(m_config, *m_secrets, context, message)) {
            if (!message.isEmpty()) {
                setOperationError(error, QStringLiteral("storage_error"), message);
                return false;
            }
            // The context is gone and nothing can make a new one: only a new sign-in can.
            state.insert(QStringLiteral("seerixSetupLost"), true);
            state.remove(kPendingSeerix);
            if (!commitState(store, snapshot, message)) {
                setOperationError(error, QStringLiteral("storage_error"), message);
                return false;
            }
            setOperationError(error, QStringLiteral("seerix_setup_lost"),
                QStringLiteral("Sign out and sign in again in Zentrel Editor to set up Zentrel Seerix."));
            return false;
        }
    }
    // Credential members overwrite bootstrap members of the same name.
    for (auto it = credential.begin(); it != credential.end(); ++it)
        bootstrap.insert(it.key(), it.value());
    bootstrap.insert(QStringLiteral("credentialRevision"), revision);
    // The merged bootstrap travels on the snapshot, so the commit below can fold it into the
    // context in the same transaction as the state.
    snapshot.seerixBootstrap = bootstrap;
    state.insert(QStringLiteral("seerixRevision"), revision);
    const qint64 expiresAt = qint64(qBound(0.0, credential.value(QStringLiteral("expiresAt")).toDouble(0), 9007199254740991.0));
    // The next scheduled renewal is 300 seconds before expiry, but no sooner than 60 seconds from
    // now. Expiry at now+3600 gives now+3300; expiry at now+100 gives now+60.
    state.insert(QStringLiteral("seerixDue"), double(qMax(expiresAt - 300, now + 60)));
    // Success clears the pending id and the back-off, so a later failure starts again at a count
    // of 1.
    state.remove(kPendingSeerix);
    state.remove(kSeerixRetryAt);
    state.remove(kSeerixFailures);
    if (!commitState(store, snapshot, message)) {
        setOperationError(error, QStringLiteral("stale_context"), message);
        return false;
    }
    return true;
}

} // namespace ztaccount
