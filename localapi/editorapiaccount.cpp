/*
 * Connects the loopback interface to the account library. It checks a credential renewal request
 * and forwards it, reports whether an account is signed in, and passes diagnostic events into the
 * account log. Each call builds its own secret store and AccountClient and drops them on return,
 * so no state carries over between calls.
 */
#include "localapi/editorapiaccount.h"

#include "account/accountclient.h"
#include "account/accountconfig.h"
#include "account/accountlog.h"
#include "account/operationerror.h"
#include "account/secretstore.h"
#include "account/strictjson.h"

namespace {

LocalApiRenewalAnswer invalidRenewal()
{
    return LocalApiRenewalAnswer{400, QJsonObject{{QStringLiteral("ok"), false},
                                          {QStringLiteral("error"), QStringLiteral("invalid_request")}},
        0};
}

bool isFilledString(const QJsonValue &value)
{
    return value.isString() && !value.toString().isEmpty();
}

template<class Enum>
bool vocabularyEntry(const QString &name, int count, const char *(*nameOf)(Enum), Enum &out)
{
    // Tries the enumerators from 0 to count-1 in order and stops at the first whose name equals
    // `name`; `out` is left untouched when none matches.
    for (int i = 0; i < count; ++i) {
        if (name == QLatin1String(nameOf(Enum(i)))) {
            out = Enum(i);
            return true;
        }
    }
    return false;
}

} // namespace

LocalApiRenewalAnswer handleSeerixRenew(const QByteArray &body)
{
    QJsonObject request;
    // The size is checked before any parsing, so an oversized body is never parsed. Exactly four
    // members are required, and each of the four names must be present below, so an extra, missing
    // or misspelled member is refused.
    if (body.size() > kSeerixRenewBodyLimit || !ztaccount::parseStrictJsonObject(body, request) || request.size() != 4)
        return invalidRenewal();
    const QJsonValue installation = request.value(QStringLiteral("installation"));
    const QJsonValue generation = request.value(QStringLiteral("generation"));
    const QJsonValue revision = request.value(QStringLiteral("credentialRevision"));
    const QJsonValue force = request.value(QStringLiteral("force"));
    if (!isFilledString(installation) || !isFilledString(generation) || !isFilledString(revision) || !force.isBool())
        return invalidRenewal();

    // secrets is declared before client, so it is destroyed after the client and outlives the raw
    // pointer the client holds.
    const std::unique_ptr<ztaccount::SecretStore> secrets = ztaccount::createPlatformSecretStore();
    ztaccount::AccountClient client(ztaccount::AccountConfig(), secrets.get());
    ztaccount::OperationError error;
    if (client.renewSeerixCredential(installation.toString(), generation.toString(), revision.toString(),
            force.toBool(), error))
        return LocalApiRenewalAnswer{200, QJsonObject{{QStringLiteral("updated"), true}}, 0};
    // A failure without an HTTP status is answered with 503, and a Retry-After below one second is
    // passed on as 0.
    return LocalApiRenewalAnswer::failure(error.code, error.httpStatus > 0 ? error.httpStatus : 503,
        error.retryAfterSeconds >= 1 ? error.retryAfterSeconds : 0);
}

LocalApiAccountState EditorApiAccount::state()
{
    const std::unique_ptr<ztaccount::SecretStore> secrets = ztaccount::createPlatformSecretStore();
    ztaccount::AccountClient client(ztaccount::AccountConfig(), secrets.get());
    ztaccount::OperationError error;
    QJsonObject status;
    if (!client.status(status, error))
        return LocalApiAccountState{false, error.code};
    // A status without a boolean signedIn reads as not signed in.
    return LocalApiAccountState{status.value(QStringLiteral("signedIn")).toBool(), QString()};
}

LocalApiRenewalAnswer EditorApiAccount::renewSeerix(const QByteArray &body)
{
    return handleSeerixRenew(body);
}

void EditorApiAccount::logEvent(const LocalApiDiagnosticEvent &event)
{
    ztaccount::LogArea area;
    ztaccount::LogPhase phase;
    ztaccount::LogReason reason;
    // The three names are looked up in order, and the chain stops at the first unknown one; an
    // event with any unknown name is dropped without being logged.
    if (vocabularyEntry(event.area, ztaccount::kLogAreaCount, &ztaccount::logAreaName, area)
        && vocabularyEntry(event.phase, ztaccount::kLogPhaseCount, &ztaccount::logPhaseName, phase)
        && vocabularyEntry(event.reason, ztaccount::kLogReasonCount, &ztaccount::logReasonName, reason))
        ztaccount::logEvent(area, phase, reason, ztaccount::LogFields(), event.fold);
}
