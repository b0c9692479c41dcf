/*
 * Checks the parameter value types that travel inside QVariant: how their constructors clamp and
 * sort, how choices validate and report visibility, how values compare and convert once wrapped,
 * which kind and name each reports, and how notes become text. Most tests are tables of cases run
 * in a loop under SCOPED_TRACE, so a failing row is named in the output. Two tests touch
 * process-wide state: the note naming style set through setNoteNamingStyle, and the registration
 * of converters and metatypes that the last two tests perform before checking them.
 */
#include "printers.h"

#include "pipes/imodelpipe.h"
#include "pipes/iparametercatalog.h"
#include "pipes/pipemetatypes.h"
#include "pipes/valuetypes.h"
#include "uicommon/displayflags.h"

#include <QVariant>

#include <gtest/gtest.h>

namespace {

// Wraps a value as its own user type rather than converting it, so the comparisons and conversions
// below go through that type's metatype.
template <class T>
QVariant var(const T &value)
{
    return QVariant::fromValue(value);
}

TEST(ValueTypes, IntegerValueClampsWithTheArgumentsAndSortsItsBounds)
{
    // Each row gives the constructor arguments, then the value and bounds the object should hold
    // afterwards.
    struct Case { const char *name; int value, min, max; int heldValue, heldMin, heldMax; };
    // The reversed rows fit this order: the value is first raised to the given minimum, then
    // lowered to the given maximum, and only then are the bounds swapped into order. So 64 with
    // minimum 127 and maximum 0 goes to 127 and then to 0, and 200 ends at 0 the same way.
    const Case cases[] = {
        {"inside", 64, 0, 127, 64, 0, 127},
        {"above the maximum", 200, 0, 127, 127, 0, 127},
        {"below the minimum", -5, 0, 127, 0, 0, 127},
        {"bounds given reversed", 200, 127, 0, 0, 0, 127},
        {"reversed, value inside", 64, 127, 0, 0, 0, 127},
        {"negative range", -200, -127, 127, -127, -127, 127},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const IntegerValue v(c.value, c.min, c.max);
        EXPECT_EQ(v.value, c.heldValue);
        EXPECT_EQ(v.minimum, c.heldMin);
        EXPECT_EQ(v.maximum, c.heldMax);
    }
}

TEST(ValueTypes, NoteValuesClampButOptionalNotesStayOff)
{
    // Without the optional arguments a note gets kind 1 and style -1, the unset style that follows
    // the application setting.
    const NoteValue high(130, 0, 127);
    EXPECT_EQ(high.value, 127);
    EXPECT_EQ(high.noteKind, 1);
    EXPECT_EQ(high.displayStyle, -1);
    // Kinds and styles may be passed by name; the last argument is a shift, which is kept as given
    // while the value itself is clamped.
    const NoteValue low(-3, 0, 127, NoteValue::PitchClass, NoteValue::NoteNumber, 2);
    EXPECT_EQ(low.value, 0);
    EXPECT_EQ(low.displayShift, 2);

    // -1 marks an optional note as off and is kept even though it lies below the minimum; any
    // other value below, such as -2, is clamped to the minimum and the note is on.
    const OptionalNoteValue off(-1, 0, 127);
    EXPECT_TRUE(off.isOff());
    EXPECT_EQ(off.value, -1);
    EXPECT_EQ(off.toString(), QStringLiteral("Off"));
    const OptionalNoteValue below(-2, 0, 127);
    EXPECT_EQ(below.value, 0);
    EXPECT_FALSE(below.isOff());

    const NoteValue defaults;
    // A default note holds value and both bounds at 0, with kind 1, style -1 and shift 0.
    EXPECT_EQ(defaults, NoteValue(0, 0, 0, 1, -1, 0));
    EXPECT_TRUE(OptionalNoteValue().isOff());
}

TEST(ValueTypes, ComboValueStoresNoNegativeSelectionButOneIndexPastTheEnd)
{
    // A negative selection is stored as -1, meaning none. An index equal to the option count is
    // stored unchanged, and validate flags it only when asked to check the selection.
    EXPECT_EQ(ComboValue({"a", "b"}, {"x", "y"}, -5).selected, -1);
    EXPECT_EQ(ComboValue({"a", "b"}, {"x", "y"}, 2).selected, 2);
    const ComboValue chosen({"a", "b"}, {"x", "y"}, 1);
    EXPECT_EQ(chosen.selectedLabel(), QStringLiteral("b"));
    EXPECT_EQ(chosen.selectedToken(), QStringLiteral("y"));
    // With nothing selected, the label lookup gives empty text instead of indexing the lists.
    EXPECT_TRUE(ComboValue({"a"}, {"x"}, -1).selectedLabel().isEmpty());
}

TEST(ValueTypes, ComboValueValidation)
{
    // checkSelected asks validate to check the selection as well; an empty error text means the
    // value is valid.
    struct Case { const char *name; ComboValue value; bool checkSelected; const char *error; };
    // Token problems are reported whether or not the selection is checked. A selection of -1 or
    // one past the end is an error only when checkSelected is true.
    const Case cases[] = {
        {"valid", ComboValue({"A", "B"}, {"a", "b"}, 1), true, ""},
        {"no tokens", ComboValue({"A", "B"}, {}, 0), false, "Missing or mismatched machine option tokens"},
        {"fewer tokens than labels", ComboValue({"A", "B"}, {"a"}, 0), false,
         "Missing or mismatched machine option tokens"},
        {"duplicate token", ComboValue({"A", "B"}, {"a", "a"}, 0), false, "Empty or duplicate machine option token"},
        {"empty token", ComboValue({"A", "B"}, {"a", ""}, 0), false, "Empty or duplicate machine option token"},
        {"nothing selected, checked", ComboValue({"A", "B"}, {"a", "b"}, -1), true,
         "Invalid selected machine option index"},
        {"nothing selected, unchecked", ComboValue({"A", "B"}, {"a", "b"}, -1), false, ""},
        {"selection past the end", ComboValue({"A", "B"}, {"a", "b"}, 2), true, "Invalid selected machine option index"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.validate(c.checkSelected), QString::fromLatin1(c.error));
    }
}

TEST(ValueTypes, ComboValueVisibilityAndEnabledState)
{
    ComboValue v({"A", "B", "C"}, {"a", "b", "c"}, 0);
    // hidden and disabled are independent sets of option indexes: index 1 is hidden yet still
    // enabled.
    v.hidden.insert(1);
    v.disabled.insert(2);
    EXPECT_TRUE(v.isVisible(0));
    EXPECT_FALSE(v.isVisible(1));
    EXPECT_TRUE(v.isEnabled(1));
    EXPECT_FALSE(v.isEnabled(2));
}

// Two values that are equal but whose texts sit at different addresses, and one that differs.
TEST(ValueTypes, VariantsCompareByValue)
{
    static const char yes[] = "Yes";
    static const char no[] = "No";
    std::string yesCopy = "Yes";
    std::string noCopy = "No";
    std::string startCopy = "Start";

    // Each row holds a value, an equal one built separately, and one that differs in a single
    // field, such as maximum 10 against 11 or decimals 2 against 3. The optional note built as
    // (-1, 0, 0) equals the default one, so a default optional note is off with both bounds 0.
    struct Case { const char *name; QVariant a; QVariant same; QVariant other; };
    const Case cases[] = {
        {"bool", var(BoolValue(true, yes, no)), var(BoolValue(true, yesCopy.c_str(), noCopy.c_str())),
         var(BoolValue(true, "On", "Off"))},
        {"button", var(ButtonValue("Start")), var(ButtonValue(startCopy.c_str())), var(ButtonValue("Stop"))},
        {"combo", var(ComboValue({"A", "B"}, {"a", "b"}, 1)), var(ComboValue({"A", "B"}, {"a", "b"}, 1)),
         var(ComboValue({"A", "B"}, {"a", "b"}, 0))},
        {"integer", var(IntegerValue(5, 0, 10)), var(IntegerValue(5, 0, 10)), var(IntegerValue(5, 0, 11))},
        {"note", var(NoteValue(60, 0, 127)), var(NoteValue(60, 0, 127)), var(NoteValue(60, 0, 127, 1, 2))},
        {"optional note", var(OptionalNoteValue(-1, 0, 0)), var(OptionalNoteValue()), var(OptionalNoteValue(-1, 0, 127))},
        {"port", var(PortValue(3)), var(PortValue(3)), var(PortValue(4))},
        {"range", var(RangeValue(9, 0, 127, false, {{1, 4}, {7, 7}})), var(RangeValue(9, 0, 127, false, {{1, 4}, {7, 7}})),
         var(RangeValue(9, 0, 127, false, {{1, 4}}))},
        {"real", var(RealValue(1.5, 0, 10, 1, 2)), var(RealValue(1.5, 0, 10, 1, 2)), var(RealValue(1.5, 0, 10, 1, 3))},
        {"dependencies", var(PipeParamDependencies{{1, 2}, true}), var(PipeParamDependencies{{1, 2}, true}),
         var(PipeParamDependencies{{2, 1}, true})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.a == c.same);
        EXPECT_FALSE(c.a == c.other);
        // QVariant compares user types through comparators registered with QMetaType, so each type
        // must have them for == to use its own comparison.
        EXPECT_TRUE(QMetaType::hasRegisteredComparators(c.a.userType()));
    }

    // pipe_t values compare by their bytes: two zeroed ones are equal, and a single changed byte
    // makes them differ.
    pipe_t a = {};
    pipe_t b = {};
    b.bytes[3] = 1;
    EXPECT_TRUE(var(a) == var(pipe_t{}));
    EXPECT_FALSE(var(a) == var(b));
}

TEST(ValueTypes, OnlyTheHeldTypeConvertsAndOthersExtractAsTheirDefaults)
{
    // A plain int is not an IntegerValue: canConvert refuses it, and fromVariant falls back to a
    // default IntegerValue whose value is 0.
    const QVariant plainInt(5);
    EXPECT_FALSE(plainInt.canConvert<IntegerValue>());
    EXPECT_EQ(IntegerValue::fromVariant(plainInt), IntegerValue());
    EXPECT_EQ(IntegerValue::fromVariant(plainInt).value, 0);

    const QVariant integer = var(IntegerValue(5, 0, 10));
    // Even a held IntegerValue does not convert to the other numeric types.
    EXPECT_FALSE(integer.canConvert<RealValue>());
    EXPECT_FALSE(integer.canConvert<NoteValue>());
    EXPECT_EQ(IntegerValue::fromVariant(integer), IntegerValue(5, 0, 10));

    // These rows record each type's default as fromVariant returns it for a variant holding
    // another type: Yes and No labels, an Uninitialized caption, selection 0, an off optional
    // note, port 0, and one decimal.
    EXPECT_EQ(BoolValue::fromVariant(plainInt), BoolValue(false, "Yes", "No"));
    EXPECT_STREQ(ButtonValue::fromVariant(plainInt).caption, "Uninitialized");
    EXPECT_EQ(ComboValue::fromVariant(plainInt), ComboValue());
    EXPECT_EQ(ComboValue::fromVariant(plainInt).selected, 0);
    EXPECT_EQ(NoteValue::fromVariant(plainInt), NoteValue(0, 0, 0, 1, -1, 0));
    EXPECT_EQ(OptionalNoteValue::fromVariant(plainInt).value, -1);
    EXPECT_EQ(PortValue::fromVariant(plainInt).port, 0);
    EXPECT_EQ(RangeValue::fromVariant(plainInt), RangeValue());
    const RealValue real = RealValue::fromVariant(plainInt);
    EXPECT_EQ(real.value, 0);
    EXPECT_EQ(real.decimals, 1);

    // A note is not an optional note, nor the other way round.
    EXPECT_FALSE(var(NoteValue(60, 0, 127)).canConvert<OptionalNoteValue>());
    EXPECT_FALSE(var(OptionalNoteValue(60, 0, 127)).canConvert<NoteValue>());
}

TEST(ValueTypes, RealValueBoundsComeBackSorted)
{
    // The bounds are passed swapped, 300 then 0.1; after the trip through a variant the smaller
    // one is the minimum.
    const RealValue r = RealValue::fromVariant(var(RealValue(5, 300, 0.1, 1, 1)));
    EXPECT_DOUBLE_EQ(r.minimum, 0.1);
    EXPECT_DOUBLE_EQ(r.maximum, 300);
    EXPECT_DOUBLE_EQ(r.value, 5);
}

TEST(ValueTypes, KindNamesFollowTheRecognitionOrder)
{
    struct Case { const char *name; QVariant value; ValueKind kind; const char *text; };
    // Optional notes are listed before notes, the order the test name gives for recognition. Plain
    // Qt values, an invalid variant, and a registered type that is no value
    // (PipeParamDependencies) all report Unknown.
    const Case cases[] = {
        {"integer", var(IntegerValue(1, 0, 2)), ValueKind::Integer, "integer"},
        {"real", var(RealValue(1, 0, 2, 1, 1)), ValueKind::Real, "real"},
        {"port", var(PortValue(2)), ValueKind::Port, "port"},
        {"bool", var(BoolValue(true)), ValueKind::Bool, "boolean"},
        {"button", var(ButtonValue("Set")), ValueKind::Button, "button"},
        {"combo", var(ComboValue({"A"}, {"a"}, 0)), ValueKind::Combo, "choice"},
        {"optional note", var(OptionalNoteValue()), ValueKind::OptionalNote, "optional-note"},
        {"note", var(NoteValue()), ValueKind::Note, "note"},
        {"range", var(RangeValue()), ValueKind::Range, "range-list"},
        {"plain int", QVariant(7), ValueKind::Unknown, "unknown"},
        {"text", QVariant(QStringLiteral("x")), ValueKind::Unknown, "unknown"},
        {"invalid", QVariant(), ValueKind::Unknown, "unknown"},
        {"dependencies", var(PipeParamDependencies()), ValueKind::Unknown, "unknown"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(valueKind(c.value), c.kind);
        EXPECT_EQ(valueKindName(c.value), QString::fromLatin1(c.text));
    }
}

TEST(ValueTypes, BooleansOfEdits)
{
    // boolFromVariant reads the flag of a BoolValue, or a plain bool or number, with 1 true and 0
    // false; an invalid variant gives false.
    EXPECT_TRUE(boolFromVariant(var(BoolValue(true))));
    EXPECT_FALSE(boolFromVariant(var(BoolValue(false, "On", "Off"))));
    EXPECT_TRUE(boolFromVariant(QVariant(true)));
    EXPECT_TRUE(boolFromVariant(QVariant(1)));
    EXPECT_FALSE(boolFromVariant(QVariant(0)));
    EXPECT_FALSE(boolFromVariant(QVariant()));
    // text() gives the label of the current state; BoolValue(false) shows that the labels default
    // to Yes and No.
    EXPECT_EQ(BoolValue(true, "On", "Off").text(), QStringLiteral("On"));
    EXPECT_EQ(BoolValue(false).text(), QStringLiteral("No"));
}

TEST(ValueTypes, NoteTextsInEachStyle)
{
    struct Case { const char *name; NoteValue note; const char *text; };
    // Style 2 puts middle C, 60, in octave 4: the value divided by 12 is 5, minus 1. Style 1
    // subtracts nothing (C5) and style 3 subtracts 2 (C3), which moves note 0 to C0 and C-2. Style
    // 0 prints the number, and kind 0 gives only the pitch class, so 61 shows as C# or 1.
    const Case cases[] = {
        {"middle C, style 2", NoteValue(60, 0, 127, 1, 2), "C4"},
        {"C sharp, style 2", NoteValue(61, 0, 127, 1, 2), "C#4"},
        {"lowest note, style 2", NoteValue(0, 0, 127, 1, 2), "C-1"},
        {"highest note, style 2", NoteValue(127, 0, 127, 1, 2), "G9"},
        {"middle C, style 1", NoteValue(60, 0, 127, 1, 1), "C5"},
        {"lowest note, style 1", NoteValue(0, 0, 127, 1, 1), "C0"},
        {"middle C, style 3", NoteValue(60, 0, 127, 1, 3), "C3"},
        {"lowest note, style 3", NoteValue(0, 0, 127, 1, 3), "C-2"},
        {"number style", NoteValue(60, 0, 127, 1, 0), "60"},
        {"pitch class, names", NoteValue(61, 0, 127, 0, 2), "C#"},
        {"pitch class, numbers", NoteValue(61, 0, 127, 0, 0), "1"},
        {"degree octave", NoteValue(12, 0, 127, 2, 2), "I^"},
        {"degree wraps", NoteValue(13, 0, 127, 2, 2), "I"},
        {"degree number", NoteValue(14, 0, 127, 2, 0), "1"},
        {"roman 15th", NoteValue(14, 0, 127, 3, 2), "XV"},
        {"roman wraps", NoteValue(15, 0, 127, 3, 2), "I"},
        {"roman number", NoteValue(16, 0, 127, 3, 0), "1"},
        {"shifted", NoteValue(59, 0, 127, 1, 2, 1), "C4"},
        {"unknown kind", NoteValue(60, 0, 127, 4, 2), "Unknown display type!"},
        {"unknown style", NoteValue(60, 0, 127, 1, 5), "Unknown display type!"},
        // Below 0 a sum has no name of its own; the text stays inside the tables.
        {"negative pitch class", NoteValue(-1, -12, 127, 0, 2), "B"},
        {"negative note", NoteValue(-1, -12, 127, 1, 2), "B-2"},
    };
    // For -1, the expected B-2 fits flooring: pitch class 11 and octave -1, from which style 2
    // subtracts 1 more.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.note.toString(), QString::fromLatin1(c.text));
    }
}

TEST(ValueTypes, UnsetStyleFollowsTheApplication)
{
    // The note carries no style, so its text follows the process-wide naming style; the test
    // leaves that style at 2 for whatever runs after it.
    const NoteValue note(60, 0, 127);
    setNoteNamingStyle(1);
    EXPECT_EQ(note.effectiveStyle(), 1);
    EXPECT_EQ(note.toString(), QStringLiteral("C5"));
    setNoteNamingStyle(2);
    EXPECT_EQ(note.toString(), QStringLiteral("C4"));
}

TEST(ValueTypes, RegisteredConvertersGiveTexts)
{
    registerValueConverters();
    registerValueConverters(); // a second call changes nothing
    // QVariant::toString gives these texts through the registered converters; an optional note
    // that is on prints like a note, so 62 in style 2 is D4.
    EXPECT_EQ(var(IntegerValue(-12, -127, 127)).toString(), QStringLiteral("-12"));
    EXPECT_EQ(var(NoteValue(60, 0, 127, 1, 2)).toString(), QStringLiteral("C4"));
    EXPECT_EQ(var(OptionalNoteValue(-1, 0, 127)).toString(), QStringLiteral("Off"));
    EXPECT_EQ(var(OptionalNoteValue(62, 0, 127, 1, 2)).toString(), QStringLiteral("D4"));
    // Only these three convert to text.
    EXPECT_FALSE(var(PortValue(1)).canConvert<QString>());
}

TEST(ValueTypes, OtherMetaTypesAreRegisteredByName)
{
    // QMetaType::type looks a type up by its registered name and returns UnknownType for a name it
    // does not know. Each name must therefore be registered exactly as spelled here, including the
    // nested and typedef names.
    registerValueTypes();
    for (const char *name : {"PipeParamDependencies", "pipe_t", "MidiMappings::param_info_t", "EnumDefinitionPtr",
                             "HubLinkStatus::Status", "ParamIndex", "pipe_id_t", "size_t", "IntegerValue", "ComboValue"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(QMetaType::type(name), int(QMetaType::UnknownType));
    }
}

} // namespace
