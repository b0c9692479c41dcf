#pragma once

// The base of the Input and Output editor pipes.

#include "pipes/basepipe.h"

class IOPipe : public BasePipe, public BaseParamHandler
{
public:
    // The record's port name id: the port (0-15) for an Input, the port plus 16 for an Output.
    virtual uint8_t port(const pipe_t &pipe) const = 0;
};
