#pragma once

// A full preset for the hub link's read-back and upload tests and its benchmark, built through the
// store editor as the document would build it: a Clock row (a generator on the tick list), 50 rows
// of an Input, three pipes and an Output (a Chance among the pipes of the first, so the tick list
// holds a timed pipe behind the generator), and a last row of an Input, a Transpose and an Output:
// 255 pipes. Inputs spread over the 16 ports, so most ports carry several rows; Outputs go to the
// physical ports 0-7. Then 511 mappings, four per key (three on key 127), on the Transposes. The
// HeapPipes has the simulated hub's capacities, 256 pipe slots and 512 mapping records.

#include "pipecore/heappipes.h"
#include "pipecore/midipipeseditor.h"
#include "pipecore/records_basic.h"
#include "pipecore/records_chance.h"
#include "pipecore/records_clock.h"

#include <memory>
#include <vector>

constexpr uint16_t kFullPresetPipeSlots = 256;
constexpr uint16_t kFullPresetMappingRecords = 512;

inline std::unique_ptr<HeapPipes> makeFullPreset()
{
    auto heap = std::make_unique<HeapPipes>(kFullPresetPipeSlots, kFullPresetMappingRecords);
    MidiPipesEditor editor;
    makePipesEditor(&editor, &heap->store());
    std::vector<pipe_id_t> transposes;

    const auto record = [](auto init) {
        pipe_t p{};
        init(&p);
        return p;
    };
    const pipe_id_t clock = editor.addPipe(0, record([](pipe_t *p) { bpm_init(p, 0); }));
    editor.addPipe(clock, record([](pipe_t *p) { output_init(p, 0); }));

    const auto addRow = [&](int row, int middle) {
        pipe_id_t last = editor.addPipe(0, record([&](pipe_t *p) { input_init(p, port_t(row % 16)); }));
        for (int i = 0; i < middle; ++i) {
            pipe_t p{};
            if (row == 1 && i == 1)
                chance_init(&p);
            else
                transpose_init(&p, int8_t(i + 1));
            last = editor.addPipe(last, p);
            if (pipe_get_type(&p) == PIPE_TYPE_TRANSPOSE)
                transposes.push_back(last);
        }
        editor.addPipe(last, record([&](pipe_t *p) { output_init(p, port_t(row % 8)); }));
    };
    for (int row = 1; row <= 50; ++row)
        addRow(row, 3);
    addRow(51, 1);

    for (int i = 0; i < kFullPresetMappingRecords - 1; ++i) {
        mapping_t m = mapping_free();
        mapping_set_channel(&m, uint8_t(i % 16));
        mapping_set_param(&m, 1);
        uint16_t predecessor = 0;
        heap->addMapping(&predecessor, transposes[size_t(i) % transposes.size()], uint8_t(i / 4), m);
    }
    return heap;
}
