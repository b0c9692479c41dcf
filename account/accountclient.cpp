/*
 * Provides the free helpers of the account client and the AccountClient methods that read and
 * commit the account snapshot through the client's keyring and fetch and vet the issuer's
 * discovery document. checkSecretStore and commitState both fail without touching the store when
 * the client was given no keyring. fetchDiscovery hands back the document only when
 * mapServiceError accepts the response. trustsDiscovery is the check a caller applies before using
 * any endpoint taken from that document.
 */
#include "account/accountclient.h"

#include "account/accountstore.h"
#include "account/accounttimings.h"
#include "account/secretstore.h"
#include "account/operationerror.h"
#include "account/servicerequest.h"

#include <QJsonValue>

namespace ztaccount {

bool stateMatchesGeneration(const AccountSnapshot &snapshot)
{
    const QJsonValue generation = snapshot.state.value(QStringLiteral("generation"));
    // The generation must be stored as a string: a numeric "generation" never matches, and with
    // generation 7 only "7" does, not "07".
    return generation.isString() && generation.toString() == QString::number(snapshot.generation);
}

int accountRequestTimeoutSeconds()
{
    // Rounds up to whole seconds: 15000 ms gives 15, 15001 ms gives 16, 0 gives 0.
    return int((accountTimings().requestTimeoutMs + 999) / 1000);
}

QByteArray formEncode(const QJsonObject &fields)
{
    QByteArray body;
    // QJsonObject iterates its keys in ascending order.
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        // The separator goes only between pairs, so an empty object gives an empty body.
        if (!body.isEmpty())
            body += '&';
        body += it.key().toUtf8().toPercentEncoding();
        body += '=';
        // QJsonValue::toString yields an empty text for numbers, booleans and null, so such
        // members go as "key=".
        body += it.value().toString().toUtf8().toPercentEncoding();
    }
    return body;
}

AccountClient::AccountClient(const AccountConfig &config, SecretStore *secrets) : m_config(config), m_secrets(secrets)
{
}

bool AccountClient::checkSecretStore(AccountStore &store, AccountSnapshot &snapshot, OperationError &error)
{
    QString message;
    // With no keyring, readSnapshot is never called and the message stays empty, so the generic
    // unavailable message is used.
    if (m_secrets && store.readSnapshot(snapshot, *m_secrets, message))
        return true;
    setOperationError(error, QStringLiteral("secret_store_unavailable"),
        message.isEmpty() ? secretStoreUnavailableMessage() : message);
    return false;
}

bool AccountClient::commitState(AccountStore &store, AccountSnapshot &snapshot, QString &error)
{
    if (!m_secrets) {
        error = secretStoreUnavailableMessage();
        return false;
    }
    // The commit is attempted only once the store opens; otherwise `error` holds the open's
    // message.
    return store.open(error) && store.commitSnapshot(snapshot, *m_secrets, error);
}

bool AccountClient::fetchDiscovery(QJsonObject &discovery, OperationError &error)
{
    const ServiceResponse response =
        sendServiceRequest(m_config.authIssuer + QStringLiteral("/.well-known/openid-configuration"),
            QStringLiteral("GET"), QByteArray(), QString(), QString(), QString(), accountRequestTimeoutSeconds());
    if (!mapServiceError(response, error))
        return false;
    discovery = response.json;
    return true;
}

bool AccountClient::trustsDiscovery(const QJsonObject &discovery, std::initializer_list<QString> endpoints) const
{
    const QJsonValue issuer = discovery.value(QStringLiteral("issuer"));
    // The issuer text is compared exactly, so a trailing slash on either side makes the discovery
    // untrusted.
    if (!issuer.isString() || issuer.toString() != m_config.authIssuer)
        return false;
    // An empty endpoint list is trusted as soon as the issuer matches.
    for (const QString &endpoint : endpoints) {
        if (!sameOrigin(endpoint, m_config.authIssuer))
            return false;
    }
    return true;
}

} // namespace ztaccount
