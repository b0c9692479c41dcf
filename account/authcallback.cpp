#include "account/authcallback.h"

#include "account/accountclient.h"
#include "account/accountclock.h"
#include "account/accountlog.h"
#include "account/accounttimings.h"
#include "account/operationerror.h"

#include <QDateTime>

#include "loopbackhttp/guardedhttpserver.h"
#include "loopbackhttp/requesthead.h"

#include <chrono>
#include <sys/socket.h>
#include <thread>

namespace ztaccount {

namespace {

// application/x-www-form-urlencoded decoding: "+" is a space, %XX a byte; the bytes are UTF-8.
QString formDecode(const QByteArray &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '+') {
            bytes.append(' ');
        } else if (c == '%' && i + 2 < text.size() && hexDigitValue(text.at(i + 1)) >= 0 && hexDigitValue(text.at(i + 2)) >= 0) {
            bytes.append(char(hexDigitValue(text.at(i + 1)) * 16 + hexDigitValue(text.at(i + 2))));
            i += 2;
        } else {
            bytes.append(c);
        }
    }
    return QString::fromUtf8(bytes);
}

std::chrono::milliseconds ms(qint64 value)
{
    return std::chrono::milliseconds(qMax<qint64>(0, value));
}

// A browser opens a few connections at most; the rest are somebody else's.
GuardedHttpLimits callbackLimits()
{
    GuardedHttpLimits limits;
    limits.maxConnections = 32;
    return limits;
}

} // namespace

bool checkAuthCallbackQuery(const QByteArray &query, const QString &expectedState, QString &code, QString &error)
{
    int states = 0;
    int answers = 0;
    QString state;
    QString foundCode;
    QString foundError;
    for (const QByteArray &pair : query.split('&')) {
        if (pair.isEmpty())
            continue;
        const int equals = pair.indexOf('=');
        const QString key = formDecode(equals < 0 ? pair : pair.left(equals));
        const QString value = equals < 0 ? QString() : formDecode(pair.mid(equals + 1));
        if (key == QLatin1String("state")) {
            ++states;
            state = value;
        } else if (key == QLatin1String("code")) {
            ++answers;
            foundCode = value;
        } else if (key == QLatin1String("error")) {
            ++answers;
            foundError = value;
        }
    }
    if (states != 1 || expectedState.isEmpty() || state != expectedState || answers != 1)
        return false;
    code = foundCode;
    error = foundError;
    return true;
}

AuthCallbackAnswer AccountClient::handleAuthCallback(AuthCallbackState &state, const QByteArray &query)
{
    OperationError record;
    LogScope scope(LogArea::Callback, &record, true);
    std::unique_lock<std::mutex> lock(state.mutex);
    AuthCallbackAnswer answer;
    QString code;
    QString error;
    // Once a code or an error was accepted, every later callback is refused: a second one must not
    // override the first, nor hold the browser beside it.
    if (state.cancelFlag.load() || state.accepted || !state.code.isEmpty() || !state.error.isEmpty()
        || !checkAuthCallbackQuery(query, state.pendingLogin.value(QStringLiteral("state")).toString(), code, error)) {
        logEvent(LogArea::Callback, LogPhase::Rejected, LogReason::InvalidCallback);
        answer.status = 400;
        answer.contentType = "text/plain";
        answer.body = "Invalid or expired sign-in callback.";
        scope.setSucceeded();
        return answer;
    }
    logEvent(LogArea::Callback, LogPhase::Accepted, LogReason::None);
    state.accepted = true;
    state.code = code;
    state.error = error;
    state.condition.notify_all();

    // The browser waits here while the sign-in exchanges the code and registers the installation.
    state.condition.wait_for(lock, ms(accountTimings().callbackHoldMs),
        [&state] { return state.finished || state.cancelFlag.load(); });
    answer.status = 303;
    answer.headers = {{"Cache-Control", "no-store"}, {"Content-Security-Policy", "default-src 'none'"},
        {"Referrer-Policy", "no-referrer"},
        {"Location", state.pendingLogin.value(QStringLiteral("authFlow")).toObject().value(QStringLiteral("resultUrl")).toString().toUtf8()}};
    state.responded = true;
    state.condition.notify_all();
    scope.setSucceeded();
    return answer;
}

struct AuthCallbackServer::Impl
{
    AccountClient &client;
    AuthCallbackState &state;
    std::unique_ptr<GuardedHttpServer> server = std::make_unique<GuardedHttpServer>(callbackLimits());
    int port = 0;
    bool started = false;
    bool tornDown = false;
    std::thread listener;
    std::thread watcher;

    Impl(AccountClient &c, AuthCallbackState &s) : client(c), state(s) {}
};

AuthCallbackServer::AuthCallbackServer(AccountClient &client, AuthCallbackState &state)
    : d(std::make_unique<Impl>(client, state))
{
    // One request per connection: a browser's idle keep-alive connection never holds the teardown.
    d->server->set_keep_alive_max_count(1);
    // The port is this server's alone: SO_REUSEADDR (a port left in TIME_WAIT by the last attempt
    // can be taken again) but not the library's default SO_REUSEPORT, with which another program
    // could bind the same port beside it and be handed the browser's code.
    d->server->set_socket_options([](socket_t socket) {
        const int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Only GET (and HEAD, which the library routes alike) is served: any other request is answered
    // 404 before a byte of its body is read, and the body is discarded, never kept.
    d->server->set_pre_routing_handler([](const httplib::Request &request, httplib::Response &response) {
        if (request.method == "GET" || request.method == "HEAD")
            return httplib::Server::HandlerResponse::Unhandled;
        response.status = 404;
        GuardedHttpServer::endConnectionAfterAnswer(response);
        return httplib::Server::HandlerResponse::Handled;
    });
    d->server->Get(kAuthCallbackPath, [this](const httplib::Request &request, httplib::Response &response) {
        const size_t question = request.target.find('?');
        const QByteArray query = question == std::string::npos
            ? QByteArray()
            : QByteArray::fromStdString(request.target.substr(question + 1));
        const AuthCallbackAnswer answer = d->client.handleAuthCallback(d->state, query);
        response.status = answer.status;
        for (const auto &[name, value] : answer.headers)
            response.set_header(name.toStdString(), value.toStdString());
        if (!answer.body.isEmpty())
            response.set_content(answer.body.toStdString(), answer.contentType.toStdString());
    });
}

AuthCallbackServer::~AuthCallbackServer()
{
    teardown();
}

bool AuthCallbackServer::bind(int port, OperationError &error)
{
    LogFields fields;
    if (port > 0) {
        if (d->server->bind_to_port("127.0.0.1", port))
            d->port = port;
    } else {
        const int chosen = d->server->bind_to_any_port("127.0.0.1");
        d->port = chosen > 0 ? chosen : 0;
    }
    fields.port = d->port > 0 ? d->port : port;
    if (d->port <= 0) {
        logEvent(LogArea::Callback, LogPhase::Failed, LogReason::None, fields);
        setOperationError(error, QStringLiteral("callback_unavailable"),
            QStringLiteral("Cannot open the sign-in callback. Retry after closing the competing application."));
        return false;
    }
    logEvent(LogArea::Callback, LogPhase::Started, LogReason::None, fields);
    return true;
}

int AuthCallbackServer::port() const
{
    return d->port;
}

QString AuthCallbackServer::redirectUri() const
{
    return QStringLiteral("http://127.0.0.1:%1/auth_callback").arg(d->port);
}

void AuthCallbackServer::start()
{
    if (d->port <= 0 || d->started)
        return;
    d->started = true;
    AuthCallbackState &state = d->state;
    GuardedHttpServer &server = *d->server;
    d->listener = std::thread([&server, &state] {
        server.listen_after_bind();
        state.listenerEnded.store(true);
        std::lock_guard<std::mutex> lock(state.mutex);
        state.condition.notify_all();
    });
    while (!server.is_running() && !state.listenerEnded.load())
        std::this_thread::yield();
    d->watcher = std::thread([&server, &state] {
        std::unique_lock<std::mutex> lock(state.mutex);
        while (!state.finished) {
            if (state.cancelFlag.load() && server.is_running()) {
                server.stop();
                state.stoppedByWatcher = true;
                state.condition.notify_all();
                return;
            }
            state.condition.wait_for(lock, ms(accountTimings().callbackWatcherPollMs));
        }
    });
}

bool AuthCallbackServer::waitForCode(QString &code, OperationError &error)
{
    AuthCallbackState &state = d->state;
    const QJsonObject flow = state.pendingLogin.value(QStringLiteral("authFlow")).toObject();
    const QDateTime expiry = QDateTime::fromString(flow.value(QStringLiteral("expiresAt")).toString(), Qt::ISODateWithMs);
    // The service names the end; one centuries away is waited for as one a century away, which
    // keeps the deadline within the steady clock's range.
    constexpr qint64 kLongestWaitMs = qint64(100) * 365 * 24 * 3600 * 1000;
    const qint64 leftMs =
        expiry.isValid() ? qBound<qint64>(0, expiry.toMSecsSinceEpoch() - wallClockMs(), kLongestWaitMs) : 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(leftMs);

    std::unique_lock<std::mutex> lock(state.mutex);
    while (state.code.isEmpty()) {
        if (!state.error.isEmpty() || state.cancelFlag.load() || std::chrono::steady_clock::now() >= deadline)
            break;
        const auto step = std::chrono::steady_clock::now() + ms(accountTimings().callbackWaitPollMs);
        state.condition.wait_until(lock, std::min(step, deadline));
    }
    if (state.cancelFlag.load()) {
        lock.unlock();
        setOperationError(error, QStringLiteral("cancelled"), QStringLiteral("Sign-in cancelled."));
        return false;
    }
    if (!state.code.isEmpty()) {
        code = state.code;
        return true;
    }
    const bool declined = !state.error.isEmpty();
    lock.unlock();
    logEvent(LogArea::Callback, LogPhase::Failed, declined ? LogReason::AuthorizationDenied : LogReason::CallbackTimeout);
    setOperationError(error, QStringLiteral("login_failed"),
        declined ? QStringLiteral("Browser sign-in was declined.") : QStringLiteral("Browser sign-in timed out."));
    return false;
}

void AuthCallbackServer::teardown()
{
    if (d->tornDown)
        return;
    d->tornDown = true;
    AuthCallbackState &state = d->state;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.finished = true;
        state.condition.notify_all();
    }
    if (d->watcher.joinable())
        d->watcher.join();
    if (!d->started && d->port > 0) {
        // Bound but never started: the library closes its socket only when it stops a running
        // loop, so the loop runs for a moment and is stopped at once, leaving no port behind.
        GuardedHttpServer &server = *d->server;
        std::atomic<bool> ended{false};
        d->listener = std::thread([&server, &ended] {
            server.listen_after_bind();
            ended.store(true);
        });
        while (!server.is_running() && !ended.load())
            std::this_thread::yield();
        server.stop();
        d->listener.join();
    } else if (d->started) {
        std::unique_lock<std::mutex> lock(state.mutex);
        if (!state.cancelFlag.load()) {
            state.condition.wait_for(lock, ms(accountTimings().callbackRedirectGraceMs),
                [&state] { return state.responded; });
        }
        const bool stopped = state.stoppedByWatcher;
        lock.unlock();
        if (!stopped)
            d->server->stop();
        if (d->listener.joinable())
            d->listener.join();
    }
    d->server.reset();
}

} // namespace ztaccount
