/*
 * Gives ParamEdit one shared empty instance, a test for whether any change writes a parameter, and
 * member-wise equality.
 */
#include "pipes/paramedit.h"

#include <algorithm>

const ParamEdit &ParamEdit::none()
{
    static const ParamEdit empty;
    return empty;
}

// Changes with paramIndex -1 don't count, and an empty list gives false.
bool ParamEdit::hasWrites() const
{
    return std::any_of(changes.begin(), changes.end(), [](const ParamChange &c) { return c.paramIndex != -1; });
}

bool ParamEdit::operator==(const ParamEdit &other) const
{
    return changes == other.changes && preview == other.preview && relayout == other.relayout && record == other.record;
}
