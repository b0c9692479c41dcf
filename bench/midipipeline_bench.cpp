/*
 * Builds a full pipe store once per benchmark and times two paths over it: resetting a
 * MidiPipeline from the store and its mappings, and applying one mapped value to a pipe. FullStore
 * hands its slot vector, mapping records and key heads to MidiPipes and MidiMappings as raw
 * pointers, so those vectors must stay alive as long as the objects that point into them.
 */
#include "pipecore/midimappings.h"
#include "pipecore/midipipeline.h"
#include "pipecore/midipipes.h"
#include "pipecore/midipipeseditor.h"
#include "pipecore/pipetypetable.h"
#include "pipecore/records_basic.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// A full 256-slot store of five long rows: Input, 49 Transpose or Velocity Amp pipes, Output
// (255 pipes), plus a mapping table of 64 records onto one of the pipes.
struct FullStore
{
    std::vector<pipe_t> slots = std::vector<pipe_t>(256);
    std::vector<mapping_t> records = std::vector<mapping_t>(64, mapping_free());
    uint16_t heads[MAPPING_KEY_COUNT] = {};
    MidiPipes store;
    MidiPipesEditor editor;
    MidiMappings mappings;
    pipe_id_t transpose = 0;

    FullStore()
    {
        // The type table is set up before any pipe is added; each row's Input goes in with
        // predecessor 0 and every later pipe is chained after last.
        initPipeTypeTable();
        store.setStorage(slots.data(), 256, nullptr, nullptr);
        resetPipeStore(&store, &editor);
        for (port_t port = 0; port < 5; ++port) {
            pipe_t p;
            input_init(&p, port);
            pipe_id_t last = editor.addPipe(0, p);
            for (int i = 0; i < 49; ++i) {
                if (i % 2)
                    velocity_amp_init(&p, 300);
                else
                    transpose_init(&p, 1);
                last = editor.addPipe(last, p);
                // The first modifier added (i = 0, even, so a Transpose in row 0) is the one kept
                // for the mapping benchmark.
                if (transpose == 0)
                    transpose = last;
            }
            // Ports 0 to 4 give output ports 4, 5, 6, 7 and 4.
            output_init(&p, port_t(4 + port % 4));
            editor.addPipe(last, p);
        }
        mappings.init(&store, records.data(), 64, heads, nullptr);
        mappings.setEditor(&editor);
    }

    ~FullStore()
    {
        // The mappings are detached before the store, and both in the body, which runs before the
        // members they point into are destroyed.
        mappings.init(nullptr, nullptr, 0, nullptr, nullptr);
        store.setStorage(nullptr, 0, nullptr, nullptr);
    }
};

void BM_MidiPipelineResetFullStore(benchmark::State &state)
{
    FullStore s;
    if (s.editor.usedCount() != 256) {
        state.SkipWithError("the store did not fill");
        return;
    }
    MidiPipeline pipeline;
    for (auto _ : state) {
        const int code = MidiPipeline::reset(pipeline, &s.store, &s.mappings);
        benchmark::DoNotOptimize(code);
    }
    // Read once after the loop, so it reports the state left by the last reset only.
    if (pipeline.verifyResult() != MidiPipeline::Ok)
        state.SkipWithError(MidiPipeline::verifyResultText(pipeline.verifyResult()));
}
BENCHMARK(BM_MidiPipelineResetFullStore);

void BM_MappedValueApply(benchmark::State &state)
{
    FullStore s;
    mapping_t m = mapping_free();
    mapping_set_param(&m, 1);
    uint16_t predecessor = 0;
    // Adds m under key 20 onto the first Transpose pipe, then reads the stored record back so
    // every apply uses what the table holds.
    const uint16_t index = s.mappings.addMapping(&predecessor, s.transpose, 20, m);
    mapping_t record;
    s.mappings.mapping(index, &record);
    const midi_event_t trigger = {{0x0B, 0xB0, 20, 0}};
    uint8_t value = 0;
    for (auto _ : state) {
        // Alternate between two values so that every application writes the pipe.
        value = value == 40 ? 90 : 40;
        s.mappings.applyMapping(nullptr, nullptr, s.transpose, trigger, index, record, value);
    }
    benchmark::DoNotOptimize(s.slots[s.transpose]);
}
BENCHMARK(BM_MappedValueApply);

} // namespace
