// The telemetry store (a temporary database, the fake collector on 127.0.0.1 over plain http, which
// logs the bodies without opening them, so that the store's own work is what differs):
// - the GUI thread's time for 1,000 EditorTelemetry::record calls, side by side with 1,000
//   QThreadPool::start of an empty runnable, the floor of handing work off; goal: at most 2 times;
// - one upload of 50 stored events (pack, POST, delete), side by side with a bare cpp-httplib POST
//   of the same body to the same fake; goal: at most 2 times.
// Both report the two medians and their ratio; the iteration time is the store's.

#include "telemetry/editortelemetry.h"

#include "support/telemetrycollector/fakecollector.h"

#include <QCoreApplication>
#include <QRunnable>
#include <QTemporaryDir>
#include <QThreadPool>

#include <httplib.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace {

double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double secondsOf(const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void reportPair(benchmark::State &state, const std::vector<double> &mine, const std::vector<double> &bare)
{
    const double mineMedian = medianOf(mine);
    const double bareMedian = medianOf(bare);
    state.counters["store_ms"] = mineMedian * 1000;
    state.counters["bare_ms"] = bareMedian * 1000;
    state.counters["ratio"] = bareMedian > 0 ? mineMedian / bareMedian : 0;
}

class EmptyRunnable final : public QRunnable
{
public:
    void run() override {}
};

struct BenchStore
{
    zttest::FakeTelemetryCollector collector{zttest::FakeTelemetryCollector::Transport::Plain, nullptr, nullptr};
    QTemporaryDir directory;
    EditorTelemetry telemetry{TelemetryEndpoint{QString::fromStdString(collector.baseUrl()), QString()}};

    bool open()
    {
        const bool opened = telemetry.openDatabase(true, directory.filePath(QStringLiteral("t.db")).toUtf8(),
                                                   QUuid::createUuid(), QUuid::createUuid());
        telemetry.waitUntilIdle();
        return opened;
    }
};

void BM_TelemetryRecordHandOff(benchmark::State &state)
{
    BenchStore store;
    if (!store.open()) {
        state.SkipWithError("the store did not open");
        return;
    }
    const TelemetryEvent event = TelemetryEvent::laReq(QStringLiteral("GET"), QStringLiteral("/api/v1/status"), 200);
    std::vector<double> mine;
    std::vector<double> floor;
    for (auto _ : state) {
        const double recordSeconds = secondsOf([&] {
            for (int i = 0; i < 1000; ++i)
                store.telemetry.record(event);
        });
        store.telemetry.waitUntilIdle();
        const double poolSeconds = secondsOf([&] {
            for (int i = 0; i < 1000; ++i)
                QThreadPool::globalInstance()->start(new EmptyRunnable);
        });
        QThreadPool::globalInstance()->waitForDone();
        state.SetIterationTime(recordSeconds);
        mine.push_back(recordSeconds);
        floor.push_back(poolSeconds);
    }
    reportPair(state, mine, floor);
}
BENCHMARK(BM_TelemetryRecordHandOff)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_TelemetryUploadOfFifty(benchmark::State &state)
{
    BenchStore store;
    if (!store.open()) {
        state.SkipWithError("the store did not open");
        return;
    }
    httplib::Client bare(store.collector.baseUrl());
    std::vector<double> mine;
    std::vector<double> plain;
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i)
            store.telemetry.record(TelemetryEvent::msgShown(i, i % 2 == 0));
        store.telemetry.waitUntilIdle();
        store.collector.clearRequests();
        const double uploadSeconds = secondsOf([&] {
            store.telemetry.triggerSending();
            store.telemetry.waitUntilIdle();
        });
        const std::vector<zttest::CollectorRequest> requests = store.collector.requests();
        if (requests.size() != 1 || requests[0].status != 200) {
            state.SkipWithError("the upload did not arrive");
            break;
        }
        const std::string body = requests[0].body;
        const double bareSeconds = secondsOf([&] {
            const httplib::Result result = bare.Post("/zentrel/telemetry/v1/", body, "application/octet-stream");
            benchmark::DoNotOptimize(result);
        });
        state.SetIterationTime(uploadSeconds);
        mine.push_back(uploadSeconds);
        plain.push_back(bareSeconds);
    }
    reportPair(state, mine, plain);
}
BENCHMARK(BM_TelemetryUploadOfFifty)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

} // namespace
