#pragma once

// The one place of the patch browser's periods: the spinner's step while the result model is
// busy, how long the card delegate keeps the layouts of a width it no longer shows, and how long
// the status page shows its loading message after the user asked to retry. Tests
// shorten or lengthen them; the model and the delegate read them when they start a timer or look
// at their cache. GUI thread only.

#include <chrono>

struct LoomcrateBrowserTimings
{
    std::chrono::milliseconds spinnerPeriod{100};
    // Layouts of other widths unused for longer than this go on the next width change.
    std::chrono::milliseconds layoutKeep{5000};
    // After "Retry?", the loading message stays at least this long before an error that came back
    // sooner replaces it, so that the user sees the retry was made.
    std::chrono::milliseconds retryShown{600};
};

LoomcrateBrowserTimings loomcrateBrowserTimings();
void setLoomcrateBrowserTimings(const LoomcrateBrowserTimings &timings);
