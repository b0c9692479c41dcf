// The memory export and import against a hub that cannot be trusted: a simulated hub (small
// capacities, a few slots) whose stored slots, microtunings and names come from the fuzz input,
// and whose answers to the reads are rewritten from the input (other ids, keys, indexes,
// counts, lengths). The mirror exports the hub into an image, then imports it back, and imports
// an image of input values (names, microtunings with negative, huge or non-finite values); the
// input's first byte picks what a run does after the export (% 4: nothing, the import of the
// export's image, the import of the input's, both), so that most runs write less than all. No run may crash, read outside a buffer or leak; a valid
// image comes only from a connected hub, and an import reports only slots the hub has.

#include "device/devicetimeouts.h"
#include "device/zentrelsync.h"
#include "hubfuzzharness.h"
#include "simhubfuzzlink.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void fillPreset(FuzzInput &in, SimPreset &preset)
{
    const size_t pipes = in.byte() % 12;
    for (size_t i = 0; i < pipes && !preset.pipes.empty(); ++i) {
        pipe_t &record = preset.pipes[in.byte() % preset.pipes.size()];
        for (uint8_t &b : record.bytes)
            b = in.byte();
    }
    for (pipe_id_t &head : preset.heads)
        head = in.byte() < 220 ? 0 : in.byte();
    const size_t mappings = in.byte() % 8;
    for (size_t i = 0; i < mappings && !preset.mappings.empty(); ++i) {
        mapping_t &record = preset.mappings[in.byte() % preset.mappings.size()];
        for (uint8_t &b : record.bytes)
            b = in.byte();
    }
    preset.description.assign(in.byte() % 20, uint8_t(in.byte()));
    preset.portNames[in.byte() % preset.portNames.size()].assign(in.byte() % 40, uint8_t(in.byte()));
    preset.annotations.assign(SIM_ANNOTATION_BYTES, 0);
    const size_t comment = in.byte() % 64;
    for (size_t i = 0; i < comment; ++i)
        preset.annotations[i] = in.byte();
}

float fuzzValue(FuzzInput &in)
{
    uint32_t bits = in.word(4);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    makeFuzzApplication("fuzz_hubmemory");
    setDeviceTimeouts(deliveringHubTimeouts());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const uint8_t imports = in.byte() % 4;
    SimHubConfig config;
    config.pipeCount = uint16_t(1 + in.byte() % 24);
    config.mappingCount = uint16_t(in.byte() % 16);
    config.presetCount = uint8_t(1 + in.byte() % 3);
    config.microtuningCount = uint8_t(in.byte() % 3);
    FuzzSimHubLink link(config);
    ZentrelSync sync;
    link.port.deliverTo(&sync.transport());
    version_info_t hardware, firmware;
    uint32_t mode = 0;
    if (sync.connectDevice(hardware, firmware, mode, 1, link.ref, link.ref) != ZentrelSync::CONNECT_OK)
        return 0;
    const uint8_t presetCount = sync.presetCount();
    const uint8_t microtuningCount = sync.microtuningCount();

    // An image of input values (taken before the hub's answers start reading the input).
    ZentrelMemory made;
    made.valid = 1;
    made.presets.resize(in.byte() % 4);
    for (ZentrelMemory::Preset &preset : made.presets) {
        preset.description = QString::fromUtf8(QByteArray(in.byte() % 40, char(in.byte())));
        preset.portNames[in.byte() % 32] = QString::fromUtf8(QByteArray(in.byte() % 40, char(in.byte())));
    }
    made.microtunings.resize(in.byte() % 4);
    for (ZentrelMemory::Microtuning &tuning : made.microtunings) {
        tuning.values.resize(in.byte() % 5);
        for (float &value : tuning.values)
            value = fuzzValue(in);
        tuning.name = QString::fromUtf8(QByteArray(in.byte() % 24, char(in.byte())));
    }
    made.settings.storedPresetSlot = in.byte();
    made.settings.buttonHoldAction = in.byte();
    {
        SimHub &h = link.port.hub;
        SimHubState state = h.state();
        for (SimPreset &preset : state.presets)
            fillPreset(in, preset);
        state.values[SimKey::StoredSlotMask] = in.byte();
        for (SimMicrotuning &tuning : state.microtunings) {
            tuning.values.resize(in.byte() % 6);
            for (uint64_t &value : tuning.values)
                value = uint64_t(in.word(4)) << (in.byte() % 33);
            tuning.name.assign(in.byte() % 24, uint8_t(in.byte()));
        }
        h.loadState(state);
        // Rewrites of the reads' answers from the rest of the input: which reads, where, what.
        h.setAnswerRewriter([&in](const SimBytes &request, SimBytes &answer) {
            if (in.empty() || answer.size() < 3
                || (request[0] != 3 && request[0] != 5 && request[0] != 7 && request[0] != 19 && request[0] != 21
                    && request[0] != 25 && request[0] != 26 && request[0] != 29))
                return;
            const uint8_t choice = in.byte();
            if (choice < 170)
                return;
            const size_t at = 2 + in.byte() % (answer.size() - 2);
            answer[at] = in.byte();
            if (choice >= 250 && request[0] == 26)
                answer.resize(answer.size() + in.byte() % 8, 'x'); // bytes past the count
        });
    }

    ZentrelMemory image = sync.exportMemory();
    if (image.valid && (!sync.isConnected() || image.presets.size() != presetCount
                        || image.microtunings.size() != microtuningCount))
        abort();
    if (sync.status() == ZentrelSync::STATUS_SYNCING)
        abort();

    // The image back, whatever was read, and then the one of input values.
    image.valid = 1;
    for (const ZentrelMemory *source : {&image, &made}) {
        if (!(imports & (source == &image ? 0x01 : 0x02)))
            continue;
        std::set<uint8_t> failedPresets;
        std::set<uint8_t> failedMicrotunings;
        const uint32_t mask = sync.importMemory(failedPresets, failedMicrotunings, *source);
        if (mask & ~0x1Fu)
            abort();
        for (uint8_t slot : failedPresets) {
            if (slot >= presetCount)
                abort();
        }
        for (uint8_t slot : failedMicrotunings) {
            if (slot >= microtuningCount)
                abort();
        }
        if (sync.status() == ZentrelSync::STATUS_SYNCING)
            abort();
    }

    link.port.hub.setAnswerRewriter(nullptr);
    sync.disconnectDevice();
    return 0;
}
