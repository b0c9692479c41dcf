#pragma once

// The port-name editors' validator: port names are shown in capitals on one line and the hub keeps
// each in a field of fixed byte size (the dialogs use 32 bytes). GUI thread only.

#include "uicommon/stringlengthinbytesvalidator.h"

class PortNameValidator : public StringLengthInBytesValidator
{
    Q_OBJECT

public:
    explicit PortNameValidator(uint32_t limit, QObject *parent = nullptr);

    // Turns the text, in place, into capitals with every line feed and tab a space; then the byte
    // budget is checked on the trimmed text (leading and trailing spaces do not count).
    State validate(QString &text, int &position) const override;
    // Cuts the text to the budget at a character boundary, then capitals and spaces as above; the
    // text is not trimmed.
    void fixup(QString &text) const override;
};
