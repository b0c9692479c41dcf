#pragma once

// The editor pipe of the Rescale pipe (type 25): the message kind, "In Low", "In High", "Out Low"
// and "Out High" (paramIndex 2-5), then "Any Id?" (7) and "Id" (6). GUI thread only.

#include "pipes/limiterpipebase.h"

class RescalePipe : public LimiterPipeBase
{
public:
    RescalePipe();
};
