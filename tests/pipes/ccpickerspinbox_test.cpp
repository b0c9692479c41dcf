#include "printers.h"

#include "pipes/ccpickerspinboxbase.h"
#include "pipes/iparametercatalog.h"
#include "pipes/iparameterpicker.h"

#include <QLineEdit>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_ccpickerspinbox_test {

namespace {

// Answers like the catalog's picker without a dialog, and records how it was asked.
class FakePicker : public IParameterPicker
{
public:
    struct Call
    {
        const IParameterCatalog *catalog;
        int currentParameterId;
        Mode mode;
        QWidget *parent;
        bool rpn;
    };

    std::optional<QJsonObject> answer; // none: the user cancels
    std::vector<Call> calls;

    bool pick(const IParameterCatalog *catalog, int currentParameterId, Mode mode, QWidget *parent, bool rpn,
              QJsonObject *binding) override
    {
        calls.push_back({catalog, currentParameterId, mode, parent, rpn});
        if (!answer)
            return false;
        *binding = *answer;
        return true;
    }
};

// Installs a picker for one test and takes it away again.
class InstalledPicker
{
public:
    explicit InstalledPicker(IParameterPicker *picker) { setParameterPicker(picker); }
    ~InstalledPicker() { setParameterPicker(nullptr); }
};

template <class Box>
class Open : public Box
{
public:
    using Box::Box;
    using Box::stepEnabled;
    QLineEdit *edit() const { return this->lineEdit(); }
};

TEST(CCPickerSpinBox, ButtonOverASpinBox)
{
    Open<CCPickerSpinBoxBase<QSpinBox>> box;
    box.resize(160, 26);
    box.show();
    QToolButton *button = box.chooseButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(box.findChild<QToolButton *>(QStringLiteral("chooseCC")), button);
    EXPECT_EQ(button->text(), QStringLiteral("..."));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Choose CC"));
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Choose CC"));
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);

    // The button takes its own width at the right end of the edit field, the line edit the rest.
    EXPECT_EQ(button->width(), button->sizeHint().width());
    EXPECT_EQ(box.edit()->geometry().right() + 1, button->geometry().left());
    EXPECT_EQ(box.edit()->height(), button->height());

    // Hidden, it takes no room: the line edit reaches the button's right edge (one pixel further
    // after the spin box grew by one).
    const int fullRight = button->geometry().right();
    button->hide();
    box.resize(161, 26);
    EXPECT_EQ(box.edit()->geometry().right(), fullRight + 1);
}

TEST(CCPickerSpinBox, OverANoteSpinBoxStepsAsOne)
{
    Open<CCPickerSpinBoxBase<NoteSpinBox>> box(nullptr);
    EXPECT_EQ(box.storedValue(), NoteValue(0, 0, 127, NoteValue::NoteWithOctave, -1, 0));
    ASSERT_NE(box.findChild<QToolButton *>(QStringLiteral("chooseCC")), nullptr);
    // The meta-object is NoteSpinBox's: its property and signal work through Qt.
    QSignalSpy changed(&box, SIGNAL(valueChanged(NoteValue)));
    box.setValue(NoteValue(127, 0, 127, NoteValue::NoteWithOctave, 0));
    EXPECT_EQ(box.edit()->text(), QStringLiteral("127"));
    box.stepBy(1);
    EXPECT_EQ(box.storedValue().value, 127);
    EXPECT_EQ(box.stepEnabled(), QAbstractSpinBox::StepDownEnabled);
    box.stepBy(-2);
    EXPECT_EQ(box.property("value").value<NoteValue>().value, 125);
    EXPECT_EQ(changed.count(), 2);
}

TEST(ParameterPicker, ControllerNumberFromBinding)
{
    struct Case { const char *name; QJsonObject binding; int number; };
    const Case cases[] = {
        {"most significant byte", {{"zentrel_resolution", 0}, {"msb", 7}, {"lsb", 39}}, 7},
        {"least significant byte", {{"zentrel_resolution", 1}, {"msb", 7}, {"lsb", 39}}, 39},
        {"14-bit uses the msb", {{"zentrel_resolution", 2}, {"msb", 1}, {"lsb", 33}}, 1},
        {"resolution absent", {{"msb", 74}}, 74},
        {"number absent", {{"zentrel_resolution", 1}, {"msb", 74}}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(controllerNumberFromBinding(c.binding), c.number);
    }
}

TEST(ParameterPicker, ChooseCCButtonRunsTheInstalledPicker)
{
    CCPickerSpinBoxBase<QSpinBox> box;
    box.setRange(0, 127);
    box.setValue(5);
    // What the properties panel connects: pick a number, keep the value on -1.
    QObject::connect(box.chooseButton(), &QToolButton::clicked, &box, [&box] {
        const int number = runControllerNumberPicker(parameterCatalog(), &box);
        if (number >= 0)
            box.setValue(number);
    });

    // No picker installed: nothing happens.
    box.chooseButton()->click();
    EXPECT_EQ(box.value(), 5);

    FakePicker picker;
    InstalledPicker installed(&picker);
    box.chooseButton()->click();
    EXPECT_EQ(box.value(), 5);
    ASSERT_EQ(picker.calls.size(), 1u);
    EXPECT_EQ(picker.calls[0].catalog, parameterCatalog());
    EXPECT_EQ(picker.calls[0].currentParameterId, 0);
    EXPECT_EQ(picker.calls[0].mode, IParameterPicker::ChooseController);
    EXPECT_EQ(picker.calls[0].parent, &box);
    EXPECT_FALSE(picker.calls[0].rpn);

    picker.answer = QJsonObject{{"zentrel_resolution", 1}, {"msb", 7}, {"lsb", 39}};
    box.chooseButton()->click();
    EXPECT_EQ(box.value(), 39);
    EXPECT_EQ(parameterPicker(), &picker);
}

} // namespace

} // namespace file_ccpickerspinbox_test
