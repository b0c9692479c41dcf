// The token operations of AccountClient: the pending token request sent to the issuer's token
// endpoint and its reply checked and stored, the access token refreshed when it is about to expire,
// and the display name read from the userinfo endpoint.

#include "account/accountclient.h"

#include "account/accountclock.h"
#include "account/accountlog.h"
#include "account/accountstore.h"
#include "account/accounttimings.h"
#include "account/compactjws.h"
#include "account/keymaterial.h"
#include "account/operationerror.h"
#include "account/servicerequest.h"

#include <QJsonValue>

namespace ztaccount {

namespace {

// Key under which a token request waits in the account state. refreshAccess commits it before
// anything is sent, and exchangeTokens removes it only in the commit that stores the new tokens,
// so a request whose exchange fails stays in place for the next refreshAccess to send again.
const QString kPendingAuth = QStringLiteral("pendingAuth");

// A member that is absent or not a string comes back as an empty string rather than failing here;
// judging it is left to trustsDiscovery.
QString discoveryText(const QJsonObject &discovery, const char *member)
{
    return discovery.value(QLatin1String(member)).toString();
}

// Only a JSON string with at least one character passes; null, undefined, numbers and "" all fail.
bool isNonEmptyText(const QJsonValue &value)
{
    return value.isString() && !value.toString().isEmpty();
}

QString untrustedSignInMessage()
{
    return QStringLiteral("Zentrel Editor couldn\u2019t verify the sign-in service. Sign-in stopped to protect your account.");
}

} // namespace

// Does nothing and succeeds when no request is pending. Otherwise it fetches discovery, sends the
// pending request as a form to the token endpoint, fetches the key set, verifies the access token
// and, for an authorization-code grant, the ID token too. It then writes the new tokens and drops
// the pending request in one commit. Every failure returns false with error set and leaves
// snapshot.state as it was, so the pending request stays stored.
bool AccountClient::exchangeTokens(AccountStore &store, AccountSnapshot &snapshot, OperationError &error)
{
    LogScope scope(LogArea::Exchange, &error, false);
    // toObject gives an empty object for a missing key or a non-object value, so both mean there
    // is nothing to exchange.
    const QJsonObject pendingAuth = snapshot.state.value(kPendingAuth).toObject();
    if (pendingAuth.isEmpty()) {
        scope.setSucceeded();
        return true;
    }
    logEvent(LogArea::Exchange, LogPhase::Accepted, LogReason::PendingOperation);

    QJsonObject discovery;
    if (!fetchDiscovery(discovery, error))
        return false;
    const QString tokenEndpoint = discoveryText(discovery, "token_endpoint");
    const QString jwksUri = discoveryText(discovery, "jwks_uri");
    // Both addresses come from discovery and are checked together before any request goes out, so
    // the pending request, which may carry a code or a refresh token, is only sent after
    // trustsDiscovery accepts them.
    if (!trustsDiscovery(discovery, {tokenEndpoint, jwksUri})) {
        setOperationError(error, QStringLiteral("invalid_discovery"), untrustedSignInMessage());
        return false;
    }

    // The pending object itself is the form body, so its members decide which grant the endpoint
    // sees.
    const ServiceResponse tokens = sendServiceRequest(tokenEndpoint, QStringLiteral("POST"), formEncode(pendingAuth),
        QString(), QString(), QStringLiteral("application/x-www-form-urlencoded"), accountRequestTimeoutSeconds());
    // A failed exchange returns here with the pending request still stored in the account state.
    if (!mapServiceError(tokens, error))
        return false;
    // The key set is fetched anew on every exchange, after the token reply has arrived.
    const ServiceResponse keys = sendServiceRequest(jwksUri, QStringLiteral("GET"), QByteArray(), QString(), QString(),
        QString(), accountRequestTimeoutSeconds());
    if (!mapServiceError(keys, error))
        return false;
    const QJsonObject &reply = tokens.json;
    const QJsonObject &keySet = keys.json;

    QJsonObject access;
    QString tokenError;
    // Compared without regard to case, so "bearer" passes; a missing token_type becomes an empty
    // string and fails.
    const bool bearer = reply.value(QStringLiteral("token_type")).toString().compare(QLatin1String("Bearer"),
                            Qt::CaseInsensitive)
        == 0;
    // The access token must verify against the fetched keys with the configured issuer and hub
    // resource; its claims are written into access and used below.
    if (!bearer
        || !verifyAccessToken(reply.value(QStringLiteral("access_token")).toString(), keySet, m_config.authIssuer,
            m_config.hubResource, QString(), access, tokenError)) {
        logEvent(LogArea::AccessValidation, LogPhase::Rejected, LogReason::InvalidToken);
        setOperationError(error, QStringLiteral("invalid_token"), QStringLiteral("Auth access token verification failed."));
        return false;
    }
    logEvent(LogArea::AccessValidation, LogPhase::Accepted, LogReason::None);

    // A working copy: snapshot.state stays untouched until the commit.
    QJsonObject state = snapshot.state;
    // For a missing claim these hold undefined values, which compare equal to another missing
    // claim.
    const QJsonValue accessSub = access.value(QStringLiteral("sub"));
    const QJsonValue accessSid = access.value(QStringLiteral("sid"));
    // Only an authorization-code grant checks an ID token and takes a new name; every other grant
    // type, such as refresh_token, goes to the account check below.
    if (pendingAuth.value(QStringLiteral("grant_type")) == QJsonValue(QStringLiteral("authorization_code"))) {
        QJsonObject identity;
        // The nonce ties the ID token to this sign-in: one that is missing on either side is no match.
        const QJsonValue expectedNonce = state.value(QStringLiteral("pendingLogin")).toObject().value(QStringLiteral("nonce"));
        // The ID token is verified against the editor client id instead of the hub resource, and
        // it must carry the nonce stored with the sign-in and the same sub and sid as the access
        // token. If neither token has a sid, both values are undefined and compare equal, so that
        // check passes.
        const bool verified = verifyAccessToken(reply.value(QStringLiteral("id_token")).toString(), keySet,
                                  m_config.authIssuer, QLatin1String(kEditorClientId), QString(), identity, tokenError)
            && isNonEmptyText(expectedNonce) && identity.value(QStringLiteral("nonce")) == expectedNonce
            && identity.value(QStringLiteral("sub")) == accessSub && identity.value(QStringLiteral("sid")) == accessSid;
        if (!verified) {
            logEvent(LogArea::IdentityValidation, LogPhase::Rejected, LogReason::InvalidToken);
            setOperationError(error, QStringLiteral("invalid_token"),
                QStringLiteral("Auth identity token verification failed."));
            return false;
        }
        logEvent(LogArea::IdentityValidation, LogPhase::Accepted, LogReason::None);
        // A non-string name, such as null or a number, drops any stored name, and email is dropped
        // on every sign-in.
        const QJsonValue name = identity.value(QStringLiteral("name"));
        if (name.isString())
            state.insert(QStringLiteral("name"), name);
        else
            state.remove(QStringLiteral("name"));
        state.remove(QStringLiteral("email"));
    } else if (accessSub != state.value(QStringLiteral("sub")) || accessSid != state.value(QStringLiteral("sid"))) {
        setOperationError(error, QStringLiteral("invalid_token"), QStringLiteral("Refresh changed the account or grant."));
        return false;
    }

    // A reply without a new refresh token is refused even if its access token is valid; the old
    // refresh token is not kept in its place.
    const QJsonValue refreshToken = reply.value(QStringLiteral("refresh_token"));
    if (!isNonEmptyText(refreshToken)) {
        setOperationError(error, QStringLiteral("invalid_token"), QStringLiteral("Auth did not return a refresh credential."));
        return false;
    }

    state.insert(QStringLiteral("access_token"), reply.value(QStringLiteral("access_token")));
    state.insert(QStringLiteral("refresh_token"), refreshToken);
    // exp is stored exactly as the token gives it; refreshAccess trusts it only when it is a
    // number.
    state.insert(QStringLiteral("access_exp"), access.value(QStringLiteral("exp")));
    state.insert(QStringLiteral("sub"), accessSub);
    state.insert(QStringLiteral("sid"), accessSid);
    // The pending request leaves in the same commit that stores the tokens, so the stored state
    // never holds new tokens together with the request that produced them.
    state.remove(kPendingAuth);
    const QJsonObject before = snapshot.state;
    snapshot.state = state;
    QString commitError;
    // If the commit fails, the in-memory snapshot goes back to its old state and the failure is
    // reported as stale_context.
    if (!commitState(store, snapshot, commitError)) {
        snapshot.state = before;
        setOperationError(error, QStringLiteral("stale_context"), commitError);
        return false;
    }
    scope.setSucceeded();
    return true;
}

// Refuses when stateMatchesGeneration fails and sends a stored request first if one exists.
// Otherwise it skips while the access token has more than 60 seconds left; for example, with exp
// 1000 and now 930, 1000 > 990, so nothing is done. At now 950 the check is 1000 > 1010, which
// fails, so a refresh-token request is committed and then exchanged.
bool AccountClient::refreshAccess(AccountStore &store, AccountSnapshot &snapshot, OperationError &error)
{
    LogScope scope(LogArea::Refresh, &error, true);
    if (!stateMatchesGeneration(snapshot)) {
        setOperationError(error, QStringLiteral("login_required"), QStringLiteral("Sign in using Zentrel Editor."));
        return false;
    }
    // A request left by an earlier sign-in or refresh is sent as stored, before expiry is even
    // checked, so it is never replaced by a new one.
    if (!snapshot.state.value(kPendingAuth).toObject().isEmpty()) {
        const bool exchanged = exchangeTokens(store, snapshot, error);
        scope.setSucceeded(exchanged);
        return exchanged;
    }
    const QJsonValue expiry = snapshot.state.value(QStringLiteral("access_exp"));
    // A missing or non-numeric access_exp fails the check and leads to a refresh.
    if (expiry.isDouble() && expiry.toDouble() > double(nowSeconds() + 60))
        return scope.skip(LogReason::AccessCurrent);
    const QString refreshToken = snapshot.state.value(QStringLiteral("refresh_token")).toString();
    if (refreshToken.isEmpty()) {
        setOperationError(error, QStringLiteral("login_required"), QStringLiteral("Sign in using Zentrel Editor."));
        return false;
    }

    const QJsonObject before = snapshot.state;
    // The request is committed before it is sent, so an exchange that fails or is interrupted
    // leaves it for the pending check above to retry; request_id is new for each request.
    snapshot.state.insert(kPendingAuth,
        QJsonObject{{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
            {QStringLiteral("client_id"), QLatin1String(kEditorClientId)},
            {QStringLiteral("refresh_token"), refreshToken}, {QStringLiteral("request_id"), randomToken()}});
    QString commitError;
    if (!commitState(store, snapshot, commitError)) {
        snapshot.state = before;
        // Nothing has been sent yet, so this is reported as a storage error rather than
        // stale_context.
        setOperationError(error, QStringLiteral("storage_error"), commitError);
        return false;
    }
    const bool exchanged = exchangeTokens(store, snapshot, error);
    scope.setSucceeded(exchanged);
    return exchanged;
}

// Reads the userinfo endpoint with the stored access token and accepts the reply only when its sub
// equals the stored sub. It then stores the name, or drops it, clears email and
// profileNextAttempt, commits, and logs whether the name changed.
bool AccountClient::syncProfile(AccountStore &store, AccountSnapshot &snapshot, OperationError &error)
{
    LogScope scope(LogArea::Profile, &error, false);
    const QJsonValue previousName = snapshot.state.value(QStringLiteral("name"));

    QJsonObject discovery;
    if (!fetchDiscovery(discovery, error))
        return false;
    QString userinfo;
    // An endpoint member that exists but is not a string becomes empty text and still goes through
    // the trust check.
    if (discovery.contains(QStringLiteral("userinfo_endpoint"))) {
        userinfo = discoveryText(discovery, "userinfo_endpoint");
    } else {
        // Without the member, the route is the configured issuer followed by "/userinfo".
        userinfo = m_config.authIssuer + QStringLiteral("/userinfo");
        logEvent(LogArea::Profile, LogPhase::Accepted, LogReason::DefaultUserinfoRoute);
    }
    // Whichever route is chosen, it is checked before the access token is sent to it.
    if (!trustsDiscovery(discovery, {userinfo})) {
        setOperationError(error, QStringLiteral("invalid_discovery"),
            QStringLiteral("Auth profile discovery does not match configured trust."));
        return false;
    }

    const ServiceResponse response = sendServiceRequest(userinfo, QStringLiteral("GET"), QByteArray(),
        snapshot.state.value(QStringLiteral("access_token")).toString(), QString(), QString(), accountRequestTimeoutSeconds());
    if (!mapServiceError(response, error))
        return false;
    const QJsonObject &profile = response.json;
    const QJsonValue storedSub = snapshot.state.value(QStringLiteral("sub"));
    const bool hasName = profile.contains(QStringLiteral("name"));
    const QJsonValue name = profile.value(QStringLiteral("name"));
    // Refused when the stored sub is empty or not a string, when the profile's sub differs, or
    // when name is present but not a string; a null name is refused, not dropped.
    if (!isNonEmptyText(storedSub) || profile.value(QStringLiteral("sub")) != storedSub || (hasName && !name.isString())) {
        setOperationError(error, QStringLiteral("invalid_profile"),
            QStringLiteral("Auth returned a profile that does not match this account."));
        return false;
    }

    const QJsonObject before = snapshot.state;
    // A name that is present, even an empty string, is stored; an absent one removes the stored
    // name.
    if (hasName)
        snapshot.state.insert(QStringLiteral("name"), name);
    else
        snapshot.state.remove(QStringLiteral("name"));
    snapshot.state.remove(QStringLiteral("email"));
    snapshot.state.remove(QStringLiteral("profileNextAttempt"));
    QString commitError;
    if (!commitState(store, snapshot, commitError)) {
        snapshot.state = before;
        setOperationError(error, QStringLiteral("stale_context"), commitError);
        return false;
    }
    LogFields fields;
    // Compared with the name read before the fetch; for example, no stored name and a new name "x"
    // give 1.
    fields.changed = snapshot.state.value(QStringLiteral("name")) != previousName ? 1 : 0;
    logEvent(LogArea::Publication, LogPhase::Accepted, LogReason::None, fields);
    scope.setSucceeded();
    return true;
}

} // namespace ztaccount
