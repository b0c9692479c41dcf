#pragma once

// A 16-bit hexadecimal id as typed into a field: four digits, or "0x" and four digits.
// Shorter texts are Intermediate while they parse. GUI thread.

#include <QValidator>

class HexValidator : public QValidator
{
    Q_OBJECT

public:
    using QValidator::QValidator;

    // Trims the text in place.
    State validate(QString &input, int &pos) const override;
};
