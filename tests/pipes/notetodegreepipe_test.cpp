/*
 * Checks the editor pipes for note lookup records, NoteToDegreePipe and DegreeToNotePipe, which
 * createEditorPipe picks by the record's lookup type. The helpers build raw pipe_t records through
 * the C-style init and setter functions. The tests read parameters through paramAt and compare the
 * ParamEdit that each setValue or bulk action returns. They then apply that edit with applied to
 * inspect the resulting record. As the key list in EntriesFollowTheBase shows, parameter 18 is the
 * type, 16 the base, 19 the degree count, 20 the preset, 1 to 15 the table entries, and 21 and 22
 * the natural 6th and 7th options.
 */
#include "kindfakes.h"
#include "printers.h"

#include "pipecore/records_scale.h"
#include "pipecore/scaletable.h"
#include "pipes/degreetonotepipe.h"
#include "pipes/editorpipefactory.h"
#include "pipes/notetodegreepipe.h"
#include "pipes/parameterexpression.h"
#include "pipes/scalechoice.h"
#include "pipes/valuetypes.h"
#include "uicommon/displayflags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_notetodegreepipe_test {

using namespace kindrig;

namespace {

// Starts from note_to_degree_init and sets only the base; the tests treat base 0 as C and base 2
// as D.
pipe_t noteToDegree(uint8_t base = 0)
{
    pipe_t p;
    note_to_degree_init(&p);
    note_lookup_set_base(&p, base);
    return p;
}

// A Degree to Note record of the given degrees (the other entries 15).
pipe_t degreeToNote(std::initializer_list<uint8_t> degrees)
{
    pipe_t p;
    degree_to_note_init(&p);
    // Every entry past the given degrees keeps NOTE_LOOKUP_NO_VALUE. The list must hold at most
    // NOTE_LOOKUP_ENTRIES degrees, because copy writes them from the start of the table.
    uint8_t table[NOTE_LOOKUP_ENTRIES];
    std::fill(table, table + NOTE_LOOKUP_ENTRIES, NOTE_LOOKUP_NO_VALUE);
    std::copy(degrees.begin(), degrees.end(), table);
    note_lookup_set_degrees(&p, table);
    // The degree count is the list's length, set through pipe_set_nibble9_minus1; the tests read
    // it back with pipe_get_nibble9_plus1.
    pipe_set_nibble9_minus1(&p, uint8_t(degrees.size()));
    return p;
}

// Copies the built-in minor scale's first seven degreeToNote entries into a Degree to Note record
// with a count of 7.
pipe_t minorDegrees()
{
    const scale_t &minor = *scale_minor;
    return degreeToNote({minor.degreeToNote[0], minor.degreeToNote[1], minor.degreeToNote[2], minor.degreeToNote[3],
                         minor.degreeToNote[4], minor.degreeToNote[5], minor.degreeToNote[6]});
}

// Returns all NOTE_LOOKUP_ENTRIES entries of the stored table, so cases can compare slices of it.
std::vector<uint8_t> entries(const pipe_t &record)
{
    uint8_t table[NOTE_LOOKUP_ENTRIES];
    note_lookup_get_degrees(&record, table);
    return std::vector<uint8_t>(table, table + NOTE_LOOKUP_ENTRIES);
}

// Keeps the application's note naming style for the test and restores it.
class NamingStyle
{
public:
    explicit NamingStyle(int style) : m_saved(noteNamingStyle()) { setNoteNamingStyle(style); }
    ~NamingStyle() { setNoteNamingStyle(m_saved); }

private:
    int m_saved;
};

} // namespace

// The factory chooses the class from the lookup type alone. The two classes then read one
// seven-degree record differently: Note to Degree has 12 rows with degrees up to 6, while Degree
// to Note has 7 rows whose notes go up to 11.
TEST(NoteToDegreePipe, TheFactoryPicksTheClassByLookupType)
{
    pipe_t record = noteToDegree();
    const auto noteToDegreePipe = createEditorPipe(record);
    ASSERT_NE(dynamic_cast<NoteToDegreePipe *>(noteToDegreePipe.get()), nullptr);
    EXPECT_EQ(dynamic_cast<DegreeToNotePipe *>(noteToDegreePipe.get()), nullptr);
    note_lookup_set_type(&record, NOTE_LOOKUP_DEGREE_TO_NOTE);
    EXPECT_NE(dynamic_cast<DegreeToNotePipe *>(createEditorPipe(record).get()), nullptr);

    const auto *pipe = dynamic_cast<NoteToDegreePipe *>(noteToDegreePipe.get());
    // A fresh record, so its count is the init default of 7, the count the type and count
    // parameters read back below.
    const pipe_t sevenDegrees = noteToDegree();
    EXPECT_EQ(pipe->degreeCount(sevenDegrees), 12);
    EXPECT_EQ(pipe->lookupMode(), 1);
    EXPECT_EQ(pipe->maxDegree(sevenDegrees), 6);
    const DegreeToNotePipe degreeToNotePipe;
    EXPECT_EQ(degreeToNotePipe.degreeCount(sevenDegrees), 7);
    EXPECT_EQ(degreeToNotePipe.lookupMode(), 2);
    EXPECT_EQ(degreeToNotePipe.maxDegree(sevenDegrees), 11);
}

// Rows 1 to 12 take pitch-class keys and names starting at the base, so with base D row 1 is D and
// row 12 is C#. Rows 13 to 15 take Roman names, and in Note to Degree they are unavailable and
// hold no value.
TEST(NoteToDegreePipe, EntriesFollowTheBase)
{
    NamingStyle style(2);
    const pipe_t record = noteToDegree();
    const auto pipe = createEditorPipe(record);
    EXPECT_EQ(paramIndexes(*pipe),
              (std::vector<int32_t>{0, 18, 16, 19, 20, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 21, 22}));
    EXPECT_EQ(paramKeys(*pipe, record),
              (QStringList{"bypass", "type", "base", "degreeCount", "preset", "C", "CSharp", "D", "DSharp", "E", "F",
                           "FSharp", "G", "GSharp", "A", "ASharp", "B", "XIII", "XIV", "XV", "natural6th",
                           "natural7th"}));
    EXPECT_EQ(paramAt(*pipe, 2)->name(record), QStringLiteral("C#"));
    EXPECT_EQ(paramAt(*pipe, 14)->name(record), QStringLiteral("XIV"));
    EXPECT_EQ(paramAt(*pipe, 18)->flags(), 0x19u);
    EXPECT_EQ(paramAt(*pipe, 19)->flags(), 0x19u);
    EXPECT_EQ(paramAt(*pipe, 20)->flags(), 0x40u);

    // A value of -1 means no degree. The D row holds degree 1 with bounds 0 to 6, derived from the
    // count 7, and its display reads II, the Roman numeral one above the stored number.
    EXPECT_EQ(OptionalNoteValue::fromVariant(paramAt(*pipe, 2)->value(record)).value, -1) << "C# has no degree";
    EXPECT_EQ(OptionalNoteValue::fromVariant(paramAt(*pipe, 3)->value(record)),
              OptionalNoteValue(1, 0, 6, NoteValue::RomanNumeral, -1, 0));
    EXPECT_EQ(paramAt(*pipe, 3)->displayValue(record).value<OptionalNoteValue>().toString(), QStringLiteral("II"));
    for (int32_t i = 13; i <= 15; ++i) {
        EXPECT_FALSE(paramAt(*pipe, i)->isAvailable(record)) << i;
        EXPECT_FALSE(paramAt(*pipe, i)->value(record).isValid()) << i;
    }
    for (int32_t i = 1; i <= 12; ++i)
        EXPECT_TRUE(paramAt(*pipe, i)->isAvailable(record)) << i;

    const pipe_t inD = noteToDegree(2);
    EXPECT_EQ(paramAt(*pipe, 1)->key(inD), QStringLiteral("D"));
    EXPECT_EQ(paramAt(*pipe, 1)->name(inD), QStringLiteral("D"));
    EXPECT_EQ(paramAt(*pipe, 12)->key(inD), QStringLiteral("CSharp"));
}

// An entry of 9 exceeds the highest degree 6 of a count-7 record, so it reads as no degree.
// Setting the count to 10 raises the highest degree to 9, and the entry then reads back as 9.
TEST(NoteToDegreePipe, EntriesAboveTheHighestDegreeShowNoDegree)
{
    pipe_t record = noteToDegree();
    note_lookup_set_degree(&record, 0, 9);
    const auto pipe = createEditorPipe(record);
    EXPECT_EQ(OptionalNoteValue::fromVariant(paramAt(*pipe, 1)->value(record)).value, -1);
    pipe_set_nibble9_minus1(&record, 10);
    EXPECT_EQ(OptionalNoteValue::fromVariant(paramAt(*pipe, 1)->value(record)),
              OptionalNoteValue(9, 0, 9, NoteValue::RomanNumeral, -1, 0));
}

// The type combo uses its labels as tokens and selects 0 for Note to Degree. The default table's
// preset shows 7 White Keys (Major), and the base is a pitch class from 0 to 11.
TEST(NoteToDegreePipe, OtherParameters)
{
    const pipe_t record = noteToDegree();
    const auto pipe = createEditorPipe(record);
    const ComboValue type = ComboValue::fromVariant(paramAt(*pipe, 18)->value(record));
    EXPECT_EQ(type.labels, (QStringList{"Note to Degree", "Degree to Note"}));
    EXPECT_EQ(type.tokens, type.labels);
    EXPECT_EQ(type.selected, 0);
    EXPECT_EQ(paramAt(*pipe, 18)->displayValue(record).toString(), QStringLiteral("Note to Degree"));
    EXPECT_EQ(IntegerValue::fromVariant(paramAt(*pipe, 19)->value(record)), IntegerValue(7, 2, 15));
    EXPECT_EQ(paramAt(*pipe, 19)->displayValue(record).toString(), QStringLiteral("7"));
    EXPECT_EQ(paramAt(*pipe, 20)->displayValue(record).toString(), QStringLiteral("7 White Keys (Major)"));
    EXPECT_EQ(paramAt(*pipe, 20)->valueToolTip(record).toString(), QStringLiteral("7 White Keys (Major)"));
    EXPECT_EQ(ComboValue::fromVariant(paramAt(*pipe, 20)->value(record)).selectedLabel(),
              QStringLiteral("7 White Keys (Major)"));
    EXPECT_EQ(NoteValue::fromVariant(paramAt(*pipe, 16)->value(record)), NoteValue(0, 0, 11, NoteValue::PitchClass, -1, 0));
    for (int32_t i : {21, 22}) {
        EXPECT_FALSE(paramAt(*pipe, i)->isAvailable(record)) << i;
        EXPECT_EQ(paramAt(*pipe, i)->nameToolTip(record).toString(), paramAt(*pipe, i)->name(record));
    }

    struct Case
    {
        const char *name;
        int32_t paramIndex;
        QVariant value;
        ParamEdit edit;
    };
    // setValue returns ParamEdit::none when nothing would change or nothing is selected: the same
    // type, a selection of -1, the same count, the same degree, or preset choice 0. Otherwise the
    // edit carries the stored byte: type choice 1 writes 2, no degree writes 15, true writes 1,
    // and preset choice 10 writes 8.
    const Case cases[] = {
        {"same type", 18, QVariant::fromValue(ComboValue(type.labels, type.tokens, 0)), ParamEdit::none()},
        {"other type", 18, QVariant::fromValue(ComboValue(type.labels, type.tokens, 1)), ParamEdit(18, 2)},
        {"no type", 18, QVariant::fromValue(ComboValue(type.labels, type.tokens, -1)), ParamEdit::none()},
        {"same count", 19, QVariant::fromValue(IntegerValue(7, 2, 15)), ParamEdit::none()},
        {"count", 19, QVariant::fromValue(IntegerValue(9, 2, 15)), ParamEdit(19, 9)},
        {"base", 16, QVariant::fromValue(NoteValue(3, 0, 11)), ParamEdit(16, 3)},
        {"no degree", 1, QVariant::fromValue(OptionalNoteValue(-1, 0, 6)), ParamEdit(1, 15)},
        {"same degree", 3, QVariant::fromValue(OptionalNoteValue(1, 0, 6)), ParamEdit::none()},
        {"natural 7th", 22, QVariant::fromValue(BoolValue(true)), ParamEdit(22, 1)},
        {"header", 20, QVariant::fromValue(ComboValue(scaleChoiceList().labels, {}, 0)), ParamEdit::none()},
        {"Minor", 20, QVariant::fromValue(ComboValue(scaleChoiceList().labels, {}, 10)), ParamEdit(20, 8)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(paramAt(*pipe, c.paramIndex)->setValue(record, c.value), c.edit);
    }
    // Applying the edit from the Minor case makes the preset display Minor.
    const pipe_t minor = applied(record, ParamEdit(20, 8));
    EXPECT_EQ(paramAt(*pipe, 20)->displayValue(minor).toString(), QStringLiteral("Minor"));
}

// A selection from outside at the end of the int range is no overflow (the sanitized build aborts
// on one) and chooses no valid type.
TEST(NoteToDegreePipe, ATypeSelectionAtTheEndOfTheIntRangeDoesNotOverflow)
{
    const pipe_t record = noteToDegree();
    const auto pipe = createEditorPipe(record);
    ComboValue type = ComboValue::fromVariant(paramAt(*pipe, 18)->value(record));
    // INT32_MAX selects no entry of the two-label list; the edit it yields leaves the type shown
    // as Note to Degree.
    type.selected = std::numeric_limits<int32_t>::max();
    const ParamEdit edit = paramAt(*pipe, 18)->setValue(record, QVariant::fromValue(type));
    EXPECT_EQ(paramAt(*pipe, 18)->displayValue(applied(record, edit)).toString(), QStringLiteral("Note to Degree"));
}

// In both classes, table rows depend on type, count and base. The natural options depend on the
// preset only in Degree to Note. Only type and count changes invalidate the layout; earlier tests
// show that the type changes the row names and the count changes which rows are available.
TEST(NoteToDegreePipe, Dependencies)
{
    const pipe_t record = noteToDegree();
    const auto noteToDegreePipe = createEditorPipe(record);
    pipe_t degrees = record;
    note_lookup_set_type(&degrees, NOTE_LOOKUP_DEGREE_TO_NOTE);
    const auto degreeToNotePipe = createEditorPipe(degrees);
    struct Case
    {
        int32_t paramIndex;
        QVector<int32_t> noteToDegree;
        QVector<int32_t> degreeToNote;
        bool invalidatesLayout;
    };
    const Case cases[] = {
        {1, {18, 19, 16}, {18, 19, 16}, false},
        {15, {18, 19, 16}, {18, 19, 16}, false},
        {21, {}, {20}, false},
        {22, {}, {20}, false},
        {18, {}, {}, true},
        {19, {}, {}, true},
        {20, {}, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.paramIndex);
        EXPECT_EQ(noteToDegreePipe->dependencies(record, c.paramIndex).prerequisites, c.noteToDegree);
        EXPECT_EQ(degreeToNotePipe->dependencies(degrees, c.paramIndex).prerequisites, c.degreeToNote);
        EXPECT_EQ(noteToDegreePipe->dependencies(record, c.paramIndex).invalidatesLayout, c.invalidatesLayout);
    }
}

TEST(DegreeToNotePipe, EntriesArePitchClassesShownInTheKey)
{
    NamingStyle style(2);
    pipe_t record;
    degree_to_note_init(&record);
    note_lookup_set_base(&record, 2);
    const auto pipe = createEditorPipe(record);
    EXPECT_EQ(paramKeys(*pipe, record).mid(5, 15),
              (QStringList{"I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X", "XI", "XII", "XIII", "XIV", "XV"}));
    EXPECT_EQ(paramAt(*pipe, 9)->name(record), QStringLiteral("IX"));
    const OptionalNoteValue second = OptionalNoteValue::fromVariant(paramAt(*pipe, 2)->value(record));
    EXPECT_EQ(second, OptionalNoteValue(2, 0, 11, NoteValue::PitchClass, -1, 2));
    EXPECT_EQ(second.toString(), QStringLiteral("E")) << "degree II of D major";
    EXPECT_EQ(OptionalNoteValue::fromVariant(paramAt(*pipe, 8)->value(record)).value, -1);
    for (int32_t i = 1; i <= 15; ++i)
        EXPECT_EQ(paramAt(*pipe, i)->isAvailable(record), i <= 7) << i;
    EXPECT_EQ(paramAt(*pipe, 20)->displayValue(record).toString(), QStringLiteral("7 White Keys (Major)"));
    EXPECT_EQ(paramAt(*pipe, 18)->displayValue(record).toString(), QStringLiteral("Degree to Note"));
}

// The natural options are available only when the degrees form a minor scale, and both tooltips
// explain the state either way.
TEST(DegreeToNotePipe, NaturalOptionsOnlyInMinor)
{
    const pipe_t minor = minorDegrees();
    const pipe_t major = degreeToNote({0, 2, 4, 5, 7, 9, 11});
    const auto pipe = createEditorPipe(minor);
    ASSERT_NE(dynamic_cast<DegreeToNotePipe *>(pipe.get()), nullptr);
    struct Case
    {
        const char *name;
        pipe_t record;
        int32_t paramIndex;
        bool available;
        const char *tip;
    };
    const Case cases[] = {
        {"6th in major", major, 21, false, "Only available in Minor scale."},
        {"7th in major", major, 22, false, "Only available in Minor scale."},
        {"6th in minor", minor, 21, true, "Override 6th degree as natural."},
        {"7th in minor", minor, 22, true, "Override 7th degree as natural."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const IParam *param = paramAt(*pipe, c.paramIndex);
        EXPECT_EQ(param->isAvailable(c.record), c.available);
        EXPECT_EQ(param->valueToolTip(c.record).toString(), QLatin1String(c.tip));
        EXPECT_EQ(param->nameToolTip(c.record).toString(), QLatin1String(c.tip));
    }
    EXPECT_EQ(paramAt(*pipe, 20)->displayValue(minor).toString(), QStringLiteral("Minor"));
}

// Reverse inverts the table and switches the type. The edit lists only entries whose value
// changes, plus the type, and later entries keep what they held. Where several degrees map to one
// note, the lowest degree wins: {0, 0, 7, 7} gives note 0 degree 0 and note 7 degree 2.
TEST(NoteToDegreePipe, ReverseTurnsTheTableAround)
{
    struct Case
    {
        const char *name;
        pipe_t record;
        ParamEdit edit;
        std::vector<uint8_t> table; // the first 12 entries afterwards
    };
    const Case cases[] = {
        {"major note to degree becomes the major degrees", noteToDegree(),
         ParamEdit{{2, 2}, {3, 4}, {4, 5}, {5, 7}, {6, 9}, {7, 11}, {18, 2}},
         {0, 2, 4, 5, 7, 9, 11, 4, 15, 5, 15, 6}},
        {"degrees of no scale are inverted by hand", degreeToNote({0, 4, 7}),
         ParamEdit{{2, 15}, {3, 15}, {5, 1}, {8, 2}, {18, 1}},
         {0, 15, 15, 15, 1, 15, 15, 2, 15, 15, 15, 15}},
        {"minor degrees become the minor note to degree table", minorDegrees(),
         ParamEdit{{2, 15}, {3, 1}, {4, 2}, {5, 15}, {6, 3}, {7, 15}, {8, 4}, {9, 5}, {10, 5}, {11, 6}, {12, 6}, {18, 1}},
         {0, 15, 1, 2, 15, 3, 15, 4, 5, 5, 6, 6}},
        {"the lowest degree wins", degreeToNote({0, 0, 7, 7}),
         ParamEdit{{2, 15}, {3, 15}, {4, 15}, {8, 2}, {18, 1}},
         {0, 15, 15, 15, 15, 15, 15, 2, 15, 15, 15, 15}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto pipe = createEditorPipe(c.record);
        EXPECT_EQ(pipe->bulkActions(), QStringList{QStringLiteral("Reverse")});
        const ParamEdit edit = pipe->applyBulkAction(c.record, QStringLiteral("Reverse"));
        EXPECT_EQ(edit, c.edit);
        const pipe_t after = applied(c.record, edit);
        const std::vector<uint8_t> table = entries(after);
        EXPECT_EQ(std::vector<uint8_t>(table.begin(), table.begin() + 12), c.table);
        EXPECT_EQ(pipe_get_nibble9_plus1(&after), pipe_get_nibble9_plus1(&c.record)) << "the count is kept";
        // Bulk action names match by case, so "reverse" in lower case yields no edit.
        EXPECT_EQ(pipe->applyBulkAction(c.record, QStringLiteral("reverse")), ParamEdit::none());
    }
}

// degreeToNoteNaturalCondition is a JSON expression over parameter keys. It first requires the
// Degree to Note type and a count of 7 to 15, then adds one clause per degree row. The loop
// evaluates it on each record through a resolver and expects the same answer as
// degree_to_note_matches_scale.
TEST(DegreeToNotePipe, NaturalConditionAgreesWithTheHubsMinorTest)
{
    const QJsonObject condition = degreeToNoteNaturalCondition();
    const QJsonArray all = condition.value(QLatin1String("allOf")).toArray();
    ASSERT_EQ(all.size(), 2 + 15);
    EXPECT_EQ(all.at(0).toObject().value(QLatin1String("eq")).toObject().value(QLatin1String("value")).toString(),
              QStringLiteral("Degree to Note"));
    EXPECT_EQ(all.at(1).toObject().value(QLatin1String("in")).toObject().value(QLatin1String("values")).toArray(),
              (QJsonArray{7, 8, 9, 10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(all.at(8).toObject(), (QJsonObject{{"eq", QJsonObject{{"param", "VII"}, {"value", 10}}}}));
    // A row past the seventh is excused only while the count does not reach it: VIII may hold
    // anything at count 7 but must be 0 otherwise, and IX is excused at counts 7 and 8.
    EXPECT_EQ(all.at(9).toObject().value(QLatin1String("anyOf")).toArray(),
              (QJsonArray{QJsonObject{{"in", QJsonObject{{"param", "degreeCount"}, {"values", QJsonArray{7}}}}},
                          QJsonObject{{"eq", QJsonObject{{"param", "VIII"}, {"value", 0}}}}}));
    EXPECT_EQ(all.at(10).toObject().value(QLatin1String("anyOf")).toArray().at(0).toObject(),
              (QJsonObject{{"in", QJsonObject{{"param", "degreeCount"}, {"values", QJsonArray{7, 8}}}}}));

    // Both helpers take the record by value and return the changed copy, so calls can nest.
    auto withCount = [](pipe_t record, uint8_t count) {
        pipe_set_nibble9_minus1(&record, count);
        return record;
    };
    auto withEntry = [](pipe_t record, int index, uint8_t value) {
        note_lookup_set_degree(&record, index, value);
        return record;
    };
    pipe_t noteToDegreeRecord = minorDegrees();
    note_lookup_set_type(&noteToDegreeRecord, NOTE_LOOKUP_NOTE_TO_DEGREE);
    // Count 8 with VIII set to 0, the value the condition requires once the count reaches that
    // row.
    const pipe_t minorEight = withEntry(withCount(minorDegrees(), 8), 7, 0);
    const pipe_t records[] = {
        minorDegrees(),
        degreeToNote({0, 2, 4, 5, 7, 9, 11}),
        minorEight,
        withEntry(withCount(minorDegrees(), 8), 7, 5),
        withCount(minorDegrees(), 6),
        withEntry(withEntry(withCount(minorDegrees(), 15), 7, 0), 14, 0),
        noteToDegreeRecord,
    };
    for (const pipe_t &record : records) {
        // Answers keys as pipe JSON writes them: the type's label, numbers for the rest.
        const auto pipe = createEditorPipe(record);
        const ExpressionResolver resolver = [&](const QString &key) -> QJsonValue {
            for (const IParam *param : pipe->params()) {
                if (param->key(record) != key)
                    continue;
                // The type is answered with its label, because the condition compares it with the
                // text "Degree to Note".
                if (param->paramIndex() == 18)
                    return param->displayValue(record).toString();
                if (param->paramIndex() == 19)
                    return pipe_get_nibble9_plus1(&record);
                // Parameters 1 to 15 map to table entries 0 to 14.
                if (param->paramIndex() >= 1 && param->paramIndex() <= 15)
                    return entries(record)[size_t(param->paramIndex() - 1)];
            }
            // A key that names no parameter resolves as undefined.
            return QJsonValue(QJsonValue::Undefined);
        };
        EXPECT_EQ(evaluateCondition(condition, resolver), degree_to_note_matches_scale(&record))
            << pipe_get_nibble9_plus1(&record);
    }
    EXPECT_TRUE(degree_to_note_matches_scale(&minorEight)) << "the table covers a true case past the seventh";
}

} // namespace file_notetodegreepipe_test
