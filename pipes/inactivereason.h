#pragma once

// Why a parameter that is in a pipe's list has no effect in the record's present configuration: a
// live part the resolution does not use, a note lookup entry past the degrees in use, a natural
// option outside the Minor scale. A non-empty text marks the parameter inactive: the properties
// panel gives it no row unless a mapping targets it (and shows the text on the rows that remain),
// and no mapping is learnt for it. GUI thread only.

#include "pipecore/pipe.h"

#include <QString>

class IParam;

// Empty when the parameter is active.
QString inactiveReason(const pipe_t &pipe, const IParam &param);
