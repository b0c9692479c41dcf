/*
 * Writes compact JSON text into one std::string by appending tokens as the caller walks the
 * structure. A single flag, m_needsComma, carries the separator state between calls: each value
 * and each closing bracket sets it, while opening brackets and member names clear it, so
 * separate() puts a comma only between siblings. Strings and numbers are encoded by the static
 * appendString and appendNumber, which callers can also use on their own buffers. hexDigit,
 * appendEscape and appendInteger are the low-level pieces those two share.
 */
#include "pipes/jsontextwriter.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <charconv>
#include <cmath>

namespace {

// Lower-case hex for 0 to 15: 10 gives 'a' and 15 gives 'f'.
char hexDigit(unsigned value)
{
    return char(value < 10 ? '0' + value : 'a' + value - 10);
}

void appendEscape(std::string &out, unsigned unit)
{
    const char escaped[6] = {'\\', 'u', hexDigit((unit >> 12) & 0xF), hexDigit((unit >> 8) & 0xF),
                             hexDigit((unit >> 4) & 0xF), hexDigit(unit & 0xF)};
    out.append(escaped, 6);
}

// std::to_chars writes plain decimal with no locale and no terminator. 24 bytes hold the 20
// characters of the most negative int64, so it never runs out of room.
void appendInteger(std::string &out, int64_t number)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, size_t(result.ptr - digits));
}

} // namespace

void JsonTextWriter::separate()
{
    // The flag is true only after a finished value or a closed container.
    if (m_needsComma)
        m_text += ',';
}

void JsonTextWriter::beginObject()
{
    separate();
    m_text += '{';
    // The flag is cleared so the first member or element gets no comma.
    m_needsComma = false;
}

void JsonTextWriter::endObject()
{
    m_text += '}';
    // A closed container is itself a value of its parent, so the next sibling needs a comma.
    m_needsComma = true;
}

void JsonTextWriter::beginArray()
{
    separate();
    m_text += '[';
    m_needsComma = false;
}

void JsonTextWriter::endArray()
{
    m_text += ']';
    m_needsComma = true;
}

void JsonTextWriter::name(const char *latin1)
{
    separate();
    m_text += '"';
    m_text += latin1; // the fixed names need no escape
    m_text += "\":";
    // The member's value follows the colon directly, so no comma may come before it.
    m_needsComma = false;
}

void JsonTextWriter::name(const QString &text)
{
    separate();
    appendString(m_text, text);
    m_text += ':';
    m_needsComma = false;
}

void JsonTextWriter::value(int64_t number)
{
    separate();
    appendInteger(m_text, number);
    m_needsComma = true;
}

void JsonTextWriter::value(double number)
{
    separate();
    appendNumber(m_text, number);
    m_needsComma = true;
}

void JsonTextWriter::value(bool flag)
{
    separate();
    m_text += flag ? "true" : "false";
    m_needsComma = true;
}

void JsonTextWriter::value(const QString &text)
{
    separate();
    appendString(m_text, text);
    m_needsComma = true;
}

void JsonTextWriter::valueLatin1(const char *text)
{
    // The text goes through QString so that bytes 0x80 to 0xFF come out as UTF-8 and control
    // characters get escaped.
    value(QString::fromLatin1(text));
}

void JsonTextWriter::nullValue()
{
    separate();
    m_text += "null";
    m_needsComma = true;
}

void JsonTextWriter::rawValue(const std::string &json, size_t from, size_t to)
{
    separate();
    // Copies json[from, to) unchanged, so the range must hold exactly one complete value.
    m_text.append(json, from, to - from);
    m_needsComma = true;
}

void JsonTextWriter::clear()
{
    m_text.clear();
    m_needsComma = false;
}

void JsonTextWriter::appendString(std::string &out, const QString &text)
{
    out += '"';
    // Walks the UTF-16 code units. A surrogate pair is consumed two units at a time below.
    const char16_t *unit = reinterpret_cast<const char16_t *>(text.utf16());
    const char16_t *const end = unit + text.size();
    while (unit != end) {
        const unsigned u = *unit++;
        if (u < 0x80) {
            if (u >= 0x20 && u != '"' && u != '\\') {
                out += char(u);
                continue;
            }
            switch (u) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case 0x08: out += "\\b"; break;
            case 0x0C: out += "\\f"; break;
            case 0x0A: out += "\\n"; break;
            case 0x0D: out += "\\r"; break;
            case 0x09: out += "\\t"; break;
            default: appendEscape(out, u); break;
            }
        } else if (u < 0x800) {
            // Two bytes for U+0080 to U+07FF: U+00E9 gives C3 A9.
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        } else if (u < 0xD800 || u > 0xDFFF) {
            // Three bytes for the rest of the basic plane outside the surrogates: U+20AC gives E2
            // 82 AC.
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        } else if (u <= 0xDBFF && unit != end && *unit >= 0xDC00 && *unit <= 0xDFFF) {
            // A high surrogate followed by a low one forms one code point. D83D DE00 gives 0x10000
            // + (0x3D << 10) + 0x200 = 0x1F600, which is written as F0 9F 98 80.
            const unsigned point = 0x10000 + ((u - 0xD800) << 10) + (*unit++ - 0xDC00);
            out += char(0xF0 | (point >> 18));
            out += char(0x80 | ((point >> 12) & 0x3F));
            out += char(0x80 | ((point >> 6) & 0x3F));
            out += char(0x80 | (point & 0x3F));
        } else {
            appendEscape(out, u); // a lone surrogate is no UTF-8
        }
    }
    out += '"';
}

void JsonTextWriter::appendNumber(std::string &out, double number)
{
    // A finite value with a fraction takes Qt's shortest round-trip form, so 0.1 stays "0.1".
    if (std::isfinite(number) && number != std::trunc(number)) {
        const QByteArray text = QByteArray::number(number, 'g', QLocale::FloatingPointShortest);
        out.append(text.constData(), size_t(text.size()));
    } else if (std::fabs(number) < 9007199254740992.0) { // 2^53: every whole double below it is exact
        // A whole value below 2^53 converts exactly: 3.0 gives 3, and -0.0 gives 0.
        appendInteger(out, int64_t(number));
    } else {
        // Huge whole numbers and the non-finite ones, which no export writes in practice: Qt's own
        // choice between integer, exponent and null form.
        const QByteArray text = QJsonDocument(QJsonArray{number}).toJson(QJsonDocument::Compact);
        // Qt writes the one-element array as [value]. Dropping the first and last byte leaves just
        // the value.
        out.append(text.constData() + 1, size_t(text.size() - 2));
    }
}
