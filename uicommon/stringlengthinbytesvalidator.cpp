#include "uicommon/stringlengthinbytesvalidator.h"

#include "uicommon/utf8text.h"

#include <QByteArray>

namespace {

bool isContinuationByte(char byte)
{
    return (uint8_t(byte) & 0xC0) == 0x80;
}

} // namespace

StringLengthInBytesValidator::StringLengthInBytesValidator(uint32_t limit, QObject *parent)
    : QValidator(parent), m_limit(limit)
{
}

QValidator::State StringLengthInBytesValidator::validate(QString &text, int &) const
{
    return fitsUtf8Budget(text, m_limit) ? Acceptable : Invalid;
}

void StringLengthInBytesValidator::fixup(QString &text) const
{
    QByteArray bytes = text.toUtf8();
    if (uint32_t(bytes.size()) > m_limit) {
        // Walk back from byte `limit` over continuation bytes to the start of the character that
        // byte belongs to; everything from that start on goes. Without such a start within
        // `limit` steps nothing is kept.
        int keep = 0;
        for (uint32_t steps = 0; steps <= m_limit; ++steps) {
            const int at = int(m_limit - steps);
            if (!isContinuationByte(bytes.at(at))) {
                keep = at;
                break;
            }
        }
        bytes.truncate(keep);
    }
    text = QString::fromUtf8(bytes);
}
