/*
 * Keeps one process-wide timings value, first filled with the struct's defaults: the getter
 * returns a copy and the setter overwrites it for every later reader.
 */
#include "loomcrate/browser/browsertimings.h"

namespace {

LoomcrateBrowserTimings &current()
{
    static LoomcrateBrowserTimings timings;
    return timings;
}

} // namespace

LoomcrateBrowserTimings loomcrateBrowserTimings()
{
    return current();
}

void setLoomcrateBrowserTimings(const LoomcrateBrowserTimings &timings)
{
    current() = timings;
}
