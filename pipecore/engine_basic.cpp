// Engine objects of the Input, Output, Transpose, Velocity Amp and Sustain kinds.

#include "pipecore/enginekinds.h"

namespace {

} // namespace

void registerBasicPipes(const midilib::IPipe **table)
{
    (void)table;
}
