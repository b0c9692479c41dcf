/*
 * Checks NoteValueValidator and OptionalNoteValueValidator, which read typed text into a note
 * number using a template NoteValue that supplies bounds, note kind, naming style and shift. parse
 * returns the number and sets ok, and it still returns the number it read when that number lies
 * outside the bounds. validate grades text as Acceptable, Intermediate or Invalid, and fixup
 * rewrites text into its shown form. The optional validator also reads Off as -1 whatever the
 * bounds. NamingStyle swaps the application's style, which a template style of -1 follows.
 */
#include "printers.h"

#include "pipes/notevaluevalidator.h"
#include "uicommon/displayflags.h"

#include <gtest/gtest.h>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_notevaluevalidator_test {

namespace {

// Sets the application's note naming style for one test and puts the previous one back.
class NamingStyle
{
public:
    explicit NamingStyle(int style) : m_previous(noteNamingStyle()) { setNoteNamingStyle(style); }
    ~NamingStyle() { setNoteNamingStyle(m_previous); }

private:
    int m_previous;
};

// The value is always 0; the cases vary only bounds, style, shift and kind.
NoteValue notes(int style, int minimum = 0, int maximum = 127, int shift = 0, int kind = NoteValue::NoteWithOctave)
{
    return NoteValue(0, minimum, maximum, kind, style, shift);
}

// Octave numbering follows the style: middle C, 60, is C4 in style 2, C5 in style 1 and C3 in
// style 3, while style 0 reads names as style 2 does. A bare name gives its pitch class, so D
// gives 2. A shift is subtracted, so C4 with shift 1 gives 59. Out-of-bounds text still returns
// its number: G#9 gives 128 and C10 gives 132.
TEST(NoteValueValidator, ParsesNumbersNamesAndBareNamesWithBounds)
{
    struct Case { const char *name; NoteValue tmpl; const char *text; bool ok; int number; };
    const Case cases[] = {
        {"middle C", notes(2), "C4", true, 60},
        {"lower case", notes(2), "c4", true, 60},
        {"sharp below octave 0", notes(2), "C#-1", true, 1},
        {"lowest note", notes(2), "C-1", true, 0},
        {"highest note", notes(2), "G9", true, 127},
        {"past the highest note", notes(2), "G#9", false, 128},
        {"number", notes(2), "60", true, 60},
        {"number with blanks around", notes(2), " 60 ", true, 60},
        {"bare note name", notes(2), "D", true, 2},
        {"bare name, lower case, blanks", notes(2), " d# ", true, 3},
        {"bare degree name", notes(2), "II#", true, 3},
        {"octave degree", notes(2), "I^", true, 12},
        {"blanks inside a note name", notes(2), " C 4 ", false, 0},
        {"no such note", notes(2), "H4", false, 0},
        {"above the bounds, number still told", notes(2), "200", false, 200},
        {"below the bounds", notes(2, 10, 20), "5", false, 5},
        {"style 1 names middle C C5", notes(1), "C5", true, 60},
        {"style 1 lowest", notes(1), "C0", true, 0},
        {"style 3 names middle C C3", notes(3), "C3", true, 60},
        {"style 3 lowest", notes(3), "C-2", true, 0},
        {"style 3 highest", notes(3), "G8", true, 127},
        {"number style reads names as style 2 would", notes(0), "C4", true, 60},
        {"shift taken off a number", notes(2, 0, 127, 1), "60", true, 59},
        {"shift taken off a name", notes(2, 0, 127, 1), "C4", true, 59},
        {"shift taken off a bare name", notes(2, -1, 127, 1), "C", true, -1},
        {"roman numeral", notes(2, 0, 14, 0, NoteValue::RomanNumeral), "xv", true, 14},
        {"roman numeral with shift", notes(2, 0, 14, 1, NoteValue::RomanNumeral), "II", true, 0},
        {"roman kind reads no numbers", notes(2, 0, 14, 0, NoteValue::RomanNumeral), "3", false, 0},
        {"roman kind reads no note names", notes(2, 0, 127, 0, NoteValue::RomanNumeral), "C4", false, 0},
        {"empty", notes(2), "", false, 0},
        {"octave 10 above the bounds", notes(2), "C10", false, 132},
        {"octave 10 names the top notes in style 1", notes(1), "G10", true, 127},
        {"no octave 11", notes(1), "C11", false, 0},
        {"no octave -10", notes(3), "C-10", false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const NoteValueValidator validator(c.tmpl);
        // ok starts opposite to the expected result, so each check proves that parse wrote it.
        bool ok = !c.ok;
        EXPECT_EQ(validator.parse(QString::fromLatin1(c.text), &ok), c.number);
        EXPECT_EQ(ok, c.ok);
    }
}

// Round-trips toString through parse for every value of each kind and style, up to tops of 11, 12,
// 14 and 127 by kind.
TEST(NoteValueValidator, EveryNoteTextReadsBackInEveryStyle)
{
    for (int style = 0; style <= 3; ++style) {
        for (int kind : {int(NoteValue::PitchClass), int(NoteValue::NoteWithOctave), int(NoteValue::ScaleDegree),
                         int(NoteValue::RomanNumeral)}) {
            const int top = kind == NoteValue::PitchClass ? 11
                            : kind == NoteValue::ScaleDegree ? 12
                            : kind == NoteValue::RomanNumeral ? 14
                                                              : 127;
            // The Roman numeral kind reads numerals only, so its number texts do not read back.
            if (kind == NoteValue::RomanNumeral && style == 0)
                continue;
            const NoteValueValidator validator(NoteValue(0, 0, top, kind, style));
            for (int value = 0; value <= top; ++value) {
                const QString text = NoteValue(value, 0, top, kind, style).toString();
                SCOPED_TRACE(text.toStdString() + " style " + std::to_string(style) + " kind " + std::to_string(kind));
                bool ok = false;
                EXPECT_EQ(validator.parse(text, &ok), value);
                EXPECT_TRUE(ok);
            }
        }
    }
}

// With a template style of -1, octaves are read in whatever style is set when parse runs, not when
// the validator was built: C5 gives 60 in style 1 and 84 in style 3, two octaves above that
// style's middle C, C3.
TEST(NoteValueValidator, UnsetStyleReadsOctavesInTheApplicationsStyle)
{
    const NoteValueValidator validator(notes(-1));
    bool ok = false;
    {
        NamingStyle style(1);
        EXPECT_EQ(validator.parse(QStringLiteral("C5"), &ok), 60);
    }
    {
        NamingStyle style(3);
        EXPECT_EQ(validator.parse(QStringLiteral("C5"), &ok), 84);
    }
    EXPECT_TRUE(ok);
}

// validate never changes the text. Incomplete text is Intermediate, and "200" out of bounds is
// too, while four-character text that fails, whether out of bounds or unparsable, is Invalid.
TEST(NoteValueValidator, ValidateAndFixup)
{
    struct Case { const char *name; const char *text; QValidator::State state; };
    const Case cases[] = {
        {"a note", "C#4", QValidator::Acceptable},
        {"partial note", "C#-", QValidator::Intermediate},
        {"empty", "", QValidator::Intermediate},
        {"three characters out of bounds", "200", QValidator::Intermediate},
        {"four characters that do not parse", "XXXX", QValidator::Invalid},
        {"four characters out of bounds", "1000", QValidator::Invalid},
    };
    const NoteValueValidator validator(notes(2));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString text = QString::fromLatin1(c.text);
        int pos = text.size();
        EXPECT_EQ(validator.validate(text, pos), c.state);
        EXPECT_EQ(text, QString::fromLatin1(c.text));
    }

    // fixup drops the blanks and uppercases the name, giving text that parse accepts.
    QString typed = QStringLiteral(" c 4 ");
    validator.fixup(typed);
    EXPECT_EQ(typed, QStringLiteral("C4"));
    bool ok = false;
    EXPECT_EQ(validator.parse(typed, &ok), 60);
    EXPECT_TRUE(ok);
}

// Prefixes of off are Intermediate and longer text is Invalid. An out-of-bounds note returns its
// number with ok false and stays Intermediate.
TEST(OptionalNoteValueValidator, ReadsOffAndNotes)
{
    struct Case { const char *name; const char *text; bool ok; int number; QValidator::State state; };
    const Case cases[] = {
        {"upper case", "OFF", true, -1, QValidator::Acceptable},
        {"capitalised", "Off", true, -1, QValidator::Acceptable},
        {"blanks around", "  off ", true, -1, QValidator::Acceptable},
        {"a note", "C4", true, 60, QValidator::Acceptable},
        {"start of off", "o", false, 0, QValidator::Intermediate},
        {"more of off", "of", false, 0, QValidator::Intermediate},
        {"empty", "", false, 0, QValidator::Intermediate},
        {"past off", "offf", false, 0, QValidator::Invalid},
        {"partial note", "C#-", false, 0, QValidator::Intermediate},
        {"note out of bounds", "G#9", false, 128, QValidator::Intermediate},
    };
    const OptionalNoteValueValidator validator(notes(2));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString text = QString::fromLatin1(c.text);
        bool ok = !c.ok;
        EXPECT_EQ(validator.parse(text, &ok), c.number);
        EXPECT_EQ(ok, c.ok);
        int pos = 0;
        EXPECT_EQ(validator.validate(text, pos), c.state);
    }
}

// Off reads as -1 with ok true even though -1 lies below the bounds 10 to 20.
TEST(OptionalNoteValueValidator, OffIsOkWhateverTheBounds)
{
    const OptionalNoteValueValidator validator(notes(2, 10, 20));
    bool ok = false;
    EXPECT_EQ(validator.parse(QStringLiteral("off"), &ok), -1);
    EXPECT_TRUE(ok);
}

// fixup trims the blanks around off but keeps its case, and it normalises notes as the plain
// validator does.
TEST(OptionalNoteValueValidator, FixupLeavesOffAlone)
{
    struct Case { const char *text; const char *fixed; };
    const Case cases[] = {
        {"Off", "Off"},
        {"  off ", "off"},
        {"", ""},
        {" c# 4 ", "C#4"},
    };
    const OptionalNoteValueValidator validator(notes(2));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        QString text = QString::fromLatin1(c.text);
        validator.fixup(text);
        EXPECT_EQ(text, QString::fromLatin1(c.fixed));
    }
}

} // namespace

} // namespace file_notevaluevalidator_test
