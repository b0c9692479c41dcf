// The account diagnostics log costs nothing while it is off: a LogScope holding one logEvent is
// measured beside a bare relaxed atomic load and branch (goal: at most 2x), and
// BM_AccountLogOffVersusBareLoad reports the two per-iteration times and their ratio from one run.
// With the log on and its lines going to /dev/null, BM_AccountLogLineToDevNull reports the cost of
// one line.

#include "account/accountconfig.h"
#include "account/accountlog.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>

namespace {

using namespace ztaccount;

std::atomic<bool> g_bareFlag{false};

inline void scopeWithOneEvent()
{
    LogScope scope(LogArea::Sync, nullptr, true);
    logEvent(LogArea::Sync, LogPhase::Changed, LogReason::None);
    scope.setSucceeded();
}

inline void bareLoadAndBranch()
{
    if (g_bareFlag.load(std::memory_order_relaxed))
        benchmark::DoNotOptimize(g_bareFlag);
}

void BM_AccountLogScopeOff(benchmark::State &state)
{
    testhooks::resetLogSession();
    for (auto _ : state)
        scopeWithOneEvent();
}
BENCHMARK(BM_AccountLogScopeOff);

void BM_BareRelaxedLoadAndBranch(benchmark::State &state)
{
    for (auto _ : state)
        bareLoadAndBranch();
}
BENCHMARK(BM_BareRelaxedLoadAndBranch);

// Both loops timed in one run, alternating, so the ratio is read off one line.
void BM_AccountLogOffVersusBareLoad(benchmark::State &state)
{
    testhooks::resetLogSession();
    constexpr int kRounds = 1 << 20;
    double scopeNs = 0, bareNs = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kRounds; ++i) {
            scopeWithOneEvent();
            benchmark::ClobberMemory();
        }
        auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < kRounds; ++i) {
            bareLoadAndBranch();
            benchmark::ClobberMemory();
        }
        auto t2 = std::chrono::steady_clock::now();
        scopeNs += std::chrono::duration<double, std::nano>(t1 - t0).count() / kRounds;
        bareNs += std::chrono::duration<double, std::nano>(t2 - t1).count() / kRounds;
    }
    const double runs = double(state.iterations());
    state.counters["scope_ns"] = scopeNs / runs;
    state.counters["bare_ns"] = bareNs / runs;
    state.counters["ratio"] = bareNs > 0 ? scopeNs / bareNs : 0;
}
BENCHMARK(BM_AccountLogOffVersusBareLoad)->Iterations(20);

void BM_AccountLogLineToDevNull(benchmark::State &state)
{
    FILE *devNull = std::fopen("/dev/null", "wb");
    if (!devNull) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    testhooks::resetLogSession();
    const LogSink previous = setLogSink([devNull](const QByteArray &line) {
        std::fwrite(line.constData(), 1, size_t(line.size()), devNull);
        std::fflush(devNull);
    });
    const QByteArray variable = qgetenv("ZT_ACCOUNT_LOG");
    qputenv("ZT_ACCOUNT_LOG", "1");
    startLogSession(AccountConfig::builtIn());
    LogFields fields;
    fields.durationMs = 12;
    fields.httpStatus = 200;
    for (auto _ : state)
        logEvent(LogArea::Refresh, LogPhase::Succeeded, LogReason::None, fields);
    state.SetItemsProcessed(state.iterations());
    testhooks::resetLogSession();
    setLogSink(previous);
    qputenv("ZT_ACCOUNT_LOG", variable);
    std::fclose(devNull);
}
BENCHMARK(BM_AccountLogLineToDevNull);

} // namespace
