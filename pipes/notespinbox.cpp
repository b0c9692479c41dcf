/*
 * Keeps the NoteValue in m_value and checks typed text with a validator built from the same
 * template. setValue and steps write the note text and emit valueChanged, while a finished edit
 * stores only the parsed number. valueFromText reads the current text without storing it.
 */
#include "pipes/notespinbox.h"

#include <QLineEdit>

#include <algorithm>

NoteSpinBox::NoteSpinBox(QWidget *parent, const NoteValue &noteTemplate)
    : QAbstractSpinBox(parent), m_value(noteTemplate), m_validator(noteTemplate)
{
    // The line edit gets a pointer to the member validator, so both share the template's bounds
    // and style.
    lineEdit()->setValidator(&m_validator);
    connect(lineEdit(), &QLineEdit::editingFinished, this, &NoteSpinBox::editingFinished);
}

NoteSpinBox::~NoteSpinBox()
{
    // The validator is a member: take it off the line edit before the line edit outlives it.
    lineEdit()->setValidator(nullptr);
}

NoteValue NoteSpinBox::valueFromText() const
{
    bool ok = false;
    const int32_t number = m_validator.parse(lineEdit()->text(), &ok);
    if (!ok || number == m_value.value)
        return m_value;
    NoteValue typed = m_value;
    // Ordering the bounds with min and max keeps std::clamp valid even when minimum exceeds
    // maximum.
    typed.value = std::clamp(number, std::min(m_value.minimum, m_value.maximum), std::max(m_value.minimum, m_value.maximum));
    return typed;
}

void NoteSpinBox::setValue(const NoteValue &v)
{
    const QString text = v.toString();
    // The comparison is on text, so a value whose text matches the shown one is not stored even if
    // its bounds differ.
    if (lineEdit()->text() == text)
        return;
    lineEdit()->setText(text);
    m_value = v;
    emit valueChanged(m_value);
}

void NoteSpinBox::editingFinished()
{
    // The text stays as typed; only the number is stored.
    bool ok = false;
    // Unparsable text, text outside the bounds, or the same number leaves the stored value as it
    // is and emits nothing.
    const int32_t number = m_validator.parse(lineEdit()->text(), &ok);
    if (!ok || number == m_value.value)
        return;
    m_value.value = std::clamp(number, std::min(m_value.minimum, m_value.maximum), std::max(m_value.minimum, m_value.maximum));
    emit valueChanged(m_value);
}

void NoteSpinBox::stepBy(int steps)
{
    NoteValue next = m_value;
    // Adding in 64 bits keeps a value near INT32_MAX plus steps from overflowing before the clamp.
    const int64_t target = int64_t(m_value.value) + steps;
    next.value = int32_t(std::clamp<int64_t>(target, std::min(m_value.minimum, m_value.maximum),
                                             std::max(m_value.minimum, m_value.maximum)));
    setValue(next);
}

QAbstractSpinBox::StepEnabled NoteSpinBox::stepEnabled() const
{
    StepEnabled enabled = StepNone;
    if (m_value.value > m_value.minimum)
        enabled |= StepDownEnabled;
    if (m_value.value < m_value.maximum)
        enabled |= StepUpEnabled;
    return enabled;
}
