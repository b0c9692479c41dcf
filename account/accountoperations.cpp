// The operations of a signed-in account: sign-out, the start-up and periodic step with its
// follow-up check-ins, the rename of this installation, and the status read. Every operation but
// the status takes "login.lock" for its length (tried once, never waited for) and commits only
// under the generation and revision it read.

#include "account/accountclient.h"

#include "account/accountclock.h"
#include "account/accountlock.h"
#include "account/accountlog.h"
#include "account/accountstore.h"
#include "account/installationstate.h"
#include "account/operationerror.h"
#include "account/secretstore.h"
#include "account/seerixstorage.h"
#include "account/servicerequest.h"
#include "account/strictjson.h"

#include <QJsonArray>
#include <QUrl>

namespace ztaccount {

namespace {

const QString kFollowupAt = QStringLiteral("accountFollowupAt");
const QString kFollowupRemaining = QStringLiteral("accountFollowupRemaining");

// A stored time or count as a whole number (0 for anything that is not a number).
qint64 stateNumber(const AccountSnapshot &snapshot, const QString &key)
{
    return qint64(qBound(-9007199254740991.0, snapshot.state.value(key).toDouble(0), 9007199254740991.0));
}

// Current, with an installation id, and (when given) of the generation the caller read.
bool isCallersAccount(const AccountSnapshot &snapshot, const QString &generation)
{
    return isBoundState(snapshot) && generation == QString::number(snapshot.generation);
}

} // namespace

// Numbers, null and absent keys all come back as an empty string, so callers treat a value of the
// wrong type the same as a missing one.
QString stateString(const AccountSnapshot &snapshot, const QString &key)
{
    const QJsonValue value = snapshot.state.value(key);
    return value.isString() ? value.toString() : QString();
}

// Steps run in a fixed order: the store is opened, then login.lock is tried into the caller's
// `lock`, and only then is the snapshot read, so the snapshot reflects state seen under the lock.
// The caller's unique_ptr holds the lock until that caller returns. On failure `error` carries the
// code, and `lock` may already be set.
bool AccountClient::openLocked(AccountStore &store, std::unique_ptr<AccountLock> &lock, AccountSnapshot &snapshot,
    OperationError &error)
{
    // The lock file sits in the account directory, which opening the store makes.
    QString message;
    if (!store.open(message)) {
        setOperationError(error, QStringLiteral("secret_store_unavailable"), message);
        return false;
    }
    lock = makeAccountLock(m_config, kLoginLockFile);
    return tryAcquireAccountLock(*lock, error) && checkSecretStore(store, snapshot, error);
}

// The signer is copied before the state is cleared. Its secret is removed only after the commit
// succeeds, so a refused commit leaves the secret still named by the stored state. A failed
// removal is not reported: `message` is dropped.
bool AccountClient::commitForgottenSignIn(AccountStore &store, AccountSnapshot &snapshot, const QString &failureCode,
                                          OperationError &error)
{
    const QString signer = snapshot.signer;
    // The sign-in is forgotten only in this copy of the snapshot; nothing is stored until
    // commitState accepts the generation and revision that were read.
    forgetLocalSignIn(snapshot);
    snapshot.signer.clear();
    QString message;
    if (!commitState(store, snapshot, message)) {
        setOperationError(error, failureCode, message);
        return false;
    }
    if (!signer.isEmpty())
        m_secrets->remove(signer, message);
    return true;
}

bool AccountClient::signOut(OperationError &error)
{
    LogScope scope(LogArea::Logout, &error, false);
    AccountStore store(m_config);
    QString message;
    // Before the lock, on purpose: a commit of another process that is in flight is refused.
    if (!store.bumpGeneration(message, -1)) {
        setOperationError(error, QStringLiteral("storage_error"), message);
        return false;
    }
    std::unique_ptr<AccountLock> lock;
    AccountSnapshot snapshot;
    if (!openLocked(store, lock, snapshot, error))
        return false;
    if (!commitForgottenSignIn(store, snapshot, QStringLiteral("storage_error"), error))
        return false;
    // Queued server sign-outs are delivered only after the local sign-out is stored, so a failed
    // delivery never leaves this installation signed in.
    deliverLogoutOutbox(store, snapshot);
    drainSeerixSecretCleanup(AccountConfig(m_config), *m_secrets);
    scope.setSucceeded();
    return true;
}

bool AccountClient::tick(bool startup, OperationError &error)
{
    // A startup run writes "started" and its outcome. A periodic sync uses a quiet scope, so a
    // successful sync writes nothing and its failures are rate-limited.
    LogScope scope(startup ? LogArea::Startup : LogArea::Sync, &error, !startup);
    AccountStore store(m_config);
    AccountSnapshot snapshot;
    // The snapshot is read once without the lock only to tag the scope with the installation id;
    // openLocked reads it again under the lock.
    if (!checkSecretStore(store, snapshot, error))
        return false;
    scope.setInstallation(stateString(snapshot, QStringLiteral("installation_id")));
    std::unique_ptr<AccountLock> lock;
    if (!openLocked(store, lock, snapshot, error))
        return false;
    // With no vault there is nothing to sync. skip() answers true, so this counts as success for
    // the caller.
    if (snapshot.vault.isEmpty())
        return scope.skip(LogReason::NoAccount);

    // A state left from another generation is forgotten. If that commit is refused, the run fails
    // with "stale_context".
    if (!stateMatchesGeneration(snapshot)
        && !commitForgottenSignIn(store, snapshot, QStringLiteral("stale_context"), error))
        return false;
    deliverLogoutOutbox(store, snapshot);
    // A signed-in account that has no installation id yet has nothing to report, so the run
    // succeeds here.
    if (stateString(snapshot, QStringLiteral("installation_id")).isEmpty()) {
        scope.setSucceeded();
        return true;
    }

    const qint64 now = nowSeconds();
    const qint64 followupAt = stateNumber(snapshot, kFollowupAt);
    const qint64 nextAttempt = stateNumber(snapshot, QStringLiteral("nextAttempt"));
    const qint64 profileNextAttempt = stateNumber(snapshot, QStringLiteral("profileNextAttempt"));
    // A stored time of 0, or anything that is not a number, means no follow-up is scheduled.
    const bool followupDue = followupAt > 0 && now >= followupAt;
    const bool attemptWait = now < nextAttempt;
    // Profile backoff stops both kinds of run. For example, now = 1000 and profileNextAttempt =
    // 1200 give a skip with retry_in_s 200.
    if (now < profileNextAttempt)
        return scope.skip(LogReason::AuthBackoff, profileNextAttempt - now);
    // Only periodic runs honour the hub backoff and the sync schedule. For example, with now =
    // 1000, nextAccountSync = 1300 and no follow-up due, the run is skipped with 300. A due
    // follow-up overrides the schedule but not the backoff.
    if (!startup) {
        if (attemptWait)
            return scope.skip(LogReason::HubBackoff, nextAttempt - now);
        const qint64 nextSync = stateNumber(snapshot, QStringLiteral("nextAccountSync"));
        if (!followupDue && nextSync > now)
            return scope.skip(LogReason::NotDue, nextSync - now);
    }

    if (followupDue && !attemptWait) {
        const QJsonValue stored = snapshot.state.value(kFollowupRemaining);
        // A missing count is taken as 1, and any count is capped at 10. Below 2 the follow-up is
        // cleared; otherwise it is moved to followupTime() with one fewer. Starting from 10, this
        // gives ten due check-ins: 10→9 … 2→1, then 1 clears it. The step is committed before any
        // network call, so a failure later in the run still uses up that check-in.
        const qint64 remaining = qMin<qint64>(stored.isUndefined() ? 1 : stateNumber(snapshot, kFollowupRemaining), 10);
        if (remaining < 2) {
            snapshot.state.remove(kFollowupAt);
            snapshot.state.remove(kFollowupRemaining);
        } else {
            snapshot.state.insert(kFollowupAt, double(followupTime()));
            snapshot.state.insert(kFollowupRemaining, double(remaining - 1));
        }
        QString message;
        if (!commitState(store, snapshot, message)) {
            setOperationError(error, QStringLiteral("stale_context"), message);
            return false;
        }
    }

    QString ignored;
    if (!refreshAccess(store, snapshot, error)) {
        // Only a refusal of the credentials themselves (401, invalid_grant, invalid_client) bumps
        // the generation this run read, and the result of that bump is ignored. Any other failure
        // only defers the profile sync.
        if (error.httpStatus == 401 || error.code == QLatin1String("invalid_grant")
            || error.code == QLatin1String("invalid_client"))
            store.bumpGeneration(ignored, snapshot.generation);
        else
            deferProfileSync(store, snapshot, error);
        return false;
    }
    if (!syncProfile(store, snapshot, error)) {
        if (error.httpStatus == 401)
            store.bumpGeneration(ignored, snapshot.generation);
        else
            deferProfileSync(store, snapshot, error);
        return false;
    }
    // This is reached only at startup, because a periodic run under hub backoff already returned
    // above. The token refresh and profile sync still ran, but login completion and activity
    // reporting wait for the backoff.
    if (attemptWait)
        return scope.skip(LogReason::HubBackoff, nextAttempt - now);
    completeLogin(store, snapshot);
    if (!reportActivity(store, snapshot, error)) {
        recordSyncOutcome(store, snapshot, false, error);
        return false;
    }
    // The scope counts as succeeded only if the sync outcome was also stored.
    const bool recorded = recordSyncOutcome(store, snapshot, true, error);
    scope.setSucceeded(recorded);
    return recorded;
}

// Runs without a log scope. It needs the generation the caller read, and the name revision it
// proposes.
bool AccountClient::rename(const QString &name, const QString &generation, qint64 nameRevision,
    OperationError &error)
{
    AccountStore store(m_config);
    std::unique_ptr<AccountLock> lock;
    AccountSnapshot snapshot;
    if (!openLocked(store, lock, snapshot, error))
        return false;
    if (!isCallersAccount(snapshot, generation)) {
        setOperationError(error, QStringLiteral("stale_context"), QStringLiteral("The signed-in account has changed."));
        return false;
    }
    if (!refreshAccess(store, snapshot, error))
        return false;
    const QString id = stateString(snapshot, QStringLiteral("installation_id"));
    // The installation id is percent-encoded into the path. The name is trimmed and cut by
    // truncateUtf8 to 120 before it is sent.
    const ServiceResponse response = installationProof(snapshot,
        QStringLiteral("/v1/installations/") + QString::fromLatin1(QUrl::toPercentEncoding(id)) + QStringLiteral("/name"),
        QStringLiteral("POST"),
        QJsonObject{{QStringLiteral("name"), truncateUtf8(name.trimmed(), 120)},
            {QStringLiteral("nameRevision"), double(nameRevision)}});
    if (!mapServiceError(response, error))
        return false;
    const QJsonObject installation = response.json.value(QStringLiteral("installation")).toObject();
    const QJsonValue revision = installation.value(QStringLiteral("nameRevision"));
    // A reply that leaves out nameRevision counts as -1, so it fails against any revision from 0
    // up.
    const qint64 confirmed = revision.isUndefined() ? -1 : qint64(revision.toDouble(-1));
    // The reply must name the same installation, give a non-blank name, and confirm at least the
    // revision sent. For example, sending 4 and getting 3 back is refused; getting 5 back is
    // accepted.
    if (installation.value(QStringLiteral("id")) != QJsonValue(id)
        || installation.value(QStringLiteral("name")).toString().trimmed().isEmpty() || confirmed < nameRevision) {
        setOperationError(error, QStringLiteral("invalid_response"), QStringLiteral("Couldn\u2019t confirm the computer name."));
        return false;
    }
    // The whole reply is applied, and it is stored only if generation and revision are unchanged
    // since openLocked.
    applyInstallationRecord(snapshot, response.json);
    QString message;
    if (!commitState(store, snapshot, message)) {
        setOperationError(error, QStringLiteral("stale_context"), message);
        return false;
    }
    return true;
}

bool AccountClient::scheduleFollowup(const QString &generation, OperationError &error)
{
    LogScope scope(LogArea::Followup, &error, false);
    AccountStore store(m_config);
    std::unique_ptr<AccountLock> lock;
    AccountSnapshot snapshot;
    if (!openLocked(store, lock, snapshot, error))
        return false;
    if (!isCallersAccount(snapshot, generation)) {
        setOperationError(error, QStringLiteral("stale_context"),
            QStringLiteral("The account changed before scheduling its check-in."));
        return false;
    }
    const qint64 at = stateNumber(snapshot, kFollowupAt);
    const qint64 remaining = stateNumber(snapshot, kFollowupRemaining);
    // A follow-up that is already pending, with a count of 1 to 10, is left alone. If it is
    // overdue, the delay is negative and so is not written as retry_in_s.
    if (at > 0 && remaining >= 1 && remaining <= 10)
        return scope.skip(LogReason::NotDue, at - nowSeconds());
    snapshot.state.insert(kFollowupAt, double(followupTime()));
    // A new series starts at 10 check-ins; tick() counts it down.
    snapshot.state.insert(kFollowupRemaining, 10);
    QString message;
    if (!commitState(store, snapshot, message)) {
        setOperationError(error, QStringLiteral("stale_context"), message);
        return false;
    }
    scope.setSucceeded();
    return true;
}

// Reads without taking login.lock and changes nothing. generation and revision are given as
// decimal text, in the form rename() and scheduleFollowup() compare against.
bool AccountClient::status(QJsonObject &out, OperationError &error)
{
    AccountStore store(m_config);
    AccountSnapshot snapshot;
    if (!checkSecretStore(store, snapshot, error))
        return false;
    const QJsonObject &state = snapshot.state;
    const bool signedIn = isBoundState(snapshot);
    const bool pending = !state.value(QStringLiteral("pendingLogin")).toObject().isEmpty();
    out = QJsonObject();
    out.insert(QStringLiteral("signedIn"), signedIn);
    out.insert(QStringLiteral("generation"), QString::number(snapshot.generation));
    out.insert(QStringLiteral("revision"), QString::number(snapshot.revision));
    out.insert(QStringLiteral("signInPending"), pending);
    if (pending) {
        // Another operation holds the account lock: the sign-in is running there.
        AccountLock probe(m_config.accountDir, QLatin1String(kLoginLockFile));
        // If the lock can be taken, nobody holds it, so the pending sign-in is not running right
        // now. The probe's lock is released at once.
        const bool idle = probe.tryLock();
        probe.unlock();
        out.insert(QStringLiteral("signingIn"), !idle);
    }
    out.insert(QStringLiteral("serverLogoutPending"), !state.value(QStringLiteral("logoutOutbox")).toArray().isEmpty());
    if (signedIn) {
        const QString name = stateString(snapshot, QStringLiteral("name"));
        // A blank stored name is shown as the fixed default.
        out.insert(QStringLiteral("name"), name.trimmed().isEmpty() ? QStringLiteral("Varnek Account") : name);
        out.insert(QStringLiteral("installationName"),
            truncateUtf8(stateString(snapshot, QStringLiteral("installationName")), 120));
        out.insert(QStringLiteral("nameRevision"), double(stateNumber(snapshot, QStringLiteral("nameRevision"))));
        // The check-in cannot run before every backoff has passed, so the due time reported is the
        // latest of the three. For example, followupAt 500 and nextAttempt 800 give 800.
        if (state.contains(kFollowupAt)) {
            out.insert(QStringLiteral("accountFollowupDue"),
                double(qMax(qMax(stateNumber(snapshot, QStringLiteral("profileNextAttempt")),
                                stateNumber(snapshot, QStringLiteral("nextAttempt"))),
                    stateNumber(snapshot, kFollowupAt))));
        }
    }
    return true;
}

// Writes members in this fixed order and not QJsonObject's sorted one. Keys outside the list are
// dropped, absent ones are skipped, and an empty status gives "{}".
QByteArray statusJson(const QJsonObject &status)
{
    static const char *const kOrder[] = {"signedIn", "generation", "revision", "signInPending", "signingIn",
        "serverLogoutPending", "name", "installationName", "nameRevision", "accountFollowupDue"};
    QByteArray text = "{";
    for (const char *key : kOrder) {
        const QJsonValue value = status.value(QLatin1String(key));
        if (value.isUndefined())
            continue;
        // Anything after the opening brace means a member was already written, so a comma goes
        // before every member but the first.
        if (text.size() > 1)
            text += ',';
        // One member as compact JSON: the object of it alone, without its braces.
        const QByteArray member = compactJson(QJsonObject{{QLatin1String(key), value}});
        text += member.mid(1, member.size() - 2);
    }
    return text + '}';
}

} // namespace ztaccount
