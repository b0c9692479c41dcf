// The hub link's preset transfers against the in-process simulated hub, through the real serial
// layer (frames, SerialAPI, the transport's reader thread): the upload of a full preset (255
// pipes, 511 mappings, 915 requests) and its read-back (960 requests with the port names and
// comments). The simulated hub answers at once, so the time measured is the editor's own per
// request, in wall time since the reader thread takes part. A real hub at 115200 baud spends
// about 1 ms per request on the wire alone; the code should stay far below that, so that the
// link sets the time. Counters: requests per second and seconds per request.

#include "device/hubpresetfixture.h"

#include "device/serialapi.h"
#include "device/zentrelsync.h"
#include "simhub/simhubserialbackend.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct HubLink
{
    std::shared_ptr<SimHub> hub = std::make_shared<SimHub>(SimHubConfig(), std::make_shared<ManualSimClock>(0));
    std::shared_ptr<SimHubPort> port = std::make_shared<SimHubPort>("/sim/bench", hub);
    std::unique_ptr<SerialAPI> api;
    ZentrelSync sync;

    HubLink()
    {
        auto backend = std::make_unique<SimHubSerialBackend>();
        backend->add(port);
        api = std::make_unique<SerialAPI>(std::move(backend));
        version_info_t hardware, firmware;
        uint32_t mode = 0;
        const CommPortRef ref(api.get(), 1);
        connected = sync.connectDevice(hardware, firmware, mode, 0, ref, ref) == ZentrelSync::CONNECT_OK;
    }
    ~HubLink() { sync.disconnectDevice(); }

    // Requests the hub received since the last call.
    size_t takeRequestCount()
    {
        return port->withHub([](SimHub &h) {
            const size_t count = h.requestLog().size();
            h.clearLog();
            return count;
        });
    }

    bool connected = false;
};

void setRequestCounters(benchmark::State &state, size_t requests)
{
    const double total = double(requests);
    state.counters["requests/s"] = benchmark::Counter(total, benchmark::Counter::kIsRate);
    state.counters["s/request"] = benchmark::Counter(total, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_HubUploadFullPreset(benchmark::State &state)
{
    HubLink link;
    const std::unique_ptr<HeapPipes> preset = makeFullPreset();
    if (!link.connected) {
        state.SkipWithError("the simulated hub did not connect");
        return;
    }
    link.takeRequestCount();
    size_t requests = 0;
    for (auto _ : state) {
        int32_t result = 0;
        if (!link.sync.uploadPreset(preset->store(), *preset, &result)) {
            state.SkipWithError("the upload failed");
            return;
        }
        requests += link.takeRequestCount();
    }
    setRequestCounters(state, requests);
}
BENCHMARK(BM_HubUploadFullPreset)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HubReadBackFullPreset(benchmark::State &state)
{
    HubLink link;
    const std::unique_ptr<HeapPipes> preset = makeFullPreset();
    if (!link.connected || !link.sync.uploadPreset(preset->store(), *preset, nullptr)) {
        state.SkipWithError("the simulated hub did not take the preset");
        return;
    }
    link.takeRequestCount();
    size_t requests = 0;
    for (auto _ : state) {
        int32_t result = 0;
        const QSharedPointer<HeapPipes> heap = link.sync.readPreset(ZentrelSync::ACTIVE_PRESET, &result);
        if (!heap) {
            state.SkipWithError("the read-back failed");
            return;
        }
        benchmark::DoNotOptimize(heap.data());
        requests += link.takeRequestCount();
    }
    setRequestCounters(state, requests);
}
BENCHMARK(BM_HubReadBackFullPreset)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
