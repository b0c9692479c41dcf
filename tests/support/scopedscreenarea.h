#pragma once

// A screen of the test's size: while it lives, every widget's available area is `area` (through
// the screen-area seam of uicommon/screenfit.h, since the offscreen platform's own screen is
// fixed); the provider it replaced comes back afterwards. GUI thread.

#include "uicommon/screenfit.h"

#include <QRect>

#include <utility>

class ScopedScreenArea
{
public:
    explicit ScopedScreenArea(const QRect &area)
        : m_previous(setScreenAreaProvider([area](const QWidget *) { return area; }))
    {
    }
    ~ScopedScreenArea() { setScreenAreaProvider(std::move(m_previous)); }
    ScopedScreenArea(const ScopedScreenArea &) = delete;
    ScopedScreenArea &operator=(const ScopedScreenArea &) = delete;

private:
    ScreenAreaProvider m_previous;
};
