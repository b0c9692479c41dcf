/*
 * Keeps the installed picker in a file-level pointer and turns a picked binding into a controller
 * number. runControllerNumberPicker joins the two steps.
 */
#include "pipes/iparameterpicker.h"

namespace {

IParameterPicker *g_picker = nullptr;

} // namespace

IParameterPicker *parameterPicker()
{
    return g_picker;
}

void setParameterPicker(IParameterPicker *picker)
{
    g_picker = picker;
}

int controllerNumberFromBinding(const QJsonObject &binding)
{
    const int resolution = binding.value(QLatin1String("zentrel_resolution")).toInt(0);
    // Example: {zentrel_resolution: 1, msb: 0, lsb: 32} gives 32; any other resolution, or none,
    // reads msb.
    return binding.value(resolution == 1 ? QLatin1String("lsb") : QLatin1String("msb")).toInt(0);
}

int runControllerNumberPicker(const IParameterCatalog *catalog, QWidget *parent)
{
    IParameterPicker *picker = parameterPicker();
    QJsonObject binding;
    if (!picker || !picker->pick(catalog, 0, IParameterPicker::ChooseController, parent, false, &binding))
        return -1;
    return controllerNumberFromBinding(binding);
}
