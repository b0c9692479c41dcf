#pragma once

// Names of ports and pipes as the document and the hub give them. The document library implements
// it (a base provider with the generic labels, a provider over the hub mirror and the document);
// the window is one too. GUI thread only.

#include "pipecore/pipe.h"

#include <QString>

class IPipeNameProvider
{
public:
    // Which kind of name a label came from, and which kind a caller asks for.
    enum PortLabelSource : int {
        LABEL_NONE = -1,              // the label is empty
        LABEL_GENERIC = 0,            // "FROM " or "TO " and the port letter
        LABEL_DEVICE_DEFAULT = 1,     // the hub's default port name (in sync), else the document's set 1
        LABEL_PRESET = 2,             // the document's preset port name (set 0)
        LABEL_BEST_AVAILABLE = 3,     // preset, else device default, else generic
        LABEL_DEFAULT_OR_GENERIC = 4, // device default, else generic
    };

    virtual ~IPipeNameProvider() = default;

    // The label of a port: direction 0 input, 1 output; `wantedSource` is a PortLabelSource. Writes
    // the source the label came from into *source when given (source 0 exactly when the generic
    // label was used). Ports 16 and above and other directions give an empty label.
    virtual QString portLabel(int *source, int direction, uint8_t port, int wantedSource) const = 0;
    // The short upper-case name of a pipe (at most 13 characters); forDevice names the port group
    // of an Input or Output instead of the port's label.
    virtual QString pipeShortName(const pipe_t &pipe, bool forDevice) const = 0;
};
