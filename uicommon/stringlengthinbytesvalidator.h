#pragma once

// A line-edit validator that keeps a text within a budget of UTF-8 bytes: the hub stores names,
// comments and descriptions as UTF-8 in fields of fixed size, so a limit counts bytes, not
// characters. GUI thread only.

#include <QValidator>

#include <cstdint>

class StringLengthInBytesValidator : public QValidator
{
    Q_OBJECT

public:
    explicit StringLengthInBytesValidator(uint32_t limit, QObject *parent = nullptr);

    uint32_t limit() const { return m_limit; }

    // Acceptable while the text's UTF-8 length is within the limit, else Invalid; never
    // Intermediate.
    State validate(QString &text, int &position) const override;
    // Cuts the text's UTF-8 bytes to the limit at a character boundary (the last character that
    // starts at or before byte `limit` is dropped); a text within the limit is left as it decodes.
    void fixup(QString &text) const override;

private:
    uint32_t m_limit;
};
