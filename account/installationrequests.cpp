// The installation's requests to the account service: the installation proof (a challenge, then the
// request signed with the installation key), the report of a finished sign-in, the activity report,
// the logout outbox, and the bookkeeping of the periodic check-in.

#include "account/accountclient.h"

#include "account/accountclock.h"
#include "account/accountlog.h"
#include "account/accountstore.h"
#include "account/accounttimings.h"
#include "account/base64url.h"
#include "account/compactjws.h"
#include "account/installationstate.h"
#include "account/keymaterial.h"
#include "account/operationerror.h"
#include "account/secretstore.h"
#include "account/strictjson.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QUrl>

#include <algorithm>

namespace ztaccount {

namespace {

const QString kJson = QStringLiteral("application/json");

// An identifier from the account state as one path segment: it came from a service reply, so
// nothing in it may add a segment or a query.
QString segment(const QJsonValue &value)
{
    // By default toPercentEncoding escapes everything except letters, digits, "-", ".", "_" and
    // "~". So "a/b?c" becomes "a%2Fb%3Fc". A non-string value becomes the empty segment.
    return QString::fromLatin1(QUrl::toPercentEncoding(value.toString()));
}

QString installationPath(const AccountSnapshot &snapshot, const char *route)
{
    // For example, installation_id "abc" with route "/activity" gives
    // "/v1/installations/abc/activity".
    return QStringLiteral("/v1/installations/") + segment(snapshot.state.value(QStringLiteral("installation_id")))
        + QLatin1String(route);
}

// A stored number as a whole number, held within +-2^53 (0 for anything that is not a number).
qint64 integerOf(const QJsonValue &value)
{
    const double number = value.toDouble(0);
    // The value is clamped before the cast, so the conversion stays inside qint64 and stays exact.
    // The cast then drops any fraction toward zero; for example, 2.9 becomes 2.
    return qint64(qBound(-9007199254740991.0, number, 9007199254740991.0));
}

} // namespace

ServiceResponse AccountClient::installationProof(const AccountSnapshot &snapshot, const QString &path,
    const QString &method, const QJsonObject &body)
{
    const QJsonObject &state = snapshot.state;
    const QString accessToken = state.value(QStringLiteral("access_token")).toString();
    QString target = state.value(QStringLiteral("installation_id")).toString();
    QString challengePath = installationPath(snapshot, "/challenge");
    QJsonObject challengeBody;
    // Paths under "/v1/authorizations/" are proven for the pending login's handle instead of the
    // installation. The challenge then goes to that authorization's route and carries the login's
    // "state".
    if (path.startsWith(QLatin1String("/v1/authorizations/"))) {
        const QJsonObject login = state.value(QStringLiteral("pendingLogin")).toObject();
        target = login.value(QStringLiteral("handle")).toString();
        challengePath = QStringLiteral("/v1/authorizations/") + segment(target) + QStringLiteral("/challenge");
        challengeBody.insert(QStringLiteral("state"), login.value(QStringLiteral("state")));
    }
    const ServiceResponse challenge = sendServiceRequest(m_config.serviceUrl(challengePath), QStringLiteral("POST"),
        compactJson(challengeBody), accessToken, QString(), kJson, accountRequestTimeoutSeconds());
    // A challenge reply other than 200 is returned unchanged as the outcome, so the caller maps it
    // like any other service reply. In that case nothing is read from the keyring and nothing is
    // signed.
    if (challenge.status != 200)
        return challenge;

    QByteArray key;
    QString keyError;
    // The key is read only after the challenge succeeded. A missing secret store, an empty signer
    // name or a failed read all yield a reply that carries only the keyring message.
    if (!m_secrets || snapshot.signer.isEmpty() || !m_secrets->read(snapshot.signer, key, keyError)) {
        logEvent(LogArea::Keyring, LogPhase::Failed, LogReason::KeyringUnavailable);
        ServiceResponse failed;
        failed.message = secretStoreUnavailableMessage();
        return failed;
    }

    // The body is serialized once. These same bytes are hashed into "body_hash" and sent, so the
    // hash always matches what the service receives.
    const QByteArray bytes = compactJson(body);
    const QString url = m_config.serviceUrl(path);
    // The claims bind the proof to this one request: a fresh "jti", the current "iat", and the
    // service's challenge "nonce". They also carry the method and full URL, the SHA-256 of the
    // access token as "ath", the target (installation or handle) and the body hash.
    const QJsonObject payload{{QStringLiteral("jti"), randomToken()}, {QStringLiteral("iat"), double(nowSeconds())},
        {QStringLiteral("nonce"), challenge.json.value(QStringLiteral("nonce"))}, {QStringLiteral("htm"), method},
        {QStringLiteral("htu"), url}, {QStringLiteral("ath"), base64UrlEncode(sha256(accessToken.toUtf8()))},
        {QStringLiteral("target"), target}, {QStringLiteral("body_hash"), base64UrlEncode(sha256(bytes))}};
    const QJsonObject jwk = ed25519PublicJwk(key);
    // The header carries the public JWK derived from the private key. An empty JWK and a failed
    // signature both leave the proof empty.
    const QString proof = jwk.isEmpty() ? QString()
                                        : signCompactJws(QJsonObject{{QStringLiteral("alg"), QStringLiteral("EdDSA")},
                                                             {QStringLiteral("typ"),
                                                                 QStringLiteral("zentrel-installation-proof+jwt")},
                                                             {QStringLiteral("jwk"), jwk}},
                                              payload, key);
    if (proof.isEmpty()) {
        logEvent(LogArea::LocalProof, LogPhase::Failed, LogReason::InvalidProof);
        ServiceResponse failed;
        failed.message = QStringLiteral("Zentrel Editor couldn\u2019t verify this computer using its saved sign-in key.");
        return failed;
    }
    return sendServiceRequest(url, method, bytes, accessToken, proof, kJson, accountRequestTimeoutSeconds());
}

void AccountClient::completeLogin(AccountStore &store, AccountSnapshot &snapshot)
{
    const QJsonObject outcome = snapshot.state.value(QStringLiteral("loginOutcome")).toObject();
    // Nothing happens without a stored outcome, or when the snapshot's generation no longer
    // matches the stored state.
    if (outcome.isEmpty() || !stateMatchesGeneration(snapshot))
        return;
    const QDateTime expires =
        QDateTime::fromString(outcome.value(QStringLiteral("expiresAt")).toString(), Qt::ISODateWithMs);
    // An outcome that has not yet expired is reported. Only a 204 or 410 reply lets it be dropped,
    // and any other reply keeps it for a later pass. An expired or unparsable "expiresAt" drops it
    // without any request.
    if (expires.isValid() && wallClockMs() < expires.toMSecsSinceEpoch()) {
        const QJsonObject body{{QStringLiteral("handle"), outcome.value(QStringLiteral("handle"))},
            {QStringLiteral("operationId"), outcome.value(QStringLiteral("operationId"))},
            {QStringLiteral("flowId"), outcome.value(QStringLiteral("flowId"))}};
        const ServiceResponse response =
            installationProof(snapshot, installationPath(snapshot, "/login-completion"), QStringLiteral("POST"), body);
        if (response.status != 204 && response.status != 410)
            return;
    }
    snapshot.state.remove(QStringLiteral("loginOutcome"));
    QString ignored;
    commitState(store, snapshot, ignored);
}

bool AccountClient::reportActivity(AccountStore &store, AccountSnapshot &snapshot, OperationError &error)
{
    LogScope scope(LogArea::Activity, &error, false);
    QJsonObject body;
    if (!m_config.editorVersion.isEmpty())
        body.insert(QStringLiteral("editorVersion"), m_config.editorVersion);
    const ServiceResponse response =
        installationProof(snapshot, installationPath(snapshot, "/activity"), QStringLiteral("POST"), body);
    // On a mapped failure, only a 401 or 403 also bumps the store's generation. Other failures
    // leave the store as it was.
    if (!mapServiceError(response, error)) {
        if (response.status == 401 || response.status == 403) {
            QString ignored;
            store.bumpGeneration(ignored, snapshot.generation);
        }
        return false;
    }
    // The installation record and the "lastActivity" stamp go into one commit. A failed commit is
    // reported as "stale_context".
    applyInstallationRecord(snapshot, response.json);
    snapshot.state.insert(QStringLiteral("lastActivity"), double(nowSeconds()));
    QString commitError;
    if (!commitState(store, snapshot, commitError)) {
        setOperationError(error, QStringLiteral("stale_context"), commitError);
        return false;
    }
    scope.setSucceeded();
    return true;
}

void AccountClient::deliverLogoutOutbox(AccountStore &store, AccountSnapshot &snapshot)
{
    const QJsonArray outbox = snapshot.state.value(QStringLiteral("logoutOutbox")).toArray();
    if (outbox.isEmpty())
        return;
    LogFields started;
    started.count = outbox.size();
    logEvent(LogArea::Revocation, LogPhase::Started, LogReason::None, started);

    QJsonArray kept;
    for (const QJsonValue &value : outbox) {
        QJsonObject entry = value.toObject();
        // Entries for any other operation are not carried into `kept`, so they vanish from the
        // outbox at the next commit.
        if (entry.value(QStringLiteral("operation")) != QJsonValue(QLatin1String(kRevokeInstallation)))
            continue;
        const qint64 now = nowSeconds();
        // Entries that are not yet due stay as they are and are not sent.
        if (integerOf(entry.value(QStringLiteral("nextAttempt"))) > now) {
            kept.append(entry);
            continue;
        }
        // The logout request carries neither an access token nor a proof. The stored credential in
        // the body is all it sends.
        const ServiceResponse response = sendServiceRequest(m_config.serviceUrl(QStringLiteral("/v1/logout")),
            QStringLiteral("POST"),
            compactJson(QJsonObject{{QStringLiteral("credential"), entry.value(QStringLiteral("credential"))}}),
            QString(), QString(), kJson, accountRequestTimeoutSeconds());
        // Any 2xx reply removes the entry from the outbox.
        if (response.status >= 200 && response.status <= 299)
            continue;
        const qint64 attempts = qMax<qint64>(0, integerOf(entry.value(QStringLiteral("attempts"))));
        // The delay is 30 << min(attempts + 1, 6) seconds. Attempts 0, 1, 2, 3 and 4 wait 60, 120,
        // 240, 480 and 960 s. Five attempts or more wait 1920 s.
        const qint64 delay = qMin<qint64>(qint64(30) << qMin<qint64>(attempts + 1, 6), 3600);
        entry.insert(QStringLiteral("attempts"), double(attempts + 1));
        entry.insert(QStringLiteral("nextAttempt"), double(now + delay));
        kept.append(entry);
        LogFields deferred;
        deferred.httpStatus = response.status;
        deferred.retryInS = delay;
        logEvent(LogArea::Revocation, LogPhase::Deferred, LogReason::OtherFailure, deferred);
    }
    // The state is committed only when something changed, so a pass that only met entries not yet
    // due writes nothing.
    if (kept != outbox) {
        snapshot.state.insert(QStringLiteral("logoutOutbox"), kept);
        QString ignored;
        commitState(store, snapshot, ignored);
    }
    LogFields remaining;
    remaining.count = kept.size();
    logEvent(LogArea::Revocation, kept.isEmpty() ? LogPhase::Succeeded : LogPhase::Deferred, LogReason::None,
        remaining);
}

bool AccountClient::recordSyncOutcome(AccountStore &store, AccountSnapshot &snapshot, bool success,
    OperationError &error)
{
    // A stale context, a revoked installation or a 401 returns false with neither schedule nor
    // store touched.
    if (error.code == QLatin1String("stale_context") || error.code == QLatin1String("installation_revoked")
        || error.httpStatus == 401)
        return false;
    const qint64 now = nowSeconds();
    QJsonObject &state = snapshot.state;
    qint64 retryIn = 0;
    if (success) {
        // Spreads the installations over an hour around one day, the same spot for one installation.
        const uint h = qHash(state.value(QStringLiteral("installation_id")).toString(), 0);
        // h % 3601 lies in 0..3600, so the offset runs from -1800 to +1800 s around 86400. For
        // example, a remainder of 0 gives now + 84600.
        const qint64 next = now + 86400 + qint64(h % 3601) - 1800;
        state.insert(QStringLiteral("nextAccountSync"), double(next));
        state.remove(QStringLiteral("nextAttempt"));
        state.remove(QStringLiteral("renewalFailures"));
        retryIn = next - now;
    } else {
        // The failure count is capped at 6. The back-off is 30 << failures: 60 s after one
        // failure, 120 s after two, and 1920 s from six on. A larger retryAfterSeconds from the
        // service wins, and "nextAccountSync" is set to 0.
        const qint64 failures =
            qMin<qint64>(qMax<qint64>(0, integerOf(state.value(QStringLiteral("renewalFailures")))) + 1, 6);
        const qint64 backOff = qMin<qint64>(qint64(30) << failures, 3600);
        const qint64 next = now + qMax<qint64>(error.retryAfterSeconds, backOff);
        state.insert(QStringLiteral("renewalFailures"), double(failures));
        state.insert(QStringLiteral("nextAttempt"), double(next));
        state.insert(QStringLiteral("nextAccountSync"), 0);
        retryIn = next - now;
    }
    QString commitError;
    if (!commitState(store, snapshot, commitError)) {
        setOperationError(error, QStringLiteral("stale_context"), commitError);
        return false;
    }
    LogFields fields;
    fields.retryInS = retryIn;
    logEvent(LogArea::Sync, LogPhase::Deferred, LogReason::None, fields);
    // After a successful commit the result is `success` itself, so a recorded failure still
    // returns false.
    return success;
}

void AccountClient::deferProfileSync(AccountStore &store, AccountSnapshot &snapshot, OperationError &error)
{
    recordSyncOutcome(store, snapshot, false, error);
    if (error.code == QLatin1String("stale_context"))
        return;
    // The profile retry takes the same time that recordSyncOutcome just stored as "nextAttempt".
    snapshot.state.insert(QStringLiteral("profileNextAttempt"), snapshot.state.value(QStringLiteral("nextAttempt")));
    QString commitError;
    if (!commitState(store, snapshot, commitError))
        setOperationError(error, QStringLiteral("stale_context"), commitError);
}

void forgetLocalSignIn(AccountSnapshot &snapshot)
{
    // The signed-in credential is preferred. The pending login's credential is used only when
    // there is none.
    QString credential = snapshot.state.value(QStringLiteral("logoutCredential")).toString();
    if (credential.isEmpty())
        credential = snapshot.state.value(QStringLiteral("pendingLogin"))
                         .toObject()
                         .value(QStringLiteral("logoutCredential"))
                         .toString();
    QJsonArray outbox = snapshot.state.value(QStringLiteral("logoutOutbox")).toArray();
    if (!credential.isEmpty()) {
        // A new entry starts with 0 attempts and "nextAttempt" 0, so the next deliverLogoutOutbox
        // sends it at once.
        outbox.append(QJsonObject{{QStringLiteral("operation"), QLatin1String(kRevokeInstallation)},
            {QStringLiteral("requestId"), randomToken()}, {QStringLiteral("credential"), credential},
            {QStringLiteral("createdAt"), double(nowSeconds())}, {QStringLiteral("attempts"), 0},
            {QStringLiteral("nextAttempt"), 0}});
    }
    // The whole state is replaced: only the outbox and the generation survive, the generation
    // written as a decimal string. Without a credential the existing outbox is still kept.
    snapshot.state = QJsonObject{{QStringLiteral("logoutOutbox"), outbox},
        {QStringLiteral("generation"), QString::number(snapshot.generation)}};
}

void applyInstallationRecord(AccountSnapshot &snapshot, const QJsonObject &reply)
{
    const QJsonObject installation = reply.value(QStringLiteral("installation")).toObject();
    const qint64 revision = integerOf(installation.value(QStringLiteral("nameRevision")));
    // A reply with an older revision than the stored one is ignored. An equal revision is applied,
    // and that includes two missing revisions, which both read as 0.
    if (revision < integerOf(snapshot.state.value(QStringLiteral("nameRevision"))))
        return;
    // The name is cut to 120 UTF-8 bytes, then trimmed. An empty result, or any control character
    // left in it, rejects the whole name and leaves the stored one unchanged.
    const QString name = truncateUtf8(installation.value(QStringLiteral("name")).toString(), 120).trimmed();
    if (name.isEmpty())
        return;
    for (const uint codePoint : name.toUcs4()) {
        if (QChar::category(codePoint) == QChar::Other_Control)
            return;
    }
    snapshot.state.insert(QStringLiteral("installationName"), name);
    snapshot.state.insert(QStringLiteral("nameRevision"), double(revision));
}

qint64 followupTime()
{
    // bounded(21) yields 0 to 20, so the follow-up lands 50 to 70 seconds from now.
    return nowSeconds() + 50 + qint64(QRandomGenerator::global()->bounded(21));
}

QString truncateUtf8(const QString &text, int maxBytes)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() <= maxBytes)
        return text;
    // For example, "aé" with maxBytes 2 is bytes 61 C3 A9. Cut 2 lands on A9, a continuation byte,
    // so it moves to 1 and the result is "a". A negative maxBytes gives the empty text. The loop
    // reads bytes.at(cut) only below the size, since here the size is larger than maxBytes.
    int cut = qMax(0, maxBytes);
    // A byte 10xxxxxx continues the character before it: cut before that character's first byte.
    while (cut > 0 && (static_cast<unsigned char>(bytes.at(cut)) & 0xC0) == 0x80)
        --cut;
    return QString::fromUtf8(bytes.constData(), cut);
}

} // namespace ztaccount
