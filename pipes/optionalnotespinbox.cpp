/*
 * Keeps an optional note for a spin box and turns typed text and steps into changes of it. The
 * stored value starts off; typed text is read through the member validator, and valueFromText only
 * reports what the text gives while editingFinished stores it. setValue and editingFinished are
 * the two paths that change the stored value, and both emit valueChanged. Steps are built on the
 * stored value and go through setValue, so they show and store in one move.
 */
#include "pipes/optionalnotespinbox.h"

#include <QLineEdit>

#include <algorithm>

namespace {

// The value -1 is the off marker that storedNumber, stepBy and stepEnabled test for; a zero
// display shift means the stored number is the shown note.
OptionalNoteValue offValue(const NoteValue &noteTemplate)
{
    OptionalNoteValue value;
    value.value = -1;
    value.minimum = noteTemplate.minimum;
    value.maximum = noteTemplate.maximum;
    value.noteKind = noteTemplate.noteKind;
    value.displayStyle = noteTemplate.effectiveStyle();
    value.displayShift = 0;
    return value;
}

} // namespace

OptionalNoteSpinBox::OptionalNoteSpinBox(QWidget *parent, const NoteValue &noteTemplate)
    : QAbstractSpinBox(parent), m_value(offValue(noteTemplate)), m_validator(noteTemplate)
{
    lineEdit()->setValidator(&m_validator);
    lineEdit()->setText(m_value.toString());
    connect(lineEdit(), &QLineEdit::editingFinished, this, &OptionalNoteSpinBox::editingFinished);
}

OptionalNoteSpinBox::~OptionalNoteSpinBox()
{
    // The validator is a member and is destroyed before the base class's line edit, so the line
    // edit is cut loose from it first.
    lineEdit()->setValidator(nullptr);
}

int32_t OptionalNoteSpinBox::storedNumber(int32_t number) const
{
    if (number == -1)
        return -1;
    // Taking min and max first keeps std::clamp's low-not-above-high rule when the bounds are
    // reversed: minimum 60, maximum 48 clamps into 48..60.
    return std::clamp(number, std::min(m_value.minimum, m_value.maximum), std::max(m_value.minimum, m_value.maximum));
}

OptionalNoteValue OptionalNoteSpinBox::valueFromText() const
{
    bool ok = false;
    const int32_t number = m_validator.parse(lineEdit()->text(), &ok);
    // Text that doesn't parse, or that names the stored number, gives the stored value unchanged.
    if (!ok || number == m_value.value)
        return m_value;
    OptionalNoteValue typed = m_value;
    typed.value = storedNumber(number);
    return typed;
}

void OptionalNoteSpinBox::setValue(const OptionalNoteValue &v)
{
    const QString text = v.toString();
    // Equal text counts as no change: nothing is stored and no signal is sent.
    if (lineEdit()->text() == text)
        return;
    lineEdit()->setText(text);
    m_value = v;
    emit valueChanged(m_value);
}

void OptionalNoteSpinBox::editingFinished()
{
    bool ok = false;
    const int32_t number = m_validator.parse(lineEdit()->text(), &ok);
    if (!ok || number == m_value.value)
        return;
    m_value.value = storedNumber(number);
    emit valueChanged(m_value);
}

void OptionalNoteSpinBox::stepBy(int steps)
{
    OptionalNoteValue next = m_value;
    if (m_value.isOff()) {
        // From off only a step up moves; it lands on the minimum.
        if (steps < 1)
            return;
        next.value = m_value.minimum;
    } else {
        // Widened to 64 bits so a large step can't overflow. Value 60, minimum 60, steps -1: 59 is
        // below the minimum, so off; value 126, maximum 127, steps 5: 127.
        const int64_t target = int64_t(m_value.value) + steps;
        next.value = target < m_value.minimum ? -1 : int32_t(std::min<int64_t>(target, m_value.maximum));
    }
    setValue(next);
}

QAbstractSpinBox::StepEnabled OptionalNoteSpinBox::stepEnabled() const
{
    if (m_value.isOff())
        return StepUpEnabled;
    // While on, a step down is always possible, since below the minimum it leads to off.
    StepEnabled enabled = StepDownEnabled;
    if (m_value.value < m_value.maximum)
        enabled |= StepUpEnabled;
    return enabled;
}
