#include "pipecore/pipetypetable.h"

#include "pipecore/enginekinds.h"

const midilib::IPipe *pipeTypeTable[PIPE_TYPE_COUNT] = {};
const midilib::IPipe *noteLookupModeTable[3] = {};

namespace {

// The empty and unknown types, and every kind no group registers: bypass only, events pass.
const midilib::BasePipe basePipe;

} // namespace

void initPipeTypeTable()
{
    for (uint8_t type = 0; type < PIPE_TYPE_COUNT; ++type)
        pipeTypeTable[type] = type == PIPE_TYPE_NOTE_TO_DEGREE ? nullptr : &basePipe;
    for (auto &entry : noteLookupModeTable)
        entry = &basePipe;
    registerBasicPipes(pipeTypeTable);
    registerControllerPipes(pipeTypeTable);
    registerNoteRoutingPipes(pipeTypeTable);
    registerVoicePipes(pipeTypeTable);
    registerClockedPipes(pipeTypeTable);
    registerSequencerPipes(pipeTypeTable);
    registerTimingPipes(pipeTypeTable);
    // Type 38 is resolved by its lookup mode, never through the table.
    pipeTypeTable[PIPE_TYPE_NOTE_TO_DEGREE] = nullptr;
}

const midilib::IPipe *pipeImplementation(const pipe_t *p)
{
    if (!p)
        return nullptr;
    const uint8_t type = pipe_get_type(p);
    if (type == PIPE_TYPE_NOTE_TO_DEGREE) {
        const uint8_t mode = (p->bytes[8] >> 4) & 3;
        return mode < 3 ? noteLookupModeTable[mode] : nullptr;
    }
    if (type < PIPE_TYPE_NOTE_TO_DEGREE)
        return pipeTypeTable[type];
    return pipeTypeTable[PIPE_TYPE_EMPTY];
}
