#pragma once

// The editor's account as the loopback interface reaches it: the account state for the status
// route, the answer of the Seerix credential renewal asked by zentrel-seerix, and the account's
// diagnostics log, which hears of every request refused for its token. The account library links
// nothing of the editor; the adapter over it lives beside the server. Until it is installed the
// server uses NoLocalApiAccount.
//
// Every call comes from an HTTP worker thread, several at the same time; an implementation makes
// its own account objects per call or guards what it shares.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// What the status route shows of the account.
struct LocalApiAccountState
{
    bool signedIn = false;
    // The error code when the state could not be read, else empty.
    QString authorizationError;
};

// The answer of POST "/api/v1/account/seerix/renew". The server sends `body` with `httpStatus`
// (503 when it is 0 or less), "Retry-After" when retryAfterSeconds is above 0, and
// "Cache-Control: no-store" on every answer of the route.
struct LocalApiRenewalAnswer
{
    int httpStatus = 0;
    QJsonObject body;
    int retryAfterSeconds = 0;

    // {"error": code} with the status and retry time of a failed renewal.
    static LocalApiRenewalAnswer failure(const QString &code, int httpStatus, int retryAfterSeconds = 0);
};

// One event of the account's diagnostics log. Fields that are not named here are not given.
struct LocalApiDiagnosticEvent
{
    QString area;
    QString phase;
    QString reason;
    // Repeats of the same area, phase and reason within the log's window are only counted.
    bool fold = false;

    // A request refused for its X-Zentrel-Auth header: neither the expected nor the received
    // value is part of it.
    static LocalApiDiagnosticEvent rejectedToken();

    bool operator==(const LocalApiDiagnosticEvent &other) const = default;
};

class ILocalApiAccount
{
public:
    virtual ~ILocalApiAccount() = default;

    virtual LocalApiAccountState state() = 0;
    // The whole answer of a renewal whose token was accepted, from the request body as received
    // (at most the server's body limit): checking the body is the account's part.
    virtual LocalApiRenewalAnswer renewSeerix(const QByteArray &body) = 0;
    virtual void logEvent(const LocalApiDiagnosticEvent &event) = 0;
};

// The editor without its account: not signed in ("account_unavailable"), every renewal 503
// {"error": "account_unavailable"}, and no diagnostics log.
class NoLocalApiAccount final : public ILocalApiAccount
{
public:
    LocalApiAccountState state() override;
    LocalApiRenewalAnswer renewSeerix(const QByteArray &body) override;
    void logEvent(const LocalApiDiagnosticEvent &event) override;
};
