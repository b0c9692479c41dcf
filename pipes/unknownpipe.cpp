#include "pipes/unknownpipe.h"

#include "pipes/specialparams.h"

UnknownPipe::UnknownPipe()
{
    addParam(std::make_unique<UnknownParam>());
}
