#include "account/strictjson.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ztaccount {

namespace {

// 2^53: every integer up to it in magnitude is exact as a double.
constexpr int64_t kLargestExactInteger = int64_t(1) << 53;

// Valid UTF-8 as Unicode defines it: shortest forms only, no surrogates, nothing above U+10FFFF.
// The reader's own check covers raw bytes but lets the escape of a lone surrogate through, which
// it unescapes into such bytes.
bool isValidUtf8(const char *text, size_t length)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *end = p + length;
    while (p < end) {
        // Eight ASCII bytes at a time.
        while (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull)
                break;
            p += 8;
        }
        if (p == end)
            break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        size_t extra = 0;
        unsigned char low = 0x80, high = 0xBF; // range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0)
                low = 0xA0; // no overlong forms
            else if (c == 0xED)
                high = 0x9F; // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F; // nothing above U+10FFFF
        } else {
            return false;
        }
        if (size_t(end - p) <= extra || p[1] < low || p[1] > high)
            return false;
        for (size_t i = 2; i <= extra; ++i) {
            if (p[i] < 0x80 || p[i] > 0xBF)
                return false;
        }
        p += extra + 1;
    }
    return true;
}

// The strict pass over RapidJSON's SAX events: every string and key must be valid UTF-8 after
// unescaping, the root must be an object, nesting is bounded, and each object's keys (its unescaped
// bytes) must differ, which is tested when the object closes over its keys sorted.
class StrictHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, StrictHandler>
{
public:
    // Whether an integer beyond 2^53 in magnitude was read.
    bool hasWideIntegers() const { return m_wideIntegers; }

    bool Default() { return !m_kinds.empty(); } // a scalar; at the root it is refused
    bool Int64(int64_t value)
    {
        m_wideIntegers = m_wideIntegers || value < -kLargestExactInteger || value > kLargestExactInteger;
        return Default();
    }
    bool Uint64(uint64_t value)
    {
        m_wideIntegers = m_wideIntegers || value > uint64_t(kLargestExactInteger);
        return Default();
    }
    bool String(const char *text, rapidjson::SizeType length, bool)
    {
        return !m_kinds.empty() && isValidUtf8(text, length);
    }
    bool Key(const char *text, rapidjson::SizeType length, bool)
    {
        if (!isValidUtf8(text, length))
            return false;
        m_keys.back().emplace_back(text, length);
        return true;
    }
    bool StartObject()
    {
        if (!open(true))
            return false;
        m_keys.emplace_back();
        return true;
    }
    bool EndObject(rapidjson::SizeType)
    {
        std::vector<std::string> &keys = m_keys.back();
        std::sort(keys.begin(), keys.end());
        if (std::adjacent_find(keys.begin(), keys.end()) != keys.end())
            return false; // a key twice
        m_keys.pop_back();
        m_kinds.pop_back();
        return true;
    }
    bool StartArray() { return !m_kinds.empty() && open(false); }
    bool EndArray(rapidjson::SizeType)
    {
        m_kinds.pop_back();
        return true;
    }

private:
    bool open(bool isObject)
    {
        if (m_kinds.size() >= size_t(kMaxStrictJsonDepth))
            return false;
        m_kinds.push_back(isObject);
        return true;
    }

    std::vector<bool> m_kinds; // per open container: true for an object
    std::vector<std::vector<std::string>> m_keys; // per open object
    bool m_wideIntegers = false;
};

// Qt keeps an integer that fits in 64 bits as it is written but writes every number as the
// nearest double, so beyond 2^53 what compactJson writes reads back as another number. Such
// integers are held as that double from the start: the object then reads back from its compact
// form unchanged.
QJsonValue widenedToDouble(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        return std::fabs(number) > double(kLargestExactInteger) ? QJsonValue(number) : value;
    }
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (int i = 0; i < array.size(); ++i)
            array.replace(i, widenedToDouble(array.at(i)));
        return array;
    }
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            *it = widenedToDouble(it.value());
        return object;
    }
    return value;
}

} // namespace

bool parseStrictJsonObject(const QByteArray &bytes, QJsonObject &out)
{
    if (bytes.size() > kMaxStrictJsonBytes)
        return false;
    // No JSON text holds a NUL byte, and the reader takes one for the end of its input.
    if (std::memchr(bytes.constData(), 0, size_t(bytes.size())))
        return false;
    // A stream with an end: the reader's encoding check takes the continuation bytes of a sequence
    // cut short by the end without looking, which on a NUL-terminated stream reads past it.
    rapidjson::MemoryStream stream(bytes.constData(), size_t(bytes.size()));
    rapidjson::Reader reader;
    StrictHandler handler;
    // Iterative: nesting costs heap, not stack. Without the stop-when-done flag the reader refuses
    // anything but white space after the value.
    if (reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(stream, handler).IsError())
        return false;
    // Only now may Qt's parser build the object: it keeps the last of two equal keys silently.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    out = handler.hasWideIntegers() ? widenedToDouble(document.object()).toObject() : document.object();
    return true;
}

QByteArray compactJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool isSafeJsonInteger(const QJsonValue &value)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    return std::isfinite(number) && number >= 0 && number <= 9007199254740991.0 && std::floor(number) == number;
}

} // namespace ztaccount
