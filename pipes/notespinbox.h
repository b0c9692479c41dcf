#pragma once

// A spin box over a NoteValue: the value is shown as its note text (numbers or note names in the
// value's naming style) and typed in any form NoteValueValidator reads. Typed text takes effect
// when editing finishes; stepping moves the number within the value's bounds. Owned by its Qt
// parent; GUI thread only.

#include "pipes/notevaluevalidator.h"
#include "pipes/valuetypes.h"

#include <QAbstractSpinBox>

class NoteSpinBox : public QAbstractSpinBox
{
    Q_OBJECT
    Q_PROPERTY(NoteValue value READ valueFromText WRITE setValue NOTIFY valueChanged USER true)

public:
    // Stores the template as the value and reads typed text with a validator built from it. The
    // line edit stays empty until the first setValue.
    NoteSpinBox(QWidget *parent, const NoteValue &noteTemplate);
    ~NoteSpinBox() override;

    // The value the line edit's text gives: the typed number clamped to the bounds when it parses
    // and differs from the stored one, else the stored value. So it gives the typed value before
    // editing has finished.
    NoteValue valueFromText() const;
    // The value as last stored (by setValue, a step or a finished edit).
    const NoteValue &storedValue() const { return m_value; }

    void stepBy(int steps) override;

public slots:
    // Shows and stores v and emits valueChanged, unless the line edit already shows v's text.
    void setValue(const NoteValue &v);

signals:
    void valueChanged(const NoteValue &value);

protected:
    StepEnabled stepEnabled() const override;

private slots:
    void editingFinished();

private:
    NoteValue m_value;
    NoteValueValidator m_validator;
};
