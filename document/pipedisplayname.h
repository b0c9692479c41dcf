#pragma once

// The display names of pipe kinds as preset JSON writes them ("Input", "Note Remap", "CC LFO", ...)
// and the way back from a name to a fresh record of its kind. Pure functions; any thread.

#include "pipecore/pipe.h"

#include <QString>

// The kind's display name; the two CC LFO kinds share "CC LFO", a note lookup (kind 38) is named by
// its lookup type ("Scale Remap", "Note to Degree", "Degree to Note"), and the empty kind, kinds
// above 38 and an unknown lookup type are "Unknown".
QString pipeDisplayName(const pipe_t &pipe);

// Fills `out` with the default record of the kind named exactly (case-sensitive) by `name`; "CC LFO"
// gives the LFO source (kind 14) and "Scale Remap" the Scale Remap kind 11. False, leaving `out`
// untouched, for any other name ("Unknown" included).
bool createPipeFromDisplayName(const QString &name, pipe_t *out);
