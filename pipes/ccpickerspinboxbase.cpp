/*
 * Builds the "Choose CC" button that both CC picker spin boxes carry, places it inside the style's
 * edit field, and gives the NoteSpinBox variant its template. The class template creates the
 * button in its constructor and calls layoutChooseButton after each base resizeEvent, which keeps
 * the button and the line edit split whenever the spin box is resized.
 */
#include "pipes/ccpickerspinboxbase.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>

#include <algorithm>

namespace {

// QAbstractSpinBox::initStyleOption is protected; this reaches it for any spin box.
class StyleOptionAccess : public QAbstractSpinBox
{
public:
    // Forms a pointer to the protected member from inside a subclass, which the language allows,
    // and then calls it on any spin box.
    static void fill(const QAbstractSpinBox *spinBox, QStyleOptionSpinBox *option)
    {
        (spinBox->*(&StyleOptionAccess::initStyleOption))(option);
    }
};

} // namespace

namespace ccpicker {

QToolButton *makeChooseButton(QAbstractSpinBox *spinBox)
{
    auto *button = new QToolButton(spinBox);
    button->setObjectName(QStringLiteral("chooseCC"));
    button->setText(QStringLiteral("..."));
    const QString tip = QCoreApplication::translate("CCPickerSpinBoxBase", "Choose CC");
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

void layoutChooseButton(QAbstractSpinBox *spinBox, QLineEdit *lineEdit, QToolButton *button)
{
    QStyleOptionSpinBox option;
    StyleOptionAccess::fill(spinBox, &option);
    const QRect field = spinBox->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField, spinBox);
    // A hidden button takes no width, so the line edit gets the whole field.
    const int buttonWidth = button->isHidden() ? 0 : button->sizeHint().width();
    button->setGeometry(field.right() + 1 - buttonWidth, field.top(), buttonWidth, field.height());
    lineEdit->setGeometry(field.left(), field.top(), std::max(0, field.width() - buttonWidth), field.height());
}

NoteValue controllerNoteTemplate()
{
    return NoteValue(0, 0, 127, NoteValue::NoteWithOctave, -1, 0);
}

} // namespace ccpicker
