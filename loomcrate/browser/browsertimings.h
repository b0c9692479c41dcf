#pragma once

// The one place of the patch browser's periods: the spinner's step while the result model is
// busy and how long the card delegate keeps the layouts of a width it no longer shows. Tests
// shorten or lengthen them; the model and the delegate read them when they start a timer or look
// at their cache. GUI thread only.

#include <chrono>

struct LoomcrateBrowserTimings
{
    std::chrono::milliseconds spinnerPeriod{100};
    // Layouts of other widths unused for longer than this go on the next width change.
    std::chrono::milliseconds layoutKeep{5000};
};

LoomcrateBrowserTimings loomcrateBrowserTimings();
void setLoomcrateBrowserTimings(const LoomcrateBrowserTimings &timings);
