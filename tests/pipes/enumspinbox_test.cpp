/*
 * Tests EnumSpinBox, a spin box whose definition names value ranges as entries of kind Point,
 * Continuous or Discrete. Stepping moves between entries: inside a continuous entry it walks one
 * value at a time, while any other entry is a single stop entered at its start. The static
 * visibleEntries clips and sorts the entries to the box's range, and steppedValue computes a step
 * from them. The stepping cases check that stepBy on a widget gives the same result. Other tests
 * cover the "Label (number)" text and how typed text is read back, the step-enabled state, and the
 * choose button, its popup list and where that list is placed on the screen.
 */
#include "printers.h"

#include "pipes/enumspinbox.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Wraps the entries in a shared definition in the order given, without sorting them; the unsorted
// case relies on that.
EnumDefinitionPtr definition(std::vector<EnumValue> values)
{
    auto d = std::make_shared<EnumDefinition>();
    d->values = std::move(values);
    return d;
}

EnumValue entry(int min, int max, EnumValueKind kind, const char *label)
{
    return EnumValue{min, max, kind, QString::fromLatin1(label)};
}

// Off covers 0-63 and On covers 64-127, each as one stop, so within 0-127 a step can only move
// between 0 and 64.
EnumDefinitionPtr offOn()
{
    return definition({entry(0, 63, EnumValueKind::Point, "Off"), entry(64, 127, EnumValueKind::Discrete, "On")});
}

// Reaches the spin box's protected step state.
class TestEnumSpinBox : public EnumSpinBox
{
public:
    using EnumSpinBox::EnumSpinBox;
    using EnumSpinBox::stepEnabled;
    // Exposes the protected line edit, so tests can type text that is not yet taken as the value
    // and read the selection.
    QLineEdit *edit() const { return lineEdit(); }
};

// The range is set after construction, so each box has 0-127 unless a test passes another range.
std::unique_ptr<TestEnumSpinBox> makeBox(EnumDefinitionPtr d, int minimum = 0, int maximum = 127)
{
    auto box = std::make_unique<TestEnumSpinBox>(std::move(d), nullptr);
    box->setRange(minimum, maximum);
    return box;
}

TEST(EnumSpinBox, StepsAcrossTheNamedBands)
{
    const EnumDefinitionPtr low = definition({entry(0, 10, EnumValueKind::Continuous, "Low")});
    const EnumDefinitionPtr mixed = definition({entry(0, 10, EnumValueKind::Continuous, "Ramp"),
                                                entry(20, 20, EnumValueKind::Point, "Mid"),
                                                entry(30, 40, EnumValueKind::Discrete, "Band"),
                                                entry(50, 60, EnumValueKind::Continuous, "Top")});
    struct Case { const char *name; EnumDefinitionPtr d; int from; int steps; int to; };
    // From below, an entry is entered at its start; from above, a continuous entry is entered at
    // its end and any other entry at its start. In "many steps up", from 0 the ramp takes ten
    // steps to reach 10, the 11th step reaches the point at 20, the 12th reaches the band's start
    // 30, the 13th reaches Top's start 50 and the 14th walks on to 51.
    const Case cases[] = {
        {"no step", offOn(), 70, 0, 70},
        {"nothing above the last band", offOn(), 70, 1, 70},
        {"down enters a band at its start", offOn(), 70, -1, 0},
        {"up enters the next band", offOn(), 10, 1, 64},
        {"two bands down", offOn(), 100, -2, 0},
        {"walk a continuous band", low, 3, 1, 4},
        {"end of a continuous band", low, 10, 1, 10},
        {"into a continuous band from above", low, 20, -1, 10},
        {"walk down", low, 3, -2, 1},
        {"stop at the bottom", low, 3, -10, 0},
        {"leave a ramp for a point", mixed, 10, 1, 20},
        {"point to band", mixed, 20, 1, 30},
        {"band to the start of a ramp above", mixed, 35, 1, 50},
        {"down a band to the point", mixed, 35, -1, 20},
        {"down into the ramp's end", mixed, 20, -1, 10},
        {"down from a gap into the band's start", mixed, 45, -1, 30},
        {"down from a ramp's start to the band", mixed, 50, -1, 30},
        {"many steps up", mixed, 0, 14, 51},
        {"more steps than targets", mixed, 55, 100, 60},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto box = makeBox(c.d);
        box->setValue(c.from);
        box->stepBy(c.steps);
        EXPECT_EQ(box->value(), c.to);
        // The widget and the static functions must agree, so the same step is also computed
        // directly from the entries visible in 0-127.
        EXPECT_EQ(EnumSpinBox::steppedValue(EnumSpinBox::visibleEntries(*c.d, 0, 127), c.from, c.steps), c.to);
    }
}

TEST(EnumSpinBox, StepEnabledFollowsTheTypedValue)
{
    auto box = makeBox(offOn());
    box->setValue(70);
    // At 70, inside On, nothing lies above, so only down is enabled; at 0 nothing lies below, so
    // only up is enabled.
    EXPECT_EQ(box->stepEnabled(), QAbstractSpinBox::StepDownEnabled);
    box->setValue(0);
    EXPECT_EQ(box->stepEnabled(), QAbstractSpinBox::StepUpEnabled);
    // Typed but not yet taken: the step state already follows the text.
    box->edit()->setText(QStringLiteral("100"));
    EXPECT_EQ(box->stepEnabled(), QAbstractSpinBox::StepDownEnabled);
    // Inside a single-stop entry there is nothing below it.
    box->edit()->setText(QStringLiteral("30"));
    EXPECT_EQ(box->stepEnabled(), QAbstractSpinBox::StepUpEnabled);
}

TEST(EnumSpinBox, RangeClipsTheEntries)
{
    // The bounds are passed high first, yet the entries come back clipped to 60-100: Off shrinks
    // to 60-63 and On to 64-100.
    const std::vector<EnumValue> visible = EnumSpinBox::visibleEntries(*offOn(), 100, 60);
    ASSERT_EQ(visible.size(), 2u);
    EXPECT_EQ(visible[0], entry(60, 63, EnumValueKind::Point, "Off"));
    EXPECT_EQ(visible[1], entry(64, 100, EnumValueKind::Discrete, "On"));

    // A clipped band is entered at its clipped start.
    auto box = makeBox(offOn(), 60, 100);
    box->setValue(100);
    box->stepBy(-1);
    EXPECT_EQ(box->value(), 60);

    const EnumDefinitionPtr unsorted = definition({entry(50, 60, EnumValueKind::Point, "B"), entry(0, 5, EnumValueKind::Point, "A")});
    // Entries come back ordered by their start, whatever their order in the definition.
    const std::vector<EnumValue> sorted = EnumSpinBox::visibleEntries(*unsorted, 0, 127);
    ASSERT_EQ(sorted.size(), 2u);
    EXPECT_EQ(sorted[0].label, QStringLiteral("A"));
}

TEST(EnumSpinBox, NoEntryInRangeMeansNoStepsAndNoPopup)
{
    // Range 200-300 holds no entry, so steps leave the value alone, neither direction is enabled,
    // the text is the bare number and the popup does not open.
    auto box = makeBox(offOn(), 200, 300);
    box->setValue(250);
    box->stepBy(1);
    EXPECT_EQ(box->value(), 250);
    box->stepBy(-1);
    EXPECT_EQ(box->value(), 250);
    EXPECT_EQ(box->stepEnabled(), QAbstractSpinBox::StepNone);
    EXPECT_EQ(box->text(), QStringLiteral("250"));
    box->showPopup();
    EXPECT_FALSE(box->isPopupVisible());
}

TEST(EnumSpinBox, TextsAndTyping)
{
    auto box = makeBox(offOn());
    box->setValue(70);
    // The text is the label of the entry holding the value, followed by the value in brackets.
    EXPECT_EQ(box->text(), QStringLiteral("On (70)"));
    box->setValue(0);
    EXPECT_EQ(box->text(), QStringLiteral("Off (0)"));

    struct Case { const char *name; const char *typed; int value; };
    // Typed text is read as an optional label followed by the number, and the label need not
    // belong to the number's entry. Text that is not read, such as a label in the wrong case or no
    // number, keeps the previous value 5.
    const Case cases[] = {
        {"label and number", "On (70)", 70},
        {"the other label may carry any number", "Off (100)", 100},
        {"number alone", "12", 12},
        {"lower-case label is not stripped", "on (70)", 5},
        {"no number", "Loud", 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        box->setValue(5);
        box->edit()->setText(QString::fromLatin1(c.typed));
        box->interpretText();
        EXPECT_EQ(box->value(), c.value);
    }

    QString text = QStringLiteral("On (70)");
    int pos = 0;
    EXPECT_EQ(box->validate(text, pos), QValidator::Acceptable);
    EXPECT_EQ(text, QStringLiteral("On (70)"));
    text = QStringLiteral("On (700)");
    // With 700, above the box's maximum of 127, the text must not validate as Acceptable.
    EXPECT_NE(box->validate(text, pos), QValidator::Acceptable);
}

// A catalog label is outside text: one that looks like a placeholder is shown as it stands and its
// text reads back to the same value.
TEST(EnumSpinBox, ALabelWithAPlaceholderReadsBack)
{
    auto box = makeBox(definition({entry(0, 63, EnumValueKind::Point, "Bank %1"),
                                   entry(64, 127, EnumValueKind::Discrete, "Mode %2")}));
    box->setValue(3);
    // The label is shown as it stands; its %1 is not replaced by the value.
    EXPECT_EQ(box->text(), QStringLiteral("Bank %1 (3)"));
    box->setValue(70);
    EXPECT_EQ(box->text(), QStringLiteral("Mode %2 (70)"));
    box->setValue(5);
    box->edit()->setText(QStringLiteral("Mode %2 (70)"));
    box->interpretText();
    EXPECT_EQ(box->value(), 70);
}

TEST(EnumSpinBox, SteppingSelectsTheNumber)
{
    auto box = makeBox(offOn());
    box->setValue(10);
    box->stepBy(1);
    // After a step the number is selected. With no entries in range the text is the bare number,
    // so all of it is selected.
    EXPECT_EQ(box->edit()->selectedText(), QStringLiteral("64"));
    box->setRange(200, 300);
    box->setValue(250);
    box->stepBy(1);
    EXPECT_EQ(box->edit()->selectedText(), QStringLiteral("250"));
}

TEST(EnumSpinBox, PopupListsTheVisibleEntriesAndChoosesOne)
{
    const EnumDefinitionPtr d = definition({entry(0, 0, EnumValueKind::Point, "Off"),
                                            entry(1, 63, EnumValueKind::Continuous, "Soft"),
                                            entry(64, 127, EnumValueKind::Discrete, "Loud")});
    auto box = makeBox(d);
    box->move(10, 10);
    box->show();
    box->setValue(70);

    // F4 opens the popup. It lists each visible entry as its label with its single value or its
    // min-max range, and starts on the row holding the value, here Loud for 70.
    QTest::keyClick(box.get(), Qt::Key_F4);
    ASSERT_TRUE(box->isPopupVisible());
    QListWidget *list = box->popupList();
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Off (0)"));
    EXPECT_EQ(list->item(1)->text(), QString::fromUtf8("Soft (1\u201363)"));
    EXPECT_EQ(list->item(2)->text(), QString::fromUtf8("Loud (64\u2013127)"));
    EXPECT_EQ(list->currentRow(), 2);

    // Choosing the row the value lies in keeps the value; another row gives its start.
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_FALSE(box->isPopupVisible());
    EXPECT_EQ(box->value(), 70);
    // Alt+Down opens the popup as well.
    QTest::keyClick(box.get(), Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(box->isPopupVisible());
    list->setCurrentRow(1);
    QTest::keyClick(list, Qt::Key_Enter);
    // Choosing Soft, which does not hold 70, sets Soft's start 1 and selects that number.
    EXPECT_EQ(box->value(), 1);
    EXPECT_EQ(box->edit()->selectedText(), QStringLiteral("1"));

    // Escape closes without a change.
    box->chooseButton()->click();
    ASSERT_TRUE(box->isPopupVisible());
    // The popup reopens on the row holding the current value 1.
    EXPECT_EQ(box->popupList()->currentRow(), 1);
    list->setCurrentRow(0);
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_FALSE(box->isPopupVisible());
    EXPECT_EQ(box->value(), 1);

    // A click on an item chooses it.
    box->showPopup();
    // Emitting itemClicked stands for a mouse click on row 0; it sets that entry's start 0 and
    // closes the popup.
    emit list->itemClicked(list->item(0));
    EXPECT_EQ(box->value(), 0);
    EXPECT_FALSE(box->isPopupVisible());
}

TEST(EnumSpinBox, PopupOpensWithTheFirstRowWhenTheValueIsInNoEntry)
{
    const EnumDefinitionPtr d = definition({entry(10, 20, EnumValueKind::Point, "A"), entry(30, 40, EnumValueKind::Point, "B")});
    auto box = makeBox(d);
    box->show();
    // 25 lies in the gap between A and B, so the list starts on row 0 and Return sets A's start
    // 10.
    box->setValue(25);
    box->showPopup();
    ASSERT_TRUE(box->isPopupVisible());
    EXPECT_EQ(box->popupList()->currentRow(), 0);
    QTest::keyClick(box->popupList(), Qt::Key_Return);
    EXPECT_EQ(box->value(), 10);
}

TEST(EnumSpinBox, PopupPlacement)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    auto box = makeBox(offOn());
    box->resize(120, 24);

    // Room below: under the spin box, at least 280 wide, moved left to stay on the screen.
    box->move(area.right() - 150, area.top() + 20);
    box->show();
    box->showPopup();
    QRect popup = box->popupList()->geometry();
    // The list's top is the spin box's bottom edge in global coordinates. The box sits 150 from
    // the screen's right edge, so the 280-wide list is shifted left until its right edge meets the
    // screen's.
    EXPECT_EQ(popup.top(), box->mapToGlobal(QPoint(0, box->height())).y());
    EXPECT_EQ(popup.width(), 280);
    EXPECT_EQ(popup.right(), area.right());
    EXPECT_LE(popup.height(), 280);
    box->popupList()->hide();

    // No room below: above the spin box.
    box->move(area.left() + 5, area.bottom() - 30);
    box->showPopup();
    popup = box->popupList()->geometry();
    // QRect::bottom is top plus height minus one, so bottom()+1 equal to the box's top means the
    // list ends directly above the box, aligned with its left edge.
    EXPECT_EQ(popup.bottom() + 1, box->mapToGlobal(QPoint(0, 0)).y());
    EXPECT_EQ(popup.left(), box->mapToGlobal(QPoint(0, 0)).x());
    box->popupList()->hide();
}

TEST(EnumSpinBox, ButtonSitsAtTheRightOfTheEditField)
{
    auto box = makeBox(offOn());
    box->resize(200, 30);
    box->show();
    QToolButton *button = box->chooseButton();
    // The 20-wide button sits flush against the edit field's right edge and takes no focus, so the
    // keyboard stays in the edit. Keyboard tracking is off, so valueChanged is not emitted for
    // each typed key.
    EXPECT_EQ(button->width(), 20);
    EXPECT_EQ(box->edit()->geometry().right() + 1, button->geometry().left());
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Choose value"));
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Choose value"));
    EXPECT_FALSE(box->keyboardTracking());
}

} // namespace
