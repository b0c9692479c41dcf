/*
 * Presents a Scale Remap record as twelve entry rows, the base, the transpose flag and a preset
 * choice. The constructor ties each row's ordinal (1-12 for the entries, 13-15 for the rest) to
 * its paramIndex (1-12, then 16, 17 and 20). name and key dispatch by ordinal, while value and
 * setValue dispatch by paramIndex. The preset has no stored field: value and displayValue show the
 * scale whose remap pattern equals the stored entries, and setValue writes a chosen scale's entry
 * index.
 */
#include "pipes/scaleremappipe.h"

#include "pipecore/records_scale.h"
#include "pipecore/scaletable.h"
#include "pipes/scalechoice.h"
#include "pipes/valuetypes.h"

#include <algorithm>

namespace {

// paramIndexes
enum : int32_t {
    kBase = 16,
    kTransposeCToBase = 17,
    kPreset = 20,
};

// Ordinals of the rows after the twelve entries.
enum : int32_t {
    kBaseOrdinal = 13,
    kTransposeOrdinal = 14,
    kPresetOrdinal = 15,
};

// Only the first twelve of the NOTE_LOOKUP_ENTRIES degrees are edited and matched.
constexpr int kEntries = 12;

// Row texts indexed by ordinal less 1, each degree followed by its sharp.
const char *const kEntryNames[kEntries] = {"I", "I#", "II", "II#", "III", "IV", "IV#", "V", "V#", "VI", "VI#", "VII"};
const char *const kEntryKeys[kEntries] = {"I",   "ISharp", "II", "IISharp", "III", "IV",
                                          "IVSharp", "V", "VSharp", "VI", "VISharp", "VII"};

bool isEntry(int32_t ordinal)
{
    return ordinal >= 1 && ordinal <= kEntries;
}

// Reads the whole degree array to return one entry; paramIndex 1-12 gives index 0-11.
uint8_t entryOf(const pipe_t &pipe, int32_t paramIndex)
{
    uint8_t entries[NOTE_LOOKUP_ENTRIES];
    note_lookup_get_degrees(&pipe, entries);
    return entries[paramIndex - 1];
}

QString presetName(const pipe_t &pipe)
{
    uint8_t entries[NOTE_LOOKUP_ENTRIES];
    note_lookup_get_degrees(&pipe, entries);
    // Only the twelve edited entries are matched against the catalogue's remap patterns.
    return scaleNameForTable(entries, kEntries, SCALE_PATTERN_REMAP);
}

} // namespace

ScaleRemapPipe::ScaleRemapPipe()
{
    addParam(kBaseOrdinal, 0, kBase, this);
    addParam(kTransposeOrdinal, 0, kTransposeCToBase, this);
    // The only row flagged NotExported; its shown value is derived from the entries.
    addParam(kPresetOrdinal, BaseParam::NotExported, kPreset, this);
    for (int32_t i = 1; i <= kEntries; ++i)
        addParam(i, 0, i, this);
}

QString ScaleRemapPipe::name(const pipe_t &, const IParam *param) const
{
    const int32_t ordinal = param->ordinal();
    if (isEntry(ordinal))
        return QLatin1String(kEntryNames[ordinal - 1]);
    switch (ordinal) {
    case kBaseOrdinal: return QStringLiteral("Base");
    case kTransposeOrdinal: return QStringLiteral("Transpose C to Base");
    case kPresetOrdinal: return QStringLiteral("Preset");
    default: return QStringLiteral("Unknown");
    }
}

QString ScaleRemapPipe::key(const pipe_t &, const IParam *param) const
{
    const int32_t ordinal = param->ordinal();
    if (isEntry(ordinal))
        return QLatin1String(kEntryKeys[ordinal - 1]);
    switch (ordinal) {
    case kBaseOrdinal: return QStringLiteral("base");
    case kTransposeOrdinal: return QStringLiteral("transposeCToBase");
    case kPresetOrdinal: return QStringLiteral("preset");
    default: return {};
    }
}

QVariant ScaleRemapPipe::value(const pipe_t &pipe, const IParam *param) const
{
    const int32_t i = param->paramIndex();
    if (i >= 1 && i <= kEntries) {
        const uint8_t entry = entryOf(pipe, i);
        // Any byte above 12 shows as no note (-1): a stored 4 shows degree 4, a stored 200 shows
        // empty.
        return QVariant::fromValue(
            OptionalNoteValue(entry <= 12 ? entry : -1, 0, 12, NoteValue::ScaleDegree, -1, 0));
    }
    switch (i) {
    case kBase:
        // A base above 11 is shown as 11, the top of the pitch-class range.
        return QVariant::fromValue(NoteValue(std::min<int32_t>(note_lookup_get_base(&pipe), 11), 0, 11,
                                             NoteValue::PitchClass, -1, 0));
    case kTransposeCToBase:
        return QVariant::fromValue(BoolValue(pipe_get_bit8_7(&pipe), "Yes", "No"));
    case kPreset:
        // Selects the label equal to the matched scale's name; for Custom no label matches and
        // nothing is selected.
        return QVariant::fromValue(makeScaleChoice(presetName(pipe)));
    default:
        return {};
    }
}

QVariant ScaleRemapPipe::displayValue(const pipe_t &pipe, const IParam *param) const
{
    // Shows the plain scale name or Custom instead of the combo value.
    if (param->paramIndex() == kPreset)
        return presetName(pipe);
    return value(pipe, param);
}

QVariant ScaleRemapPipe::valueToolTip(const pipe_t &pipe, const IParam *param) const
{
    // The tool tip repeats that same name.
    if (param->paramIndex() == kPreset)
        return displayValue(pipe, param);
    return BaseParamHandler::valueToolTip(pipe, param);
}

ParamEdit ScaleRemapPipe::setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const
{
    const int32_t i = param->paramIndex();
    if (i >= 1 && i <= kEntries) {
        const int32_t number = OptionalNoteValue::fromVariant(value).value;
        // No note (-1) is stored as NOTE_LOOKUP_NO_VALUE; a degree 0-12 is stored as it is.
        const int32_t stored = number < 0 ? NOTE_LOOKUP_NO_VALUE : number;
        return stored == entryOf(pipe, i) ? ParamEdit::none() : ParamEdit(i, stored);
    }
    switch (i) {
    case kBase: {
        const int32_t base = NoteValue::fromVariant(value).value;
        // Compared with the raw stored base, not the clamped one, so choosing 11 over a stored
        // value above 11 still writes 11.
        return base == note_lookup_get_base(&pipe) ? ParamEdit::none() : ParamEdit(i, base);
    }
    case kTransposeCToBase: {
        const bool flag = boolFromVariant(value);
        return flag == pipe_get_bit8_7(&pipe) ? ParamEdit::none() : ParamEdit(i, flag ? 1 : 0);
    }
    case kPreset: {
        const scale_t *scale = scaleOfChoice(ComboValue::fromVariant(value));
        // The preset is write-only: a chosen scale is always loaded (the degree count may differ
        // from the scale's even where the entries in use match it).
        if (!scale)
            return ParamEdit::none();
        // Writes the scale's position in scale_table, not its position in the choice list, which
        // also counts the headers.
        return ParamEdit(i, scaleEntryIndex(scale));
    }
    default:
        return ParamEdit::none();
    }
}
