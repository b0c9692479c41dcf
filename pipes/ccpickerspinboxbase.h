#pragma once

// A spin box with a "Choose CC" button at its right end, over a QSpinBox (controller-number cells
// of the properties panel) or a NoteSpinBox (the mapping dialog's controller field). The creator
// connects the button's clicked signal: the properties panel lets the user pick a controller
// number in the catalog's parameter picker (runControllerNumberPicker, iparameterpicker.h) and
// writes it into the spin box. Owned by its Qt parent; GUI thread only.

#include "pipes/notespinbox.h"

#include <QSpinBox>
#include <QToolButton>

#include <type_traits>

class QResizeEvent;

namespace ccpicker {

// The button as both spin boxes carry it: object name "chooseCC", text "...", tool tip and
// accessible name "Choose CC", no keyboard focus.
QToolButton *makeChooseButton(QAbstractSpinBox *spinBox);
// Splits the spin box's edit field: the button at the right end, its size hint's width (0 while
// hidden) over the full height; the line edit the rest.
void layoutChooseButton(QAbstractSpinBox *spinBox, QLineEdit *lineEdit, QToolButton *button);

// The template of the NoteSpinBox under a "Choose CC" button: controller numbers 0-127 named as
// notes with octave in the application's style.
NoteValue controllerNoteTemplate();

} // namespace ccpicker

template <class Base>
class CCPickerSpinBoxBase : public Base
{
    static_assert(std::is_base_of_v<QSpinBox, Base> || std::is_base_of_v<NoteSpinBox, Base>,
                  "a CC picker spin box is built over QSpinBox or NoteSpinBox");

public:
    explicit CCPickerSpinBoxBase(QWidget *parent = nullptr)
        : CCPickerSpinBoxBase(parent, std::is_base_of<NoteSpinBox, Base>{})
    {
    }
    ~CCPickerSpinBoxBase() override = default;

    QToolButton *chooseButton() const { return m_button; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        Base::resizeEvent(event);
        ccpicker::layoutChooseButton(this, this->lineEdit(), m_button);
    }

private:
    CCPickerSpinBoxBase(QWidget *parent, std::true_type) : Base(parent, ccpicker::controllerNoteTemplate())
    {
        m_button = ccpicker::makeChooseButton(this);
    }
    CCPickerSpinBoxBase(QWidget *parent, std::false_type) : Base(parent)
    {
        m_button = ccpicker::makeChooseButton(this);
    }

    QToolButton *m_button = nullptr;
};
