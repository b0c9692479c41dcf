#pragma once

// Pipe and mapping stores built byte by byte for the document tests: sources on their lists with
// chosen order indexes, chains behind them, and any links a test wants (loops included). The
// document copies them (the copy constructor), so the fixture may go once the document exists.

#include "pipecore/midimappings.h"
#include "pipecore/midipipes.h"
#include "pipecore/records_basic.h"

#include <algorithm>
#include <initializer_list>

// Single records for the tests to place or compare: a mapping of `param` on `channel` for `pipe`
// (0: none yet), and one Input, Output or Transpose pipe.
inline mapping_t recordFor(uint8_t param, uint8_t channel = 0, pipe_id_t pipe = 0)
{
    mapping_t record = mapping_free();
    mapping_set_param(&record, param);
    mapping_set_channel(&record, channel);
    mapping_set_pipe(&record, pipe);
    return record;
}

inline pipe_t inputRecord(port_t port)
{
    pipe_t record;
    input_init(&record, port);
    return record;
}

inline pipe_t outputRecord(port_t port)
{
    pipe_t record;
    output_init(&record, port);
    return record;
}

inline pipe_t transposeRecord(int8_t semitones = 0)
{
    pipe_t record;
    transpose_init(&record, semitones);
    return record;
}

struct StoreFixture
{
    static constexpr uint16_t kMappings = 64;

    pipe_t pipeRecords[256] = {};
    mapping_t mappingRecords[kMappings];
    uint16_t keyHeads[MAPPING_KEY_COUNT] = {};
    MidiPipes pipes;
    MidiMappings mappings;

    explicit StoreFixture(uint16_t count = 256)
    {
        std::fill(std::begin(mappingRecords), std::end(mappingRecords), mapping_free());
        pipes.setStorage(pipeRecords, count, nullptr, nullptr);
        mappings.init(&pipes, mappingRecords, kMappings, keyHeads, nullptr);
    }

    // Puts a source record at `id` at the front of list `list` with order index `order`.
    void addSource(pipe_id_t id, uint8_t list, const pipe_t &record, uint8_t order)
    {
        pipeRecords[id] = record;
        pipeRecords[id].bytes[1] = order;
        pipeRecords[id].bytes[2] = pipes.pipelineHead(list);
        pipes.setPipelineHead(list, id, false);
    }

    // An Input on `port` at `id`, with its order index, as the head of the port's list.
    void addInput(pipe_id_t id, port_t port, uint8_t order)
    {
        pipe_t input;
        input_init(&input, port);
        addSource(id, port, input, order);
    }

    // Links the ids one behind the other: ids[0] -> ids[1] -> ... (the last one keeps its next).
    void chain(std::initializer_list<pipe_id_t> ids)
    {
        const pipe_id_t *previous = nullptr;
        for (const pipe_id_t &id : ids) {
            if (previous)
                pipe_set_next(&pipeRecords[*previous], id);
            previous = &id;
        }
    }

    void setTranspose(pipe_id_t id, int8_t semitones) { transpose_init(&pipeRecords[id], semitones); }
    void setOutput(pipe_id_t id, port_t port) { output_init(&pipeRecords[id], port); }

    // A row: an Input on `port` with its order index and the given pipes behind it (Transposes unless
    // set otherwise before).
    void addRow(port_t port, uint8_t order, std::initializer_list<pipe_id_t> ids)
    {
        const pipe_id_t *first = ids.begin();
        addInput(*first, port, order);
        for (const pipe_id_t *id = first + 1; id != ids.end(); ++id) {
            if (pipe_get_type(&pipeRecords[*id]) == PIPE_TYPE_EMPTY)
                setTranspose(*id, 1);
        }
        chain(ids);
    }
};
