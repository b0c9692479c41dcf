/*
 * Port-name validation built on the byte-length validator: validate normalizes the text in place
 * and then measures a trimmed copy, while fixup first cuts the text to the budget and normalizes
 * it afterwards.
 */
#include "document/portnamevalidator.h"

namespace {

void normalizePortName(QString &text)
{
    text = text.toUpper();
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
}

} // namespace

PortNameValidator::PortNameValidator(uint32_t limit, QObject *parent) : StringLengthInBytesValidator(limit, parent) {}

QValidator::State PortNameValidator::validate(QString &text, int &position) const
{
    normalizePortName(text);
    QString trimmed = text.trimmed();
    return StringLengthInBytesValidator::validate(trimmed, position);
}

void PortNameValidator::fixup(QString &text) const
{
    StringLengthInBytesValidator::fixup(text);
    normalizePortName(text);
}
