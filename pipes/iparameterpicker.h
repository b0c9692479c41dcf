#pragma once

// The catalog's parameter picker as the pipe model runs it: a modal dialog in which the user
// chooses a controller binding from the catalog. The catalog library implements it over its
// picker dialog and installs its instance; the "Choose CC" buttons of the value editors and the
// properties model reach the picker only through here. Tests install a stand-in that answers
// without a dialog. GUI thread only.

#include <QJsonObject>

class IParameterCatalog;
class QWidget;

class IParameterPicker
{
public:
    enum Mode {
        ChooseBinding = 0,    // a binding for a CC, RPN or NRPN pipe
        ChooseController = 1, // a controller number only
    };

    virtual ~IParameterPicker() = default;

    // Runs the picker modally over `parent` with `catalog`, the current catalog parameter id (0
    // for none), the mode and the RPN flag. True when the user chose an entry: *binding then holds
    // it, with at least the integer members "zentrel_resolution" (1 for a least-significant-byte
    // controller), "msb" and "lsb". False when the picker was closed without a choice.
    virtual bool pick(const IParameterCatalog *catalog, int currentParameterId, Mode mode, QWidget *parent, bool rpn,
                      QJsonObject *binding) = 0;
};

// The installed picker (not owned), or null before the catalog library installs one.
IParameterPicker *parameterPicker();
void setParameterPicker(IParameterPicker *picker);

// The controller number a binding names: its "lsb" when "zentrel_resolution" is 1, else its "msb"
// (0 when the member is absent).
int controllerNumberFromBinding(const QJsonObject &binding);

// Lets the user pick a controller number with the installed picker (controller mode, no current
// parameter, RPN flag clear): the number, or -1 when no picker is installed or none was chosen.
// The picker runs a nested event loop; callers that hold state across it check it afterwards.
int runControllerNumberPicker(const IParameterCatalog *catalog, QWidget *parent);
