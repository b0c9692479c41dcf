// Engine objects of the filter kinds, the Dispatcher and Micro Scale.

#include "pipecore/enginekinds.h"

namespace {

} // namespace

void registerVoicePipes(const midilib::IPipe **table)
{
    (void)table;
}
