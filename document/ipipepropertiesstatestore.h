#pragma once

// Keeps the properties panel's state of a pipe (which sections were expanded) as an opaque blob,
// so that undoing a pipe's removal brings the panel back as it was. The main window implements it;
// the document hands it to its structural commands. GUI thread only.

#include "pipecore/pipe.h"

#include <QByteArray>

class IPipePropertiesStateStore
{
public:
    virtual ~IPipePropertiesStateStore() = default;

    // The stored state of a pipe (the blob of an empty state for pipe 0 or an unknown pipe).
    virtual QByteArray state(pipe_id_t id) = 0;
    // Replaces the pipe's state; a blob that does not decode, or pipe 0, keeps nothing.
    virtual void setState(pipe_id_t id, const QByteArray &state) = 0;
    virtual void clearState(pipe_id_t id) = 0;
};
