#pragma once

// What an editor pipe asks of the properties model that made it (its `owner`): the port names of
// the document, the live facts of the hub, the catalog name of a controller binding. PipeModel
// implements it, the headless models of the JSON code included. An editor pipe made without an
// owner falls back to its own defaults. GUI thread only.

#include "pipecore/pipe.h"

#include <QString>

class ILiveDeviceInfo;
class IPipeNameProvider;

class IEditorPipeOwner
{
public:
    virtual ~IEditorPipeOwner() = default;

    // The port-name provider of the model; not owned, may be null.
    virtual IPipeNameProvider *pipeNameProvider() const = 0;
    // The live facts of the hub the model was given; not owned, may be null.
    virtual ILiveDeviceInfo *liveDeviceInfo() const = 0;
    // True for the model the window shows (its value delegate has a parent view); false for the
    // headless models of the JSON code. Only the shown model gets a catalog name row.
    virtual bool isShownInWindow() const = 0;
    // The catalog's name of the parameter a CC, RPN or NRPN record addresses, or "Custom".
    virtual QString catalogParameterName(const pipe_t &pipe) const = 0;
};
