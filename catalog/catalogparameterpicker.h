#pragma once

// The parameter picker behind the pipe model's seam (pipes/iparameterpicker.h): each pick runs a
// ParameterPicker through the dialog seam (uicommon/dialogs.h) and hands back the chosen binding.
// The window installs it once with installParameterPicker(). GUI thread.

#include "pipes/iparameterpicker.h"

class CatalogParameterPicker final : public IParameterPicker
{
public:
    // A null catalog means the current one (parameterCatalog()); a current parameter id outside
    // the catalog's product range preselects no product.
    bool pick(const IParameterCatalog *catalog, int currentParameterId, Mode mode, QWidget *parent, bool rpn,
              QJsonObject *binding) override;
};

// Installs the process's one CatalogParameterPicker as parameterPicker().
void installParameterPicker();
