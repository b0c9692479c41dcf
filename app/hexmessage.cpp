/*
 * Converts between the user's spaced hex text and bytes, and classifies faults in typed text into
 * the error codes and their translated messages.
 */
#include "app/hexmessage.h"

#include <QCoreApplication>

namespace {

QString withoutSpaces(const QString &text)
{
    QString out = text;
    out.remove(QLatin1Char(' '));
    return out;
}

// Recognises only lower-case digits; hexToBytes lowers the text before calling it.
int hexDigit(QChar c)
{
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return c.unicode() - '0';
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        return c.unicode() - 'a' + 10;
    return -1;
}

} // namespace

std::vector<uint8_t> hexToBytes(const QString &text)
{
    const QString digits = withoutSpaces(text.toLower());
    // An odd count is rejected before any digit is read, for example "f0 7" becomes "f07".
    if (digits.size() % 2 != 0)
        return {};
    std::vector<uint8_t> bytes;
    bytes.reserve(size_t(digits.size() / 2));
    for (int i = 0; i < digits.size(); i += 2) {
        const int high = hexDigit(digits[i]);
        const int low = hexDigit(digits[i + 1]);
        if (high < 0 || low < 0)
            return {};
        // Two digits make one byte, for example "7e" gives 7 << 4 | 14 = 126.
        bytes.push_back(uint8_t(high << 4 | low));
    }
    return bytes;
}

QString bytesToHexText(const std::vector<uint8_t> &bytes)
{
    QStringList pairs;
    for (uint8_t byte : bytes)
        pairs << QStringLiteral("%1").arg(uint(byte), 2, 16, QLatin1Char('0'));
    return pairs.join(QLatin1Char(' '));
}

int validateHexMessage(const QString &text, int limit)
{
    const QString digits = withoutSpaces(text);
    // Length is tested first on the digit count halved and rounded down, so "zzzzzz" with limit 2
    // is TOO_LONG, not NOT_HEX.
    if (digits.size() / 2 > limit)
        return HEX_MESSAGE_TOO_LONG;
    // Empty text is OK; otherwise a failed conversion is sorted by parity: "f07" is ODD_LENGTH and
    // "g0" is NOT_HEX.
    if (!digits.isEmpty() && hexToBytes(digits).empty())
        return digits.size() % 2 != 0 ? HEX_MESSAGE_ODD_LENGTH : HEX_MESSAGE_NOT_HEX;
    return HEX_MESSAGE_OK;
}

QString hexMessageError(int code)
{
    switch (code) {
    case HEX_MESSAGE_ODD_LENGTH:
        return QCoreApplication::translate("TheButtonConfigDialog", "There must be an even number of characters!");
    case HEX_MESSAGE_NOT_HEX:
        return QCoreApplication::translate("TheButtonConfigDialog", "Only hex characters are allowed!");
    case HEX_MESSAGE_TOO_LONG:
        return QCoreApplication::translate("TheButtonConfigDialog", "The maximum length was exceeded!");
    default:
        return QString();
    }
}
