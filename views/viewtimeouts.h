#pragma once

// The delays of the pipeline view's tool tips, in milliseconds, in one place. The view reads the
// current values when it schedules a tool tip, so a test can shorten them before it acts. GUI
// thread only (no locks).

struct ViewTimeouts
{
    // The comment editor's "Comment length exceeded!" tip: shown this long after the refused
    // keystroke, and for this long.
    int commentLimitToolTipDelayMs = 100;
    int commentLimitToolTipShowMs = 1000;
};

ViewTimeouts viewTimeouts();
void setViewTimeouts(const ViewTimeouts &timeouts);

// Replaces the delays for the life of the object and puts the previous ones back (tests).
class ScopedViewTimeouts
{
public:
    explicit ScopedViewTimeouts(const ViewTimeouts &timeouts);
    ~ScopedViewTimeouts();
    ScopedViewTimeouts(const ScopedViewTimeouts &) = delete;
    ScopedViewTimeouts &operator=(const ScopedViewTimeouts &) = delete;

private:
    ViewTimeouts m_previous;
};
