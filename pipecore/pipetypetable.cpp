#include "pipecore/pipetypetable.h"

const midilib::IPipe *pipeTypeTable[PIPE_TYPE_COUNT] = {};
const midilib::IPipe *noteLookupModeTable[3] = {};

namespace {

// Kinds whose engine objects are not in place yet behave as the base: bypass only, events pass.
const midilib::BasePipe basePipe;

} // namespace

void initPipeTypeTable()
{
    for (uint8_t type = 0; type < PIPE_TYPE_COUNT; ++type)
        pipeTypeTable[type] = type == PIPE_TYPE_NOTE_TO_DEGREE ? nullptr : &basePipe;
    for (auto &entry : noteLookupModeTable)
        entry = &basePipe;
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
