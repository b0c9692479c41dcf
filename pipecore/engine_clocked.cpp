// Engine objects of the Clock, CC LFO and Note Length kinds.

#include "pipecore/enginekinds.h"

namespace {

} // namespace

void registerClockedPipes(const midilib::IPipe **table)
{
    (void)table;
}
