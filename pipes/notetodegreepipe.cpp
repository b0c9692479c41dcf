/*
 * Edits a note lookup table record whose entries are read through Entries. The virtuals
 * degreeCount, lookupMode and maxDegree let the Degree to Note subclass change how many entries
 * show, how they are named and their ranges. buildParams fixes the list order, and each handler
 * switches on the parameter index. Entry names and keys follow the base and lookupMode, while
 * entry values follow the record's type. applyBulkAction reverses the table either through a known
 * scale's opposite table or by inverting entry by entry.
 */
#include "pipes/notetodegreepipe.h"

#include "pipecore/records_scale.h"
#include "pipecore/scaletable.h"
#include "pipes/notenames.h"
#include "pipes/parameterexpression.h"
#include "pipes/scalechoice.h"
#include "pipes/valuetypes.h"

#include <algorithm>

namespace {

// Entries 1–15 hold table slot index − 1; the remaining indices are the settings.
enum : int32_t {
    kFirstEntry = 1,
    kLastEntry = 15,
    kBase = 16,
    kType = 18,
    kDegreeCount = 19,
    kPreset = 20,
    kNatural6th = 21,
    kNatural7th = 22,
};

// The same text is offered by bulkActions and checked in applyBulkAction.
const char kReverse[] = "Reverse";

// Indexed by type − 1, so type 2 selects "Degree to Note".
const char *const kTypeLabels[] = {"Note to Degree", "Degree to Note"};
// These are key forms in kNoteNames order, used for pitch-class entry keys.
const char *const kPitchClassKeys[12] = {"C", "CSharp", "D", "DSharp", "E", "F",
                                         "FSharp", "G", "GSharp", "A", "ASharp", "B"};

bool isEntry(int32_t i)
{
    return i >= kFirstEntry && i <= kLastEntry;
}

// This is a copy of the whole table, read fresh on each use.
struct Entries
{
    uint8_t values[NOTE_LOOKUP_ENTRIES];

    explicit Entries(const pipe_t &pipe) { note_lookup_get_degrees(&pipe, values); }
};

int32_t recordDegreeCount(const pipe_t &pipe)
{
    return pipe_get_nibble9_plus1(&pipe);
}

// The Roman numeral text of degree `index` (0 = I), in the application's naming style.
QString romanText(int32_t index)
{
    return NoteValue(index, 0, 15, NoteValue::RomanNumeral).toString();
}

// The labels serve as both texts and values; type 1 selects index 0.
ComboValue typeChoice(const pipe_t &pipe)
{
    QStringList labels;
    for (const char *label : kTypeLabels)
        labels.append(QLatin1String(label));
    return ComboValue(labels, labels, int32_t(note_lookup_get_type(&pipe)) - 1);
}

ParamEdit numberEdit(int32_t paramIndex, int32_t stored, int32_t number)
{
    return number == stored ? ParamEdit::none() : ParamEdit(paramIndex, number);
}

ParamEdit flagEdit(int32_t paramIndex, bool stored, const QVariant &value)
{
    const bool flag = boolFromVariant(value);
    return flag == stored ? ParamEdit::none() : ParamEdit(paramIndex, flag ? 1 : 0);
}

} // namespace

int32_t NoteToDegreePipe::degreeCount(const pipe_t &) const
{
    return 12;
}

int32_t NoteToDegreePipe::lookupMode() const
{
    return NOTE_LOOKUP_NOTE_TO_DEGREE;
}

int32_t NoteToDegreePipe::maxDegree(const pipe_t &pipe) const
{
    const int32_t count = recordDegreeCount(pipe);
    // The resolver answers every variable the expression names with the record's degree count.
    const ExpressionResolver resolver = [count](const QString &) -> QJsonValue { return count; };
    // Built once: every value the pipe lists asks for it.
    static const QJsonObject expression = makeMaxDegreeExpression();
    return evaluateExpression(expression, resolver).toInt();
}

bool NoteToDegreePipe::matchesMinor(const pipe_t &pipe)
{
    return degree_to_note_matches_scale(&pipe);
}

void NoteToDegreePipe::buildParams(const pipe_t &, const Mappings &)
{
    // Type and degree count change which entries exist and how they read, so they cannot be
    // mapped, are committed on close, and rebuild the layout.
    const uint32_t layoutChoice = BaseParam::NotMappable | BaseParam::CommitOnClose | BaseParam::InvalidatesLayout;
    addParam(kType, layoutChoice, kType, this);
    addParam(kBase, 0, kBase, this);
    addParam(kDegreeCount, layoutChoice, kDegreeCount, this);
    // The preset is listed but left out of export.
    addParam(kPreset, BaseParam::NotExported, kPreset, this);
    // The entries come after the preset, each with its index as its ordinal.
    for (int32_t i = kFirstEntry; i <= kLastEntry; ++i)
        addParam(i, 0, i, this);
    addParam(kNatural6th, 0, kNatural6th, this);
    addParam(kNatural7th, 0, kNatural7th, this);
}

PipeParamDependencies NoteToDegreePipe::paramDependencies(const pipe_t &pipe, const IParam *param) const
{
    PipeParamDependencies dependencies = BasePipe::paramDependencies(pipe, param);
    // An entry's meaning and range depend on the direction, the degree count and the base.
    if (isEntry(param->paramIndex())) {
        for (int32_t prerequisite : {kType, kDegreeCount, kBase})
            dependencies.addPrerequisite(prerequisite);
    }
    return dependencies;
}

QStringList NoteToDegreePipe::bulkActions() const
{
    return {QLatin1String(kReverse)};
}

ParamEdit NoteToDegreePipe::applyBulkAction(const pipe_t &pipe, const QString &action) const
{
    if (action != QLatin1String(kReverse))
        return ParamEdit::none();

    const Entries stored(pipe);
    const uint8_t *table = stored.values;
    // n is the number of entries in use now (12 here), clamped to the table size.
    const int32_t n = std::clamp<int32_t>(degreeCount(pipe), 0, NOTE_LOOKUP_ENTRIES);
    const bool fromNoteToDegree = note_lookup_get_type(&pipe) == NOTE_LOOKUP_NOTE_TO_DEGREE;
    // Reversing turns Note to Degree into Degree to Note and vice versa.
    const int32_t newType = fromNoteToDegree ? NOTE_LOOKUP_DEGREE_TO_NOTE : NOTE_LOOKUP_NOTE_TO_DEGREE;
    // The entries in use after the reversal: the degrees of the scale, or the twelve pitch classes.
    const int32_t length = fromNoteToDegree ? recordDegreeCount(pipe) : 12;

    // The whole table is copied so that slots beyond length keep their stored values; only the
    // first length slots are cleared to no value.
    uint8_t reversed[NOTE_LOOKUP_ENTRIES];
    std::copy(table, table + NOTE_LOOKUP_ENTRIES, reversed);
    std::fill(reversed, reversed + length, NOTE_LOOKUP_NO_VALUE);

    // When the entries in use pack to a known scale pattern, that scale's opposite-direction table
    // is copied, limited to length and to the scale's own degree count.
    if (const scale_t *scale = scale_find_by_pattern(scale_pack_nibbles(table, n), lookupMode())) {
        if (fromNoteToDegree)
            std::copy_n(scale->degreeToNote, std::min<int32_t>(length, int32_t(scale->degreeCount)), reversed);
        else
            std::copy_n(scale->noteToDegree, std::min(length, 12), reversed);
    } else {
        // Downwards, so that the lowest entry wins where several hold the same value.
        for (int32_t d = n - 1; d >= 0; --d) {
            // Values at or above length, and empty slots, are skipped. For example, table[2] = 1
            // and table[3] = 1 end with reversed[1] = 2.
            if (table[d] < length && table[d] != NOTE_LOOKUP_NO_VALUE)
                reversed[table[d]] = uint8_t(d);
        }
    }

    ParamEdit edit;
    // Only slots that differ from the stored table are written, as parameter i + 1, and the type
    // follows the entries in the same edit.
    for (int32_t i = 0; i < length; ++i) {
        if (reversed[i] != table[i])
            edit.add(i + 1, reversed[i]);
    }
    edit.add(kType, newType);
    return edit;
}

QString NoteToDegreePipe::name(const pipe_t &pipe, const IParam *param) const
{
    const int32_t i = param->paramIndex();
    if (isEntry(i)) {
        // In note-to-degree mode, entries 1–12 are named by pitch class counted from the base:
        // with base 9 (A), entry 1 is A and entry 4 is (3 + 9) % 12 = 0, which is C. Other entries
        // take Roman numerals.
        if (lookupMode() == NOTE_LOOKUP_NOTE_TO_DEGREE && i <= 12) {
            const int32_t pitchClass = (i - 1 + note_lookup_get_base(&pipe)) % 12;
            return NoteValue(pitchClass, 0, 12, NoteValue::PitchClass, NoteValue::MiddleC_C3).toString();
        }
        return romanText(i - 1);
    }
    switch (i) {
    case kBase: return QStringLiteral("Base");
    case kType: return QStringLiteral("Type");
    case kDegreeCount: return QStringLiteral("Degree Count");
    case kPreset: return QStringLiteral("Preset");
    case kNatural6th: return QStringLiteral("Natural 6th");
    case kNatural7th: return QStringLiteral("Natural 7th");
    default: return {};
    }
}

QString NoteToDegreePipe::key(const pipe_t &pipe, const IParam *param) const
{
    const int32_t i = param->paramIndex();
    if (isEntry(i)) {
        if (lookupMode() == NOTE_LOOKUP_NOTE_TO_DEGREE && i <= 12)
            return QLatin1String(kPitchClassKeys[(i - 1 + note_lookup_get_base(&pipe)) % 12]);
        return QLatin1String(kRomanNumerals[i - 1]);
    }
    switch (i) {
    case kBase: return QStringLiteral("base");
    case kType: return QStringLiteral("type");
    case kDegreeCount: return QStringLiteral("degreeCount");
    case kPreset: return QStringLiteral("preset");
    case kNatural6th: return QStringLiteral("natural6th");
    case kNatural7th: return QStringLiteral("natural7th");
    default: return {};
    }
}

QVariant NoteToDegreePipe::value(const pipe_t &pipe, const IParam *param) const
{
    const int32_t i = param->paramIndex();
    if (isEntry(i)) {
        const uint8_t entry = Entries(pipe).values[i - 1];
        if (lookupMode() == NOTE_LOOKUP_NOTE_TO_DEGREE) {
            // When the record is also Note to Degree, entries 13–15 have no value, since there are
            // only twelve pitch classes.
            if (i > 12 && note_lookup_get_type(&pipe) == NOTE_LOOKUP_NOTE_TO_DEGREE)
                return {};
            const int32_t highest = maxDegree(pipe);
            // An empty entry or one above the highest degree reads as −1, which is off. For
            // example, with highest 6, a stored 9 gives −1.
            const int32_t degree = (entry == NOTE_LOOKUP_NO_VALUE || entry > highest) ? -1 : entry;
            return QVariant::fromValue(OptionalNoteValue(degree, 0, highest, NoteValue::RomanNumeral, -1, 0));
        }
        // In degree-to-note mode an entry is a pitch class from 0 to 11; anything else reads as
        // off.
        const int32_t pitchClass = (entry == NOTE_LOOKUP_NO_VALUE || entry > 11) ? -1 : entry;
        return QVariant::fromValue(OptionalNoteValue(pitchClass, 0, 11, NoteValue::PitchClass, -1,
                                                     note_lookup_get_base(&pipe)));
    }
    switch (i) {
    case kType:
        return QVariant::fromValue(typeChoice(pipe));
    case kBase:
        return QVariant::fromValue(NoteValue(note_lookup_get_base(&pipe), 0, 11, NoteValue::PitchClass, -1, 0));
    case kDegreeCount:
        return QVariant::fromValue(IntegerValue(recordDegreeCount(pipe), 2, 15));
    case kPreset:
        // The selection is the scale name that displayValue finds for the current table.
        return QVariant::fromValue(makeScaleChoice(displayValue(pipe, param).toString()));
    case kNatural6th:
        return QVariant::fromValue(BoolValue(note_lookup_get_natural6th(&pipe), "Yes", "No"));
    case kNatural7th:
        return QVariant::fromValue(BoolValue(note_lookup_get_natural7th(&pipe), "Yes", "No"));
    default:
        return {};
    }
}

QVariant NoteToDegreePipe::displayValue(const pipe_t &pipe, const IParam *param) const
{
    switch (param->paramIndex()) {
    case kType:
        return typeChoice(pipe).selectedLabel();
    case kDegreeCount:
        return QString::number(recordDegreeCount(pipe));
    case kPreset: {
        const Entries entries(pipe);
        // The name is matched against the first degreeCount entries for this lookup mode.
        return scaleNameForTable(entries.values, std::clamp<int32_t>(degreeCount(pipe), 0, NOTE_LOOKUP_ENTRIES),
                                 lookupMode());
    }
    default:
        return value(pipe, param);
    }
}

QVariant NoteToDegreePipe::valueToolTip(const pipe_t &pipe, const IParam *param) const
{
    // The preset's tooltip repeats the scale name, which may be longer than the field shows.
    if (param->paramIndex() == kPreset)
        return displayValue(pipe, param);
    return BaseParamHandler::valueToolTip(pipe, param);
}

bool NoteToDegreePipe::isAvailable(const pipe_t &pipe, const IParam *param) const
{
    const int32_t i = param->paramIndex();
    // Here degreeCount is 12, so entries 1–12 are available and 13–15 are not.
    if (isEntry(i))
        return i - 1 < degreeCount(pipe);
    if (i == kNatural6th || i == kNatural7th)
        return note_lookup_get_type(&pipe) == NOTE_LOOKUP_DEGREE_TO_NOTE && matchesMinor(pipe);
    return true;
}

ParamEdit NoteToDegreePipe::setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const
{
    const int32_t i = param->paramIndex();
    if (isEntry(i)) {
        const int32_t number = OptionalNoteValue::fromVariant(value).value;
        // Off (any negative number) is stored as no value; the edit is made only if this differs
        // from the stored entry.
        return numberEdit(i, Entries(pipe).values[i - 1], number < 0 ? NOTE_LOOKUP_NO_VALUE : number);
    }
    switch (i) {
    case kBase:
        return numberEdit(i, note_lookup_get_base(&pipe), NoteValue::fromVariant(value).value);
    case kType: {
        // No selection chooses nothing.
        const int32_t selected = ComboValue::fromVariant(value).selected;
        // A selection of 0 gives type 1.
        if (selected < 0)
            return ParamEdit::none();
        return numberEdit(i, note_lookup_get_type(&pipe), int32_t(int64_t(selected) + 1)); // wraps, never overflows
    }
    case kDegreeCount:
        // The count is compared as the record exposes it, the same form that value shows in the
        // 2–15 range.
        return numberEdit(i, recordDegreeCount(pipe), IntegerValue::fromVariant(value).value);
    case kPreset: {
        const scale_t *scale = scaleOfChoice(ComboValue::fromVariant(value));
        // The preset is write-only: a chosen scale is always loaded (the degree count may differ
        // from the scale's even where the entries in use match it).
        if (!scale)
            return ParamEdit::none();
        // The edit carries the scale's entry index rather than the table itself.
        return ParamEdit(i, scaleEntryIndex(scale));
    }
    case kNatural6th:
        return flagEdit(i, note_lookup_get_natural6th(&pipe), value);
    case kNatural7th:
        return flagEdit(i, note_lookup_get_natural7th(&pipe), value);
    default:
        return ParamEdit::none();
    }
}
