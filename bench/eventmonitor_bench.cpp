// The event monitor shown (offscreen) while probe batches stream into its event model at 20,000
// events a second, more than every port of the hub at full MIDI rate, as the hub link delivers
// them: one batch per 150 ms poll. Each batch is one pass of the event loop (the model's signals,
// the proxy, the flat rows, the view's layout and painting). The run covers several times the
// monitor's bound on kept events, so it measures the steady state that an hour-long session
// stays in once the oldest groups are being dropped.
//
// Goals: the GUI thread keeps up (busy share of the stream's time well below 1, so no backlog
// builds up) and no pass takes longer than 50 ms. Counters: the longest and the mean pass in ms,
// the passes over 50 ms, the busy share, the events and rows kept at the end, and the heap held
// then (MB), which is what an hour of such a stream holds. The second run, with a smaller bound,
// is a quick look at the same path.

#include "monitor/eventmodel.h"
#include "monitor/eventmonitor.h"

#include "probetraffic.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstdint>

namespace {

size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

constexpr double eventsPerSecond = 20000;
constexpr double pollMs = 150;
constexpr size_t eventsPerBatch = size_t(eventsPerSecond * pollMs / 1000);

// Argument: the bound on kept events; the stream runs for 2.5 times that many events.
void BM_EventMonitorStream(benchmark::State &state)
{
    const size_t limit = size_t(state.range(0));
    const size_t batches = limit * 5 / 2 / eventsPerBatch;
    double maxPassMs = 0;
    double totalMs = 0;
    double heapMb = 0;
    int slowPasses = 0;
    size_t keptEvents = 0;
    int rows = 0;
    for (auto _ : state) {
        const size_t heapBefore = heapInUse();
        auto model = std::make_unique<EventModel>();
        model->setEventLimit(limit);
        auto monitor = std::make_unique<EventMonitor>();
        monitor->setModel(model.get(), nullptr);
        monitor->resize(800, 600);
        monitor->show();
        QApplication::processEvents();

        ProbeTraffic traffic;
        EventGroupMetadata meta{0, 0, 1, 1};
        maxPassMs = 0;
        totalMs = 0;
        slowPasses = 0;
        for (size_t b = 0; b < batches; ++b) {
            const std::vector<event_t> batch = traffic.next(eventsPerBatch);
            meta.firstOrderId = meta.lastOrderId + 1;
            meta.lastOrderId += batch.size();
            QElapsedTimer pass;
            pass.start();
            model->addEvents(batch, meta);
            QApplication::processEvents();
            const double ms = double(pass.nsecsElapsed()) / 1e6;
            maxPassMs = std::max(maxPassMs, ms);
            slowPasses += ms > 50 ? 1 : 0;
            totalMs += ms;
        }
        state.PauseTiming();
        heapMb = double(heapInUse() - heapBefore) / (1024.0 * 1024.0);
        keptEvents = model->eventCount();
        rows = monitor->proxy().rowCount();
        state.ResumeTiming();
        monitor.reset();
        model.reset();
    }
    state.counters["max_pass_ms"] = maxPassMs;
    state.counters["mean_pass_ms"] = totalMs / double(batches);
    state.counters["passes_over_50ms"] = slowPasses;
    state.counters["busy_share"] = totalMs / (double(batches) * pollMs);
    state.counters["kept_events"] = double(keptEvents);
    state.counters["rows"] = double(rows);
    state.counters["heap_MB"] = heapMb;
}
BENCHMARK(BM_EventMonitorStream)
    ->Arg(EventModel::DefaultEventLimit)
    ->Arg(300000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
