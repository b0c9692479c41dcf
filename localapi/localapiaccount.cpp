/*
 * Builds the small values the account seam exchanges, and the account used when none is installed.
 * A failed renewal becomes an {"error": code} body with its status and retry time. The
 * refused-token event is a folded local_proof/rejected entry. NoLocalApiAccount answers every call
 * with account_unavailable.
 */
#include "localapi/localapiaccount.h"

namespace {

const QString &accountUnavailable()
{
    // A function-local static is built once on first use with thread-safe initialization, which
    // matters because calls come from several worker threads.
    static const QString code = QStringLiteral("account_unavailable");
    return code;
}

} // namespace

LocalApiRenewalAnswer LocalApiRenewalAnswer::failure(const QString &code, int httpStatus, int retryAfterSeconds)
{
    LocalApiRenewalAnswer answer;
    answer.httpStatus = httpStatus;
    answer.body = QJsonObject{{QStringLiteral("error"), code}};
    answer.retryAfterSeconds = retryAfterSeconds;
    return answer;
}

LocalApiDiagnosticEvent LocalApiDiagnosticEvent::rejectedToken()
{
    return LocalApiDiagnosticEvent{QStringLiteral("local_proof"), QStringLiteral("rejected"),
                                   QStringLiteral("local_transport_rejected"), true};
}

LocalApiAccountState NoLocalApiAccount::state()
{
    return LocalApiAccountState{false, accountUnavailable()};
}

LocalApiRenewalAnswer NoLocalApiAccount::renewSeerix(const QByteArray &)
{
    // With no retry time given, the retry time stays 0, so the server sends no Retry-After header.
    return LocalApiRenewalAnswer::failure(accountUnavailable(), 503);
}

void NoLocalApiAccount::logEvent(const LocalApiDiagnosticEvent &) {}
