#pragma once

// The sign-in's loopback callback: the browser comes back from the identity service to
// http://127.0.0.1:P/auth_callback with the authorization code (or an "error"), and is held there
// until the sign-in has its outcome, then redirected to the service's result page.
//
// Three threads meet in one AuthCallbackState under its one mutex: the sign-in thread (account
// worker) that binds, waits and tears down; the server's threads (its accept loop and the request
// handler); and the cancel watcher, which stops the server as soon as the user cancels. The server
// binds the IPv4 loopback literal only, never a name or every interface, answers one request per
// connection (so the teardown never waits on an idle browser connection), serves GET
// "/auth_callback" only (other methods get 404 before their body, which is never read), and its
// refusal page never repeats the query. Every local user can reach it, so it is the guarded server
// of loopbackhttp: heads are bounded (431) and have a deadline (408), connections are bounded (32)
// and wait apart from the handlers. Nothing logs the code or the state.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace ztaccount {

class AccountClient;
struct OperationError;

struct AuthCallbackState
{
    // `cancelFlag` is the caller's; `pendingLogin` the sign-in's in-memory pending login ("state",
    // "authFlow" with "resultUrl" and "expiresAt"). Both outlive the state.
    AuthCallbackState(std::atomic<bool> &cancel, const QJsonObject &login) : cancelFlag(cancel), pendingLogin(login) {}

    std::mutex mutex;
    std::condition_variable condition;
    std::atomic<bool> &cancelFlag;
    QString code;              // of the accepted callback
    QString error;             // "error" of the accepted callback
    bool accepted = false;     // a callback was accepted: every later one is refused
    bool finished = false;     // the sign-in has its outcome
    bool responded = false;    // the browser got its redirect
    bool stoppedByWatcher = false;
    std::atomic<bool> listenerEnded{false};
    const QJsonObject &pendingLogin;
};

// What the callback route answers.
struct AuthCallbackAnswer
{
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray contentType;
    QByteArray body;
};

inline constexpr const char *kAuthCallbackPath = "/auth_callback";

// The check of a callback's query (the raw text after "?", form-decoded): true only with exactly one
// "state" equal to `expectedState` (not empty) and exactly one "code" or "error" in all; then `code`
// and `error` hold the one given (the other empty).
bool checkAuthCallbackQuery(const QByteArray &query, const QString &expectedState, QString &code, QString &error);

// The loopback server of one sign-in attempt. Made, started, waited on and destroyed on the
// sign-in thread; the destructor tears down whatever is still running.
class AuthCallbackServer
{
public:
    AuthCallbackServer(AccountClient &client, AuthCallbackState &state);
    ~AuthCallbackServer();
    AuthCallbackServer(const AuthCallbackServer &) = delete;
    AuthCallbackServer &operator=(const AuthCallbackServer &) = delete;

    // Binds 127.0.0.1 on `port`, or on one the system chooses for 0. On failure: code
    // "callback_unavailable", "Cannot open the sign-in callback. Retry after closing the competing
    // application.", and no other port is tried.
    bool bind(int port, OperationError &error);
    int port() const;
    // "http://127.0.0.1:<port>/auth_callback".
    QString redirectUri() const;
    // Starts the accept loop on its thread and the cancel watcher; returns once the loop runs.
    void start();
    // Waits for the accepted callback until the pending login's "authFlow" "expiresAt". True with
    // the code; otherwise "cancelled" ("Sign-in cancelled."), or "login_failed" with "Browser sign-in
    // was declined." or "Browser sign-in timed out.".
    bool waitForCode(QString &code, OperationError &error);
    // Ends the attempt: releases a held browser, joins the watcher, gives the browser's redirect
    // its grace (unless cancelled), stops the server and joins its thread. Idempotent.
    void teardown();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace ztaccount
