#pragma once

// The validator of the hub's own device name: at most 31 bytes, ASCII only (the hub shows the name
// on displays that know no other characters). GUI thread only.

#include "uicommon/stringlengthinbytesvalidator.h"

class ZentrelNameValidator : public StringLengthInBytesValidator
{
    Q_OBJECT

public:
    static constexpr uint32_t kLimit = 31;

    explicit ZentrelNameValidator(QObject *parent = nullptr);

    // Invalid over 31 bytes; otherwise Acceptable only when every character is one byte of UTF-8.
    State validate(QString &text, int &position) const override;
    // That of the byte budget.
    void fixup(QString &text) const override;
};
