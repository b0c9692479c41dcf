// Filing probe events at a high rate: the event group store alone, the event model, and the model
// under a filtering proxy as the monitor window has one. The goal is 160,000 events a second on
// one core: ten times all sixteen ports at full MIDI rate (31,250 baud, about 1,000 three-byte
// messages a second each). Counters: events per second and the heap bytes held per stored event.

#include "monitor/eventgroupstore.h"
#include "monitor/eventmodel.h"

#include <QSortFilterProxyModel>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Traffic of a busy preset: every incoming event answered by 0 to 3 outgoing ones (1.4 on
// average: mostly transposed or remapped single events, some chords, some filtered away), with a
// clock tick every eighth group that a timed pipe answers. About 2.5 events a group.
std::vector<event_t> traffic(size_t count)
{
    std::vector<event_t> events;
    events.reserve(count + 4);
    static const int outputsPerInput[] = {1, 1, 2, 3, 0};
    uint32_t ticks = 0;
    for (size_t group = 0; events.size() < count; ++group) {
        ticks += 3;
        const uint8_t key = uint8_t(36 + group % 48);
        if (group % 8 == 7) {
            events.push_back(event_make_midi(ticks, EVENT_TYPE_TIMED, EVENT_DIRECTION_OUTPUT,
                                             midi_event_make(0, 0xF, 0xF8, 0, 0)));
            continue;
        }
        events.push_back(event_make_midi(ticks, EVENT_TYPE_EVENT, EVENT_DIRECTION_INPUT,
                                         midi_event_make(0, 0x9, 0x90, key, 100)));
        for (int i = 0; i < outputsPerInput[group % 5]; ++i)
            events.push_back(event_make_midi(ticks, EVENT_TYPE_EVENT, EVENT_DIRECTION_OUTPUT,
                                             midi_event_make(1, 0x9, 0x91, uint8_t(key + 4 * i), 100)));
    }
    events.resize(count);
    return events;
}

// Cut into probe batches of `batch` events, as the hub link delivers them.
std::vector<std::vector<event_t>> batches(const std::vector<event_t> &events, size_t batch)
{
    std::vector<std::vector<event_t>> out;
    for (size_t i = 0; i < events.size(); i += batch)
        out.emplace_back(events.begin() + long(i), events.begin() + long(std::min(events.size(), i + batch)));
    return out;
}

// Heap in use: the arena's allocated blocks plus the large blocks malloc maps on its own (the
// group vector of a long session is one of those).
size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

constexpr size_t eventsPerRun = size_t(1) << 20;

// bytesPerEvent 0: not measured.
void setCounters(benchmark::State &state, size_t events, double bytesPerEvent)
{
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(events));
    state.counters["events/s"] = benchmark::Counter(double(state.iterations()) * double(events),
                                                    benchmark::Counter::kIsRate);
    if (bytesPerEvent > 0)
        state.counters["bytes/event"] = bytesPerEvent;
}

// Batch size as the argument: 1 (one event at a time), 64, 24,000 (a 150 ms poll at the goal rate).
void BM_EventGroupStoreAppend(benchmark::State &state)
{
    const auto input = batches(traffic(eventsPerRun), size_t(state.range(0)));
    double bytesPerEvent = 0;
    uint64_t groups = 0;
    for (auto _ : state) {
        const size_t before = heapInUse();
        auto store = std::make_unique<EventGroupStore>();
        EventGroupMetadata meta{0, 0, 1, 1};
        for (const auto &b : input) {
            meta.firstOrderId = meta.lastOrderId + 1;
            meta.lastOrderId += b.size();
            store->addEvents(b, &meta);
            store->markRead();
        }
        state.PauseTiming();
        bytesPerEvent = double(heapInUse() - before) / double(eventsPerRun);
        groups = store->size();
        state.ResumeTiming();
        store.reset(); // freeing is part of the cost of a session
    }
    setCounters(state, eventsPerRun, bytesPerEvent);
    state.counters["groups"] = double(groups);
}
BENCHMARK(BM_EventGroupStoreAppend)->Arg(1)->Arg(64)->Arg(24000)->Unit(benchmark::kMillisecond);

// A ring of 4,096 groups keeps its memory: steady state after the first pass.
void BM_EventGroupStoreRingAppend(benchmark::State &state)
{
    const auto input = batches(traffic(eventsPerRun), 64);
    EventGroupStore store({1, 4096});
    for (auto _ : state) {
        for (const auto &b : input) {
            store.addEvents(b, nullptr);
            store.markRead();
        }
    }
    setCounters(state, eventsPerRun, 0);
}
BENCHMARK(BM_EventGroupStoreRingAppend)->Unit(benchmark::kMillisecond);

void BM_EventModelAppend(benchmark::State &state)
{
    const auto input = batches(traffic(eventsPerRun), size_t(state.range(0)));
    double bytesPerEvent = 0;
    for (auto _ : state) {
        const size_t before = heapInUse();
        auto model = std::make_unique<EventModel>();
        EventGroupMetadata meta{0, 0, 1, 1};
        for (const auto &b : input) {
            meta.firstOrderId = meta.lastOrderId + 1;
            meta.lastOrderId += b.size();
            model->addEvents(b, meta);
        }
        state.PauseTiming();
        bytesPerEvent = double(heapInUse() - before) / double(eventsPerRun);
        state.ResumeTiming();
        model.reset();
    }
    setCounters(state, eventsPerRun, bytesPerEvent);
}
BENCHMARK(BM_EventModelAppend)->Arg(1)->Arg(64)->Arg(24000)->Unit(benchmark::kMillisecond);

// The monitor window filters through a proxy, which maps every inserted row. Arguments: batch
// size and events per run (the proxy's cost per insertion grows with the rows it holds).
void BM_EventModelAppendUnderProxy(benchmark::State &state)
{
    const size_t events = size_t(state.range(1));
    const auto input = batches(traffic(events), size_t(state.range(0)));
    for (auto _ : state) {
        EventModel model;
        QSortFilterProxyModel proxy;
        proxy.setDynamicSortFilter(true);
        proxy.setSourceModel(&model);
        for (const auto &b : input)
            model.addEvents(b);
        benchmark::DoNotOptimize(proxy.rowCount());
    }
    setCounters(state, events, 0);
}
BENCHMARK(BM_EventModelAppendUnderProxy)
    ->Args({64, 1 << 17})
    ->Args({64, 1 << 18})
    ->Args({24000, 1 << 18})
    ->Unit(benchmark::kMillisecond);

} // namespace
