#pragma once

// The editor pipe of the Limiter (type 19): the message kind, "Minimum" and "Maximum" (paramIndex
// 2 and 3), then "Any Id?" (5) and "Id" (4). GUI thread only.

#include "pipes/limiterpipebase.h"

class LimiterPipe : public LimiterPipeBase
{
public:
    LimiterPipe();
};
