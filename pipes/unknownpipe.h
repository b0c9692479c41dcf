#pragma once

// The editor pipe of a record whose type has no editor class (the empty type, ids 39-63, a Note to
// Degree record in lookup mode 3, and every kind whose class is not registered): bypass and one
// "Unknown" / "pipe" row.

#include "pipes/basepipe.h"

class UnknownPipe : public BasePipe
{
public:
    UnknownPipe();
};
