/*
 * Keeps the two display choices in plain process-wide variables, with setters that neither check a
 * value nor announce a change.
 */
#include "uicommon/displayflags.h"

namespace {

int g_noteNamingStyle = 2;
bool g_tooltipsEnabled = true;

} // namespace

int noteNamingStyle()
{
    return g_noteNamingStyle;
}

void setNoteNamingStyle(int style)
{
    g_noteNamingStyle = style;
}

bool tooltipsEnabled()
{
    return g_tooltipsEnabled;
}

void setTooltipsEnabled(bool enabled)
{
    g_tooltipsEnabled = enabled;
}
