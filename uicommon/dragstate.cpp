/*
 * One process-wide flag with a getter and an unchecked setter.
 */
#include "uicommon/dragstate.h"

namespace {

bool g_paletteDragActive = false;

} // namespace

bool paletteDragActive()
{
    return g_paletteDragActive;
}

void setPaletteDragActive(bool active)
{
    g_paletteDragActive = active;
}
