#pragma once

// The monotonic clock in whole milliseconds, for measuring periods and deadlines that a change of
// the wall clock must not stretch or cut. The origin is arbitrary (usually the machine's start);
// only differences mean anything. Any thread.

#include <QtGlobal>

qint64 steadyClockMs();
