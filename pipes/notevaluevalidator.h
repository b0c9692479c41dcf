#pragma once

// The validators of typed note text: NoteValueValidator reads note numbers, note names with an
// octave in the naming style of its template, bare pitch classes, degree names and (for the Roman
// numeral kind) Roman numerals; OptionalNoteValueValidator also reads "off". The note spin boxes
// install them on their line edits and call parse directly. GUI thread only.

#include "pipes/valuetypes.h"

#include <QValidator>

class NoteValueValidator : public QValidator
{
public:
    // Of the template only minimum, maximum, noteKind, displayStyle and displayShift matter; a
    // displayStyle of -1 follows the application's style at the time of each parse.
    explicit NoteValueValidator(const NoteValue &noteTemplate);

    // The number the text names (the display shift taken off), and in *ok whether it names one
    // within the template's bounds. A number outside the bounds is still returned (ok false);
    // text that names no number gives 0.
    virtual int32_t parse(const QString &text, bool *ok) const;

    // Acceptable when the text parses; else Intermediate below 4 characters, Invalid from 4.
    State validate(QString &input, int &pos) const override;
    // Upper case, every blank removed.
    void fixup(QString &input) const override;

    const NoteValue &noteTemplate() const { return m_template; }

private:
    NoteValue m_template;
};

class OptionalNoteValueValidator : public NoteValueValidator
{
public:
    explicit OptionalNoteValueValidator(const NoteValue &noteTemplate);

    // "off" in any case, with blanks around it, is ok with the number -1 (no bound applies);
    // anything else parses as a note.
    int32_t parse(const QString &text, bool *ok) const override;

    // Acceptable when it parses; Intermediate while the text could still become "off"; else as a
    // note text.
    State validate(QString &input, int &pos) const override;
    // Trimmed; a note text is also put in upper case without blanks, "off" is left as typed.
    void fixup(QString &input) const override;
};
