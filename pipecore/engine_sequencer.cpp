// Engine objects of the Note Repeater and Arpeggiator kinds.

#include "pipecore/enginekinds.h"

namespace {

} // namespace

void registerSequencerPipes(const midilib::IPipe **table)
{
    (void)table;
}
