/*
 * Gives a pipe of unknown type one UnknownParam row.
 */
#include "pipes/unknownpipe.h"

#include "pipes/textonlyparams.h"

UnknownPipe::UnknownPipe()
{
    addParam(std::make_unique<UnknownParam>());
}
