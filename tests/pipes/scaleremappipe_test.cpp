/*
 * Checks the editor description of the scale remap pipe and the scale choice list its Preset
 * parameter offers. Helpers build a record with scale_remap_init, optionally from a given 12-entry
 * table. They also read the preset parameter (paramIndex 20) back as a ComboValue and build a
 * ComboValue that selects one label of scaleChoiceList. The tests first pin down the list layout
 * and the table-to-name lookup. Then, through createEditorPipe, they check parameter order, names
 * and keys, the preset shown for a table, what choosing a preset writes, and how entries, the base
 * and the transpose flag read and write.
 */
#include "kindfakes.h"
#include "printers.h"

#include "pipecore/records_scale.h"
#include "pipecore/scaletable.h"
#include "pipes/editorpipefactory.h"
#include "pipes/optiontable.h"
#include "pipes/scalechoice.h"
#include "pipes/scaleremappipe.h"
#include "pipes/valuetypes.h"

#include <gtest/gtest.h>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_scaleremappipe_test {

using namespace kindrig;

namespace {

// Builds a scale remap record. With no table the record keeps what scale_remap_init gives it,
// which the preset test reads as Chromatic; the second argument is passed as 0.
pipe_t scaleRemap(const uint8_t *table = nullptr)
{
    pipe_t p;
    scale_remap_init(&p, 0, table);
    return p;
}

// Reads the preset parameter, paramIndex 20, for the given record and unpacks it as a ComboValue,
// so tests can compare its labels, tokens, disabled set and selection.
ComboValue presetChoice(const IModelPipe &pipe, const pipe_t &record)
{
    return ComboValue::fromVariant(paramAt(pipe, 20)->value(record));
}

// Makes the variant a combo would send after picking the given label: labels from scaleChoiceList,
// tokens from scaleRemapPresetNames, and the label's row as the selection. A label not in the list
// gives indexOf's -1, which is no selection.
QVariant choose(const QString &label)
{
    const ScaleChoiceList &list = scaleChoiceList();
    return QVariant::fromValue(ComboValue(list.labels, scaleRemapPresetNames(), int32_t(list.labels.indexOf(label))));
}

} // namespace

TEST(ScaleChoice, GroupsHeadersAndScalesInTableOrder)
{
    const ScaleChoiceList &list = scaleChoiceList();
    EXPECT_EQ(list.labels.size(), 72);
    EXPECT_EQ(list.labels, scaleRemapPresetNames()) << "labels and tokens are the same 72 texts";
    // Seven header rows; the labels at rows 0 and 27 checked below are two of them.
    EXPECT_EQ(list.headers, (QSet<int32_t>{0, 8, 19, 27, 38, 50, 61}));
    EXPECT_EQ(list.labels.at(0), QStringLiteral("--- Utilities ---"));
    EXPECT_EQ(list.labels.at(27), QStringLiteral("--- Jazz & Bebop ---"));
    ASSERT_EQ(list.entries.size(), size_t(72));
    // Walks all 72 rows. Header rows map to entry -1, and every other row maps to the next
    // scale_table index in turn, with a label equal to that entry's name. So headers interleave
    // with scales without reordering them, and the non-header rows must number exactly
    // SCALE_COUNT.
    int32_t next = 0;
    for (int i = 0; i < 72; ++i) {
        if (list.headers.contains(i)) {
            EXPECT_EQ(list.entries[size_t(i)], -1);
            continue;
        }
        EXPECT_EQ(list.entries[size_t(i)], next) << i;
        EXPECT_EQ(list.labels.at(i), QLatin1String(scale_table.entries[next].name));
        ++next;
    }
    EXPECT_EQ(next, int32_t(SCALE_COUNT));
}

TEST(ScaleChoice, TablesAreNamedByTheFirstScaleWithTheirPattern)
{
    const scale_t &major = *scale_find_by_name("Major");
    // Eleven zeros and a final 1, a table the test expects no scale to have.
    const uint8_t custom[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    struct Case
    {
        const char *name;
        const uint8_t *table;
        int count;
        int kind;
        const char *expected;
    };
    // Each case passes a table, its length and a pattern kind, and expects the name of the first
    // scale whose table of that kind matches. Major's note-to-degree and degree-to-note tables
    // match the white keys entry, which comes earlier. A table no scale has, or the kind 7 the
    // case calls unknown, gives Custom.
    const Case cases[] = {
        {"major remap", major.remap, 12, SCALE_PATTERN_REMAP, "Major"},
        {"major note to degree comes first as the white keys", major.noteToDegree, 12, SCALE_PATTERN_NOTE_TO_DEGREE,
         "7 White Keys (Major)"},
        {"major degrees", major.degreeToNote, 7, SCALE_PATTERN_DEGREE_TO_NOTE, "7 White Keys (Major)"},
        {"minor degrees", scale_minor->degreeToNote, 7, SCALE_PATTERN_DEGREE_TO_NOTE, "Minor"},
        {"no scale", custom, 12, SCALE_PATTERN_REMAP, "Custom"},
        {"unknown kind", major.remap, 12, 7, "Custom"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scaleNameForTable(c.table, c.count, c.kind), QLatin1String(c.expected));
    }
}

TEST(ScaleRemapPipe, ParametersNamesAndKeys)
{
    const pipe_t record = scaleRemap();
    const auto pipe = createEditorPipe(record);
    ASSERT_NE(dynamic_cast<ScaleRemapPipe *>(pipe.get()), nullptr);
    EXPECT_EQ(paramIndexes(*pipe), (std::vector<int32_t>{0, 16, 17, 20, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(paramKeys(*pipe, record),
              (QStringList{"bypass", "base", "transposeCToBase", "preset", "I", "ISharp", "II", "IISharp", "III", "IV",
                           "IVSharp", "V", "VSharp", "VI", "VISharp", "VII"}));
    QStringList names;
    for (const IParam *param : pipe->params())
        names.append(param->name(record));
    EXPECT_EQ(names, (QStringList{"Bypass", "Base", "Transpose C to Base", "Preset", "I", "I#", "II", "II#", "III",
                                  "IV", "IV#", "V", "V#", "VI", "VI#", "VII"}));
    // Ordinals differ from paramIndex: the base is 13 and the preset 15.
    EXPECT_EQ(paramAt(*pipe, 16)->ordinal(), 13);
    EXPECT_EQ(paramAt(*pipe, 20)->ordinal(), 15);
    EXPECT_EQ(paramAt(*pipe, 20)->flags(), 0x40u);
    EXPECT_TRUE(pipe->bulkActions().isEmpty());

    // Kind 38 in lookup type 0 is described by the same class.
    pipe_t lookup = record;
    pipe_set_type(&lookup, PIPE_TYPE_NOTE_TO_DEGREE);
    EXPECT_NE(dynamic_cast<ScaleRemapPipe *>(createEditorPipe(lookup).get()), nullptr);
}

TEST(ScaleRemapPipe, PresetShowsTheScaleTheTableEquals)
{
    pipe_t record = scaleRemap();
    const auto pipe = createEditorPipe(record);
    const IParam *preset = paramAt(*pipe, 20);
    // The unchanged record reads as Chromatic, row 1 of the list, the first scale after the
    // Utilities header at row 0.
    EXPECT_EQ(preset->displayValue(record).toString(), QStringLiteral("Chromatic"));
    EXPECT_EQ(preset->valueToolTip(record).toString(), QStringLiteral("Chromatic"));
    ComboValue choice = presetChoice(*pipe, record);
    EXPECT_EQ(choice.selected, 1);
    EXPECT_EQ(choice.labels, scaleChoiceList().labels);
    EXPECT_EQ(choice.tokens, scaleRemapPresetNames());
    // The combo's disabled set is exactly the list's header rows.
    EXPECT_EQ(choice.disabled, scaleChoiceList().headers);

    // Sets entry 4 (II#) to note 2, so the edit writes 2 to paramIndex 4. Once it is applied the
    // table matches no scale, so the preset reads Custom and the selection is -1.
    const ParamEdit edit = paramAt(*pipe, 4)->setValue(record, QVariant::fromValue(OptionalNoteValue(2, 0, 12)));
    EXPECT_EQ(edit, ParamEdit(4, 2));
    record = applied(record, edit);
    EXPECT_EQ(preset->displayValue(record).toString(), QStringLiteral("Custom"));
    choice = presetChoice(*pipe, record);
    EXPECT_EQ(choice.selected, -1);

    // A record built from Major's remap table reads back as Major, both in the display text and in
    // the combo's selected label.
    const pipe_t major = scaleRemap(scale_find_by_name("Major")->remap);
    EXPECT_EQ(preset->displayValue(major).toString(), QStringLiteral("Major"));
    EXPECT_EQ(presetChoice(*pipe, major).selectedLabel(), QStringLiteral("Major"));
}

TEST(ScaleRemapPipe, ChoosingAScaleLoadsIt)
{
    const pipe_t record = scaleRemap();
    const auto pipe = createEditorPipe(record);
    const IParam *preset = paramAt(*pipe, 20);
    struct Case
    {
        const char *name;
        QVariant choice;
        ParamEdit edit;
    };
    // The written value is the scale's scale_table index, which is its row minus the header rows
    // above it. Row 15 has headers 0 and 8 above it, so the choice without labels writes 13. Mela
    // Rhisabhapriya is the last row, 71, with all seven headers above it, so it writes 64. A
    // header row, -1 and 72 give no edit.
    const Case cases[] = {
        {"a header", choose(QStringLiteral("--- Jazz & Bebop ---")), ParamEdit::none()},
        {"Dorian", choose(QStringLiteral("Dorian")), ParamEdit(20, 12)},
        {"Mela Rhisabhapriya", choose(QStringLiteral("Mela Rhisabhapriya")), ParamEdit(20, 64)},
        {"no selection", QVariant::fromValue(ComboValue(scaleChoiceList().labels, {}, -1)), ParamEdit::none()},
        {"index past the list", QVariant::fromValue(ComboValue(scaleChoiceList().labels, {}, 72)), ParamEdit::none()},
        {"a choice without labels", QVariant::fromValue(ComboValue({}, {}, 15)), ParamEdit(20, 13)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(preset->setValue(record, c.choice), c.edit);
    }
    // Applying the Dorian edit to a copy loads its table, which then reads back as Dorian.
    const pipe_t dorian = applied(record, ParamEdit(20, 12));
    EXPECT_EQ(preset->displayValue(dorian).toString(), QStringLiteral("Dorian"));
}

TEST(ScaleRemapPipe, EntriesBaseAndFlag)
{
    uint8_t table[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // Identity table with entries 1-3 replaced by 13, 14 and 12. Parameter i reads table[i-1], so
    // parameters 2 and 3 show no note and parameter 4 shows 12.
    table[1] = 13;
    table[2] = 14;
    table[3] = 12;
    pipe_t record = scaleRemap(table);
    // Base 5 reads back below as pitch class 5 in the range 0-11.
    note_lookup_set_base(&record, 5);
    const auto pipe = createEditorPipe(record);

    EXPECT_EQ(OptionalNoteValue::fromVariant(paramAt(*pipe, 1)->value(record)),
              OptionalNoteValue(0, 0, 12, NoteValue::ScaleDegree, -1, 0));
    EXPECT_EQ(OptionalNoteValue::fromVariant(paramAt(*pipe, 2)->value(record)).value, -1) << "13 is no note";
    EXPECT_EQ(OptionalNoteValue::fromVariant(paramAt(*pipe, 3)->value(record)).value, -1) << "14 is no note";
    EXPECT_EQ(OptionalNoteValue::fromVariant(paramAt(*pipe, 4)->value(record)).value, 12);
    EXPECT_EQ(NoteValue::fromVariant(paramAt(*pipe, 16)->value(record)), NoteValue(5, 0, 11, NoteValue::PitchClass, -1, 0));
    // The transpose flag reads true for this record, which the "same flag" case relies on.
    EXPECT_EQ(BoolValue::fromVariant(paramAt(*pipe, 17)->value(record)), BoolValue(true, "Yes", "No"));

    struct Case
    {
        const char *name;
        int32_t paramIndex;
        QVariant value;
        ParamEdit edit;
    };
    // Writing no note (-1) to an entry stores 15. Writing the value an entry, the base or the flag
    // already holds gives no edit; entry 5 reads table[4], which the identity table left at 4.
    const Case cases[] = {
        {"no note stores 15", 1, QVariant::fromValue(OptionalNoteValue(-1, 0, 12)), ParamEdit(1, 15)},
        {"same entry", 5, QVariant::fromValue(OptionalNoteValue(4, 0, 12)), ParamEdit::none()},
        {"entry", 5, QVariant::fromValue(OptionalNoteValue(5, 0, 12)), ParamEdit(5, 5)},
        {"same base", 16, QVariant::fromValue(NoteValue(5, 0, 11)), ParamEdit::none()},
        {"base", 16, QVariant::fromValue(NoteValue(7, 0, 11)), ParamEdit(16, 7)},
        {"same flag", 17, QVariant::fromValue(BoolValue(true)), ParamEdit::none()},
        {"flag", 17, QVariant::fromValue(BoolValue(false)), ParamEdit(17, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ParamEdit edit = paramAt(*pipe, c.paramIndex)->setValue(record, c.value);
        EXPECT_EQ(edit, c.edit);
        // Each write that changes the record must settle: after applying it, setting the same
        // value again must yield no edit.
        if (edit.hasWrites()) {
            EXPECT_EQ(paramAt(*pipe, c.paramIndex)->setValue(applied(record, edit), c.value), ParamEdit::none());
        }
    }
}

} // namespace file_scaleremappipe_test
