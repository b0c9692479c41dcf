#include "uicommon/zentrelnamevalidator.h"

#include "uicommon/utf8text.h"

ZentrelNameValidator::ZentrelNameValidator(QObject *parent) : StringLengthInBytesValidator(kLimit, parent) {}

QValidator::State ZentrelNameValidator::validate(QString &text, int &position) const
{
    if (StringLengthInBytesValidator::validate(text, position) == Invalid)
        return Invalid;
    // A character of more than one byte, or several characters that show as one, make the two
    // counts differ.
    return utf8ByteLength(text) == uint32_t(graphemeCount(text)) ? Acceptable : Invalid;
}

void ZentrelNameValidator::fixup(QString &text) const
{
    StringLengthInBytesValidator::fixup(text);
}
