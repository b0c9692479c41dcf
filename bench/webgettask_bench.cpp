// The download task's throughput: a 64 MiB body from the fake web host on 127.0.0.1 (plain http,
// so that the task's own work is what differs) through a WebGetTask in release-asset mode with its
// 64 MiB size limit and a receiver of every progress signal on this thread, side by side with a
// bare cpp-httplib Get of the same body from the same host with the same headers. Goal: at least
// 0.8 times the bare throughput (task time at most 1.25 times the bare time). Reports both medians
// and their ratio; the iteration time is the task's.

#include "app/webgettask.h"

#include "uicommon/uitexts.h"
#include "zentrelversion.h"

#include "support/webhost/fakewebhost.h"

#include <QEventLoop>
#include <QObject>

#include <httplib.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace {

constexpr uint64_t kBodyBytes = 64ull * 1024 * 1024;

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

void BM_WebGetTaskReleaseAsset64MiB(benchmark::State &state)
{
    zttest::FakeWebHost host;
    zttest::WebAnswer body;
    body.body = zttest::webPatternBytes(0, kBodyBytes); // made once, sent without copies
    body.headers = {{"Last-Modified", "Wed, 01 May 2024 10:00:00 GMT"}};
    host.answer("/ccnrpn.db", body);
    const QUrl url(QString::fromStdString(host.url("/ccnrpn.db")));

    httplib::Client bare(host.url(""));
    bare.set_default_headers({{"User-Agent", makeUserAgent("Zentrel Editor", kApplicationVersion, "Varnek")},
                              {"Accept-Encoding", "gzip, deflate"},
                              {"Cache-Control", "no-cache"}});

    std::vector<double> task;
    std::vector<double> plain;
    for (auto _ : state) {
        int progressSignals = 0;
        QByteArray received;
        const double taskSeconds = secondsOf([&] {
            WebGetTask download(url);
            download.setReleaseAsset(true);
            download.setMaxSize(qint64(kBodyBytes));
            QObject receiver;
            QEventLoop loop;
            QObject::connect(&download, &WebGetTask::progressChanged, &receiver, [&](int) { ++progressSignals; });
            QObject::connect(&download, &WebGetTask::finished, &loop, &QEventLoop::quit);
            download.start();
            loop.exec();
            download.waitForDone();
            received = download.data();
        });
        if (received.size() != qint64(kBodyBytes) || progressSignals == 0)
            state.SkipWithError("the task did not download the body with its progress");
        const double bareSeconds = secondsOf([&] {
            const httplib::Result result = bare.Get("/ccnrpn.db");
            if (!result || result->body.size() != kBodyBytes)
                state.SkipWithError("the bare Get did not download the body");
        });
        state.SetIterationTime(taskSeconds);
        task.push_back(taskSeconds);
        plain.push_back(bareSeconds);
    }
    const double taskMedian = medianOf(task);
    const double bareMedian = medianOf(plain);
    state.counters["task_ms"] = taskMedian * 1000;
    state.counters["bare_ms"] = bareMedian * 1000;
    state.counters["throughput_ratio"] = taskMedian > 0 ? bareMedian / taskMedian : 0;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBodyBytes));
}
BENCHMARK(BM_WebGetTaskReleaseAsset64MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
