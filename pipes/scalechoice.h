#pragma once

// The scale choice of the note lookup kinds (Scale Remap, Note to Degree, Degree to Note): the
// list of the catalogue's scales under their group headers, the naming of a stored table by the
// scale it equals, and the scale a chosen option names. The list is built once and kept for the
// life of the process. GUI thread only.

#include "pipes/valuetypes.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

struct scale_t;

struct ScaleChoiceList
{
    // For each scale group in order: "--- <group> ---", then its scales' names in table order.
    QStringList labels;
    // The positions of the group headers in `labels`.
    QSet<int32_t> headers;
    // For every text of `labels`: the scale's entry index in scale_table, -1 for a header.
    std::vector<int32_t> entries;
};

// The process's list (72 texts).
const ScaleChoiceList &scaleChoiceList();

// The scale choice as a ComboValue: the list's labels, the preset names as tokens, the headers
// disabled, and the option whose label is `current` selected (none when no label is).
ComboValue makeScaleChoice(const QString &current);

// The scale named by the option a choice selects (its label, or the list's label at that position
// when the choice carries no labels); null for a header, an index past the options, or a text
// that names no scale.
const scale_t *scaleOfChoice(const ComboValue &choice);

// The entry index (0-64) of a scale of the catalogue.
int32_t scaleEntryIndex(const scale_t *scale);

// The name of the scale whose pattern of `patternKind` (0 remap, 1 note to degree, 2 degree to note)
// equals the first `count` values of `table` packed as nibbles, or "Custom" when none does.
QString scaleNameForTable(const uint8_t *table, int count, int patternKind);
