// The sign-in callback server, median of 50 attempts each:
// - from the cancellation to the server's accept loop ended; goal at most 2 times the cancel
//   watcher's 50 ms period;
// - from the attempt's end to the teardown done while a browser is held on its connection (it gets
//   its redirect during the teardown); goal at most the 250 ms redirect grace plus 50 ms.
// Both report the median in milliseconds and its ratio to the goal.

#include "account/accountclient.h"
#include "account/authcallback.h"
#include "account/accounttimings.h"
#include "account/operationerror.h"

#include <httplib.h>

#include <benchmark/benchmark.h>

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace ztaccount;
using Clock = std::chrono::steady_clock;

// Sorts a copy and takes the upper middle element for an even count (50 values: index 25, the 26th
// smallest), in milliseconds; 0 when empty.
double medianMs(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2] * 1000;
}

// A pending login whose state "s" matches the browser's query below, with a result URL on port 9
// and an expiry ten minutes ahead.
QJsonObject pendingLogin()
{
    return QJsonObject{{QStringLiteral("state"), QStringLiteral("s")},
        {QStringLiteral("authFlow"),
            QJsonObject{{QStringLiteral("resultUrl"), QStringLiteral("http://127.0.0.1:9/r")},
                {QStringLiteral("expiresAt"),
                    QDateTime::currentDateTimeUtc().addSecs(600).toString(Qt::ISODate)}}}};
}

// Each attempt makes a fresh cancel flag, callback state and server, bound to port 0 so the system
// picks a free port.
void BM_AuthCallbackCancelToStopped(benchmark::State &state)
{
    AccountClient client(AccountConfig(AccountConfig::Empty{}), nullptr);
    std::vector<double> seconds;
    for (auto _ : state) {
        for (int attempt = 0; attempt < 50; ++attempt) {
            std::atomic<bool> cancel{false};
            const QJsonObject login = pendingLogin();
            AuthCallbackState callback(cancel, login);
            AuthCallbackServer server(client, callback);
            OperationError error;
            if (!server.bind(0, error)) {
                state.SkipWithError("the callback did not bind");
                return;
            }
            server.start();
            // The clock starts before the flag is set, and the loop spins until the accept loop
            // reports it has ended.
            const auto start = Clock::now();
            cancel = true;
            while (!callback.listenerEnded.load())
                std::this_thread::yield();
            seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
    }
    // The goal is twice the watcher's period, e.g. a 50 ms period and a 60 ms median give 0.6.
    const double period = double(accountTimings().callbackWatcherPollMs);
    state.counters["cancel_to_stopped_ms"] = medianMs(seconds);
    state.counters["ratio_to_goal"] = medianMs(seconds) / (2 * period);
}
BENCHMARK(BM_AuthCallbackCancelToStopped)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_AuthCallbackTeardownWithHeldBrowser(benchmark::State &state)
{
    AccountClient client(AccountConfig(AccountConfig::Empty{}), nullptr);
    std::vector<double> seconds;
    for (auto _ : state) {
        for (int attempt = 0; attempt < 50; ++attempt) {
            std::atomic<bool> cancel{false};
            const QJsonObject login = pendingLogin();
            AuthCallbackState callback(cancel, login);
            AuthCallbackServer server(client, callback);
            OperationError error;
            if (!server.bind(0, error)) {
                state.SkipWithError("the callback did not bind");
                return;
            }
            server.start();
            // A browser that asks with state s and code c and waits up to 30 s for the reply, so
            // it is still connected while teardown runs.
            std::thread browser([port = server.port()] {
                httplib::Client connection("127.0.0.1", port);
                connection.set_read_timeout(std::chrono::seconds(30));
                connection.Get("/auth_callback?state=s&code=c");
            });
            QString code;
            // The code is received before the clock starts, so only the teardown is timed.
            server.waitForCode(code, error);
            const auto start = Clock::now();
            server.teardown();
            seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            // Joined after the timing, once its redirect has come back.
            browser.join();
        }
    }
    // The grace plus 50 ms, e.g. 250 + 50 = 300 ms; a 270 ms median gives 0.9.
    const double goal = double(accountTimings().callbackRedirectGraceMs + 50);
    state.counters["teardown_ms"] = medianMs(seconds);
    state.counters["ratio_to_goal"] = medianMs(seconds) / goal;
}
BENCHMARK(BM_AuthCallbackTeardownWithHeldBrowser)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
