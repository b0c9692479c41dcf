/*
 * Opens the catalog's ParameterPicker dialog through the dialog seam, and returns the binding
 * chosen in it through the pipe model's picker seam.
 */
#include "catalog/catalogparameterpicker.h"

#include "catalog/parameterpicker.h"

#include "pipes/iparametercatalog.h"
#include "uicommon/dialogs.h"

namespace {

constexpr int kMaxProductId = 2047; // the width of a pipe record's catalog product field

} // namespace

bool CatalogParameterPicker::pick(const IParameterCatalog *catalog, int currentParameterId, Mode mode,
                                  QWidget *parent, bool rpn, QJsonObject *binding)
{
    // An id outside 1..2047 becomes 0, which preselects no product.
    const uint16_t productId =
        currentParameterId > 0 && currentParameterId <= kMaxProductId ? uint16_t(currentParameterId) : 0;
    ParameterPicker picker(catalog ? catalog : parameterCatalog(), productId, mode == ChooseController, parent, rpn);
    // On cancel or an empty binding, the function returns false and *binding keeps its old value.
    if (dialogs().exec(&picker) != QDialog::Accepted || picker.chosenBinding().isEmpty())
        return false;
    if (binding)
        *binding = picker.chosenBinding();
    return true;
}

void installParameterPicker()
{
    // The function-local static lives until exit, so the pointer given to setParameterPicker stays
    // valid.
    static CatalogParameterPicker picker;
    setParameterPicker(&picker);
}
