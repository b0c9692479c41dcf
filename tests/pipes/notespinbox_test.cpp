/*
 * Checks the two note spin boxes: a plain one that holds a NoteValue, and an optional one whose
 * value -1 shows as "Off". Each test builds a box through the Open wrapper, which exposes the line
 * edit and the protected step state. It then drives the box with setValue, stepBy, or typed text
 * followed by editingFinished. It watches storedValue, the shown text and valueChanged through a
 * QSignalSpy. The value property follows the typed text at once, while storedValue changes only
 * when editing finishes, and a signal comes only when the stored value changes.
 */
#include "printers.h"

#include "pipes/notespinbox.h"
#include "pipes/optionalnotespinbox.h"
#include "uicommon/displayflags.h"

#include <QLineEdit>
#include <QSignalSpy>

#include <gtest/gtest.h>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_notespinbox_test {

namespace {

// Sets the application's note naming style for the object's lifetime and puts back, in the
// destructor, the style read at construction, so a test that changes it leaves later tests as they
// were.
class NamingStyle
{
public:
    // m_previous is initialised before the body runs, so it holds the style in force before this
    // object set its own.
    explicit NamingStyle(int style) : m_previous(noteNamingStyle()) { setNoteNamingStyle(style); }
    ~NamingStyle() { setNoteNamingStyle(m_previous); }

private:
    int m_previous;
};

// Reaches the protected step state and the line edit.
template <class Box>
class Open : public Box
{
public:
    using Box::Box;
    using Box::stepEnabled;
    // lineEdit is protected in the spin box base; this public getter lets the tests read the shown
    // text and type into it.
    QLineEdit *edit() const { return this->lineEdit(); }
    // Types the text and then emits editingFinished by hand, as pressing Return or leaving the
    // field would, because the tests send no real key or focus events.
    void finishEditing(const QString &text)
    {
        edit()->setText(text);
        emit edit()->editingFinished();
    }
};

using TestNoteSpinBox = Open<NoteSpinBox>;
using TestOptionalNoteSpinBox = Open<OptionalNoteSpinBox>;

// Builds a NoteWithOctave value that defaults to bounds 0 to 127 and style 2; in that style the
// tests below expect 60 to show as C4 and 61 as C#4.
NoteValue note(int value, int minimum = 0, int maximum = 127, int style = 2)
{
    return NoteValue(value, minimum, maximum, NoteValue::NoteWithOctave, style);
}

// Builds the optional counterpart with the same defaults; in the tests below, a value of -1 stands
// for Off.
OptionalNoteValue optionalNote(int value, int minimum = 0, int maximum = 127, int style = 2)
{
    return OptionalNoteValue(value, minimum, maximum, NoteValue::NoteWithOctave, style);
}

// A new box shows no text, though it already stores its construction value. The first setValue
// therefore changes the text, sends exactly one valueChanged, and carries the new value.
TEST(NoteSpinBox, StartsEmptyAndShowsTheNoteText)
{
    TestNoteSpinBox box(nullptr, note(60));
    EXPECT_EQ(box.edit()->text(), QString());
    EXPECT_EQ(box.storedValue(), note(60));
    QSignalSpy changed(&box, &NoteSpinBox::valueChanged);
    box.setValue(note(61));
    EXPECT_EQ(box.edit()->text(), QStringLiteral("C#4"));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<NoteValue>(), note(61));
}

// note(60, 0, 100) renders as C4, the text already shown, so valueChanged stays silent as well.
TEST(NoteSpinBox, SetValueWithTheShownTextDoesNothing)
{
    TestNoteSpinBox box(nullptr, note(0));
    box.setValue(note(60));
    QSignalSpy changed(&box, &NoteSpinBox::valueChanged);
    // Same text, other bounds: the stored value stays as it was.
    box.setValue(note(60, 0, 100));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(box.storedValue(), note(60));
}

// stepBy clamps to the stored value's bounds: 120 + 20 = 140 ends at 127 (G9), and 5 - 20 = -15
// ends at 0 (C-1).
TEST(NoteSpinBox, SteppingWithinTheBounds)
{
    struct Case { const char *name; int from; int steps; int to; const char *text; };
    const Case cases[] = {
        {"one up", 60, 1, 61, "C#4"},
        {"an octave down", 60, -12, 48, "C3"},
        {"up at the maximum stays", 127, 1, 127, "G9"},
        {"past the maximum clamps", 120, 20, 127, "G9"},
        {"down at the minimum stays", 0, -1, 0, "C-1"},
        {"past the minimum clamps", 5, -20, 0, "C-1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds a fresh box so no text or value carries over; setValue then replaces
        // the construction value 0.
        TestNoteSpinBox box(nullptr, note(0));
        box.setValue(note(c.from));
        box.stepBy(c.steps);
        EXPECT_EQ(box.storedValue().value, c.to);
        EXPECT_EQ(box.edit()->text(), QString::fromLatin1(c.text));
    }
}

// stepEnabled leaves out any direction that would leave the bounds: only up at 0, only down at
// 127, and both in between.
TEST(NoteSpinBox, StepEnabledAtTheEnds)
{
    struct Case { int value; QAbstractSpinBox::StepEnabled enabled; };
    const Case cases[] = {
        {0, QAbstractSpinBox::StepUpEnabled},
        {64, QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled},
        {127, QAbstractSpinBox::StepDownEnabled},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        TestNoteSpinBox box(nullptr, note(0));
        box.setValue(note(c.value));
        EXPECT_EQ(box.stepEnabled(), c.enabled);
    }
}

// Typed text parses without regard to case ("d4" reads as 62), and once editing finishes the box
// keeps the typed spelling rather than rewriting it as D4.
TEST(NoteSpinBox, TypedTextTakesEffectWhenEditingFinishes)
{
    TestNoteSpinBox box(nullptr, note(0));
    box.setValue(note(60));
    QSignalSpy changed(&box, &NoteSpinBox::valueChanged);

    // Before editing finishes the value property already reads the typed note.
    box.edit()->setText(QStringLiteral("d4"));
    EXPECT_EQ(box.property("value").value<NoteValue>().value, 62);
    EXPECT_EQ(box.storedValue().value, 60);
    emit box.edit()->editingFinished();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(box.storedValue().value, 62);
    EXPECT_EQ(box.edit()->text(), QStringLiteral("d4"));

    struct Case { const char *name; const char *text; int value; bool signal; };
    // The cases run in order on one box, so each starts from the previous stored value. Text that
    // fails to parse, or lies outside the bounds, leaves 70 in place. Text naming the value
    // already stored, as A#4 names 70, sends no signal.
    const Case cases[] = {
        {"a number", "70", 70, true},
        {"the same number", "70", 70, false},
        {"same note by name", "A#4", 70, false},
        {"does not parse", "H4", 70, false},
        {"out of bounds", "200", 70, false},
        {"lowest", "C-1", 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        changed.clear();
        box.finishEditing(QString::fromLatin1(c.text));
        EXPECT_EQ(box.storedValue().value, c.value);
        EXPECT_EQ(changed.count(), c.signal ? 1 : 0);
    }
}

TEST(NoteSpinBox, TypedNumberIsClampedToTheStoredBounds)
{
    // The validator reads within the construction bounds; the stored value's own bounds clamp.
    TestNoteSpinBox box(nullptr, note(0));
    box.setValue(note(50, 40, 60));
    EXPECT_EQ(box.property("value").value<NoteValue>(), note(50, 40, 60));
    // 100 lies inside the construction bounds 0 to 127, so it parses; the stored bounds 40 to 60
    // then cut it down to 60.
    box.edit()->setText(QStringLiteral("100"));
    EXPECT_EQ(box.property("value").value<NoteValue>().value, 60);
    QSignalSpy changed(&box, &NoteSpinBox::valueChanged);
    emit box.edit()->editingFinished();
    EXPECT_EQ(box.storedValue(), note(60, 40, 60));
    EXPECT_EQ(changed.count(), 1);
}

// The box puts a NoteValueValidator on its line edit, and that validator's template equals the
// construction value.
TEST(NoteSpinBox, ValidatorIsOnTheLineEdit)
{
    TestNoteSpinBox box(nullptr, note(0));
    const auto *validator = dynamic_cast<const NoteValueValidator *>(box.edit()->validator());
    ASSERT_NE(validator, nullptr);
    EXPECT_EQ(validator->noteTemplate(), note(0));
}

// A new optional box starts Off even though its construction value is 60, and it keeps that
// value's bounds and note kind; Off allows stepping up only.
TEST(OptionalNoteSpinBox, NewEditorIsOff)
{
    NamingStyle style(1);
    TestOptionalNoteSpinBox box(nullptr, NoteValue(60, 12, 96, NoteValue::NoteWithOctave, -1, 3));
    EXPECT_EQ(box.edit()->text(), QStringLiteral("Off"));
    const OptionalNoteValue stored = box.storedValue();
    EXPECT_TRUE(stored.isOff());
    EXPECT_EQ(stored.minimum, 12);
    EXPECT_EQ(stored.maximum, 96);
    EXPECT_EQ(stored.noteKind, NoteValue::NoteWithOctave);
    // The application's style is taken at construction; no shift.
    EXPECT_EQ(stored.displayStyle, 1);
    EXPECT_EQ(stored.displayShift, 0);
    EXPECT_EQ(box.stepEnabled(), QAbstractSpinBox::StepUpEnabled);
}

// Off sits one step below the minimum. Any step down from the minimum or lower gives -1, and any
// step up from Off lands on the minimum 12 whatever the step count, 5 included. At the top, 90 +
// 10 clamps to 96 (C7).
TEST(OptionalNoteSpinBox, SteppingPastTheMinimumTurnsItOff)
{
    struct Case { const char *name; int from; int steps; int to; const char *text; };
    const Case cases[] = {
        {"down from the minimum", 12, -1, -1, "Off"},
        {"far below the minimum", 20, -50, -1, "Off"},
        {"down to the minimum", 13, -1, 12, "C0"},
        {"up from off", -1, 1, 12, "C0"},
        {"many up from off still gives the minimum", -1, 5, 12, "C0"},
        {"no step from off", -1, 0, -1, "Off"},
        {"down from off", -1, -1, -1, "Off"},
        {"up to the maximum", 90, 10, 96, "C7"},
        {"up at the maximum", 96, 1, 96, "C7"},
        {"one up", 60, 1, 61, "C#4"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestOptionalNoteSpinBox box(nullptr, note(0, 12, 96));
        box.setValue(optionalNote(c.from, 12, 96));
        box.stepBy(c.steps);
        EXPECT_EQ(box.storedValue().value, c.to);
        EXPECT_EQ(box.edit()->text(), QString::fromLatin1(c.text));
    }
}

// Off is the bottom end, so it enables only up. At the minimum 12, down stays enabled because it
// leads to Off.
TEST(OptionalNoteSpinBox, StepEnabled)
{
    struct Case { int value; QAbstractSpinBox::StepEnabled enabled; };
    const Case cases[] = {
        {-1, QAbstractSpinBox::StepUpEnabled},
        {12, QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled},
        {96, QAbstractSpinBox::StepDownEnabled},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        TestOptionalNoteSpinBox box(nullptr, note(0, 12, 96));
        box.setValue(optionalNote(c.value, 12, 96));
        EXPECT_EQ(box.stepEnabled(), c.enabled);
    }
}

// The cases share one box in order. Off is read without regard to case and with blanks trimmed,
// and the second off sends nothing because -1 is already stored. C8 lies above the maximum 96, so
// like unparsable text it leaves 61 in place.
TEST(OptionalNoteSpinBox, TypingOffAndNotes)
{
    TestOptionalNoteSpinBox box(nullptr, note(0, 12, 96));
    box.setValue(optionalNote(60, 12, 96));
    QSignalSpy changed(&box, &OptionalNoteSpinBox::valueChanged);

    struct Case { const char *name; const char *text; int value; bool signal; };
    const Case cases[] = {
        {"off", " OFF ", -1, true},
        {"off again", "off", -1, false},
        {"a note", "c#4", 61, true},
        {"out of bounds", "C8", 61, false},
        {"not a note", "X", 61, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        changed.clear();
        box.edit()->setText(QString::fromLatin1(c.text));
        // For text that fails, the value property already reads back the previous value, 61,
        // before editing finishes.
        EXPECT_EQ(box.property("value").value<OptionalNoteValue>().value, c.value);
        emit box.edit()->editingFinished();
        EXPECT_EQ(box.storedValue().value, c.value);
        EXPECT_EQ(changed.count(), c.signal ? 1 : 0);
    }
}

// setValue sends valueChanged only when the shown text changes: 62 in style 2 shows as D4 and
// sends one signal.
TEST(OptionalNoteSpinBox, SetValueShowsOffOrTheNote)
{
    TestOptionalNoteSpinBox box(nullptr, note(0));
    QSignalSpy changed(&box, &OptionalNoteSpinBox::valueChanged);
    box.setValue(optionalNote(-1));
    EXPECT_EQ(changed.count(), 0); // already shows "Off"
    box.setValue(optionalNote(62));
    EXPECT_EQ(box.edit()->text(), QStringLiteral("D4"));
    EXPECT_EQ(changed.count(), 1);
}

} // namespace

} // namespace file_notespinbox_test
