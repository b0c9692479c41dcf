// The hub mirror reading presets from a hub that cannot be trusted: a simulated hub (small pipe
// and mapping capacities) whose active preset and one stored slot hold records, heads and links
// from the fuzz input (loops, ids past the capacity), and whose answers to the store, value and
// data reads are rewritten from the input (another id, port, key or index, other links, other
// lengths). The mirror reads the preset back, reads a slot, the description, the comments and the
// port names, and uploads a store of input bytes: the input's first byte picks which of these a
// run does (% 8: 0-3 one of them, 4-7 all four), so that most runs are a connect and one of them. No run may crash, read outside a buffer, leak, leave the mirror syncing (status 2) after an
// operation returned, or return a heap whose size is not the hub's capacity.

#include "device/devicetimeouts.h"
#include "device/zentrelsync.h"
#include "pipecore/heappipes.h"
#include "hubfuzzharness.h"
#include "simhubfuzzlink.h"

#include <cstdlib>
#include <memory>

namespace {

void fillPreset(FuzzInput &in, SimPreset &preset)
{
    const size_t pipes = in.byte() % 24;
    for (size_t i = 0; i < pipes && !preset.pipes.empty(); ++i) {
        pipe_t &record = preset.pipes[in.byte() % preset.pipes.size()];
        for (uint8_t &b : record.bytes)
            b = in.byte();
    }
    for (pipe_id_t &head : preset.heads)
        head = in.byte() < 200 ? 0 : in.byte();
    const size_t mappings = in.byte() % 16;
    for (size_t i = 0; i < mappings && !preset.mappings.empty(); ++i) {
        mapping_t &record = preset.mappings[in.byte() % preset.mappings.size()];
        for (uint8_t &b : record.bytes)
            b = in.byte();
    }
    const size_t keys = in.byte() % 8;
    for (size_t i = 0; i < keys; ++i)
        preset.keyHeads[in.byte() % MAPPING_KEY_COUNT] = in.word(2) % 256;
    preset.description.assign(in.byte() % 24, 'd');
}

void checkAfter(const ZentrelSync &sync)
{
    if (sync.status() == ZentrelSync::STATUS_SYNCING)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    makeFuzzApplication("fuzz_hubpreset");
    setDeviceTimeouts(deliveringHubTimeouts());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const uint8_t choice = in.byte() % 8;
    const uint8_t operations = choice < 4 ? uint8_t(1u << choice) : 0x0F;
    SimHubConfig config;
    config.pipeCount = uint16_t(1 + in.byte() % 48);
    config.mappingCount = uint16_t(in.byte() % 40);
    config.presetCount = 2;
    config.microtuningCount = 0; // the connect reads none
    FuzzSimHubLink link(config);
    ZentrelSync sync;
    link.port.deliverTo(&sync.transport());
    version_info_t hardware, firmware;
    uint32_t mode = 0;
    if (sync.connectDevice(hardware, firmware, mode, in.byte() & 1, link.ref, link.ref) != ZentrelSync::CONNECT_OK)
        return 0;

    {
        SimHub &h = link.port.hub;
        SimHubState state = h.state();
        fillPreset(in, state.active);
        fillPreset(in, state.presets[1]);
        state.values[SimKey::StoredSlotMask] = 2;
        h.loadState(state);
        // Rewrites of the reads' answers, from the rest of the input: which reads, where, what.
        h.setAnswerRewriter([&in](const SimBytes &request, SimBytes &answer) {
            if (in.empty() || answer.size() < 3 || (request[0] != 3 && request[0] != 5 && request[0] != 7
                                                    && request[0] != 19 && request[0] != 21 && request[0] != 26
                                                    && request[0] != 29))
                return;
            const uint8_t choice = in.byte();
            if (choice < 160)
                return;
            const size_t at = 2 + in.byte() % (answer.size() - 2);
            answer[at] = in.byte();
            if (choice >= 250 && request[0] == 26)
                answer.resize(answer.size() + in.byte() % 8, 'x'); // bytes past the count
        });
    }

    int32_t result = 0;
    if (operations & 0x01) {
        const QSharedPointer<HeapPipes> active = sync.readPreset(ZentrelSync::ACTIVE_PRESET, &result);
        checkAfter(sync);
        if (active && (active->store().count() != std::min<uint16_t>(sync.maxPipeCount(), 256)
                       || active->capacity() != sync.maxMappingCount() || result != 0))
            abort();
    }
    if (operations & 0x02) {
        const QSharedPointer<HeapPipes> slot = sync.readPreset(1, &result);
        checkAfter(sync);
        if (slot && result != 0)
            abort();
    }
    if (operations & 0x04) {
        sync.presetDescription(1);
        sync.readAnnotations(ZentrelSync::ACTIVE_PRESET);
        QString names[32];
        sync.readPresetPortNames(names, 1);
    }
    if (!(operations & 0x08)) {
        link.port.hub.setAnswerRewriter(nullptr);
        sync.disconnectDevice();
        return 0;
    }

    // A store of input bytes, links and loops included, uploaded.
    HeapPipes store(uint16_t(1 + in.byte() % 32), uint16_t(in.byte() % 24));
    for (uint16_t id = 1; id < store.store().count() && !in.empty(); ++id) {
        pipe_t record;
        for (uint8_t &b : record.bytes)
            b = in.byte();
        store.store().setPipe(pipe_id_t(id), record);
    }
    for (uint8_t list = 0; list < PIPE_LIST_COUNT; ++list)
        store.store().setPipelineHead(list, in.byte() % 40, false);
    for (uint16_t index = 1; index < store.capacity() && !in.empty(); ++index)
        store.setMappingRaw(index, uint32_t(in.word(2)) << 16 | in.word(2), uint32_t(in.word(2)) << 16 | in.word(2));
    for (uint8_t key = 0; key < 4; ++key)
        store.setKeyHeadRaw(key, in.byte() % 24);
    sync.uploadPreset(store.store(), store, &result);
    checkAfter(sync);

    link.port.hub.setAnswerRewriter(nullptr);
    sync.disconnectDevice();
    return 0;
}
