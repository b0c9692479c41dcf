// Engine objects of the CC Table, Limiter, Rescale, Equalizer, Transform and the CC, RPN and NRPN kinds.

#include "pipecore/enginekinds.h"

namespace {

} // namespace

void registerControllerPipes(const midilib::IPipe **table)
{
    (void)table;
}
