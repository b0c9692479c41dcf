// Engine objects of the Note Repeater, Arpeggiator, Chance, Randomizer, tempo and delay kinds.

#include "pipecore/enginekinds.h"

namespace {

} // namespace

void registerSequencerPipes(const midilib::IPipe **table)
{
    (void)table;
}
