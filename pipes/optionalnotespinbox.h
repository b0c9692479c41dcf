#pragma once

// A spin box over an OptionalNoteValue: a note as NoteSpinBox shows it, or "Off". Typing "off"
// (any case) turns it off; stepping down past the minimum turns it off and stepping up from off
// gives the minimum. Owned by its Qt parent; GUI thread only.

#include "pipes/notevaluevalidator.h"
#include "pipes/valuetypes.h"

#include <QAbstractSpinBox>

class OptionalNoteSpinBox : public QAbstractSpinBox
{
    Q_OBJECT
    Q_PROPERTY(OptionalNoteValue value READ valueFromText WRITE setValue NOTIFY valueChanged USER true)

public:
    // Starts off, with the template's bounds and kind, its naming style resolved now (the
    // application's style when the template has -1) and no display shift; the line edit shows
    // "Off". Typed text is read with a validator built from the template.
    OptionalNoteSpinBox(QWidget *parent, const NoteValue &noteTemplate);
    ~OptionalNoteSpinBox() override;

    // The value the line edit's text gives: off for "off", the typed number clamped to the bounds
    // when it parses and differs from the stored one, else the stored value.
    OptionalNoteValue valueFromText() const;
    const OptionalNoteValue &storedValue() const { return m_value; }

    void stepBy(int steps) override;

public slots:
    // Shows and stores v and emits valueChanged, unless the line edit already shows v's text.
    void setValue(const OptionalNoteValue &v);

signals:
    void valueChanged(const OptionalNoteValue &value);

protected:
    StepEnabled stepEnabled() const override;

private slots:
    void editingFinished();

private:
    // A parsed number as it is stored: off stays off, a note is clamped to the bounds.
    int32_t storedNumber(int32_t number) const;

    OptionalNoteValue m_value;
    OptionalNoteValueValidator m_validator;
};
