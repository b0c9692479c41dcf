#pragma once

// A self-contained pipe store plus mapping table on the heap: the device link's mirror of the
// hub's memory. It owns its arrays, binds its store and its mapping table (itself) to them, and
// detaches the store before freeing them.

#include "pipecore/midimappings.h"
#include "pipecore/midipipes.h"

#include <cstdint>

class HeapPipes : public MidiMappings
{
public:
    // pipeCount zeroed pipe slots (17 empty heads, no state array) and mappingCount free mapping
    // records (none for 0), with no values array.
    HeapPipes(uint16_t pipeCount, uint16_t mappingCount);
    ~HeapPipes() override;

    HeapPipes(const HeapPipes &) = delete;
    HeapPipes &operator=(const HeapPipes &) = delete;

    MidiPipes &store() { return m_store; }
    const MidiPipes &store() const { return m_store; }
    uint16_t pipeCount() const { return m_pipeCount; }
    uint16_t mappingCount() const { return m_mappingCount; }

private:
    MidiPipes m_store;
    pipe_t *m_pipes = nullptr;
    uint16_t m_pipeCount = 0;
    mapping_t *m_mappings = nullptr;
    uint16_t m_mappingCount = 0;
    uint16_t m_keyHeads[MAPPING_KEY_COUNT] = {};
};
