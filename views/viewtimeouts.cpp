/*
 * Keeps one shared set of tool tip delays behind a getter and setter; the scoped guard swaps in
 * new values and restores the old ones.
 */
#include "views/viewtimeouts.h"

namespace {

ViewTimeouts &current()
{
    // Built on first use, so callers never see it before it is initialized.
    static ViewTimeouts timeouts;
    return timeouts;
}

} // namespace

ViewTimeouts viewTimeouts()
{
    return current();
}

void setViewTimeouts(const ViewTimeouts &timeouts)
{
    current() = timeouts;
}

// The old values are copied before the new ones are set, so nested guards restore them in reverse
// order.
ScopedViewTimeouts::ScopedViewTimeouts(const ViewTimeouts &timeouts) : m_previous(viewTimeouts())
{
    setViewTimeouts(timeouts);
}

ScopedViewTimeouts::~ScopedViewTimeouts()
{
    setViewTimeouts(m_previous);
}
