#include "pipecore/hubserialnumber.h"

#include <cstring>

namespace {

constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
static_assert(sizeof kAlphabet == 33);

constexpr int kDigits = 7;

struct Prefix
{
    const char *text;
    size_t length;
};

// Indexed by prefix index; entry 0 is the "no serial" slot.
constexpr Prefix kPrefixes[HUB_SERIAL_PREFIX_COUNT] = {
    {"", 0}, {"ZT-", 3}, {"QV-", 3}, {"QVM-", 4}, {"RW-", 3}, {"ZT2-", 4}, {"KD-", 3},
};

char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

} // namespace

HubSerialNumber::HubSerialNumber(uint8_t prefixIndex, uint8_t high, uint32_t value, const char *text)
    : m_prefixIndex(prefixIndex), m_high(high), m_value(value)
{
    // Stop at the source's NUL: callers pass texts shorter than the buffer.
    if (text) {
        for (size_t i = 0; i < HUB_SERIAL_TEXT_SIZE - 1 && text[i] != '\0'; ++i)
            m_text[i] = text[i];
    }
}

void HubSerialNumber::assign(const HubSerialNumber &other)
{
    *this = HubSerialNumber(other.m_prefixIndex, other.m_high, other.m_value, other.m_text);
}

void HubSerialNumber::clear() { *this = HubSerialNumber(); }

HubSerialNumber HubSerialNumber::fromString(const char *text)
{
    if (!text)
        return {};
    const size_t length = strnlen(text, HUB_SERIAL_TEXT_SIZE);
    if (length >= HUB_SERIAL_TEXT_SIZE)
        return {};
    uint8_t prefixIndex = 0;
    uint8_t high = 0;
    uint32_t value = 0;
    if (!hub_serial_parse(text, length, &prefixIndex, &high, &value))
        return {};
    char canonical[HUB_SERIAL_TEXT_SIZE];
    if (hub_serial_format(canonical, prefixIndex, high, value) == 0)
        return {};
    return HubSerialNumber(prefixIndex, high, value, canonical);
}

HubSerialNumber HubSerialNumber::fromBytes(const uint8_t *bytes, size_t length)
{
    if (!bytes || length == 0 || length > HUB_SERIAL_TEXT_SIZE)
        return {};
    if (length == HUB_SERIAL_TEXT_SIZE && bytes[length - 1] != 0)
        return {};
    char buffer[HUB_SERIAL_TEXT_SIZE + 1] = {};
    std::memcpy(buffer, bytes, length);
    return fromString(buffer);
}

bool HubSerialNumber::isValid() const { return m_prefixIndex != 0 && m_high < 8 && m_value != 0; }

bool HubSerialNumber::operator==(const HubSerialNumber &other) const
{
    return m_prefixIndex == other.m_prefixIndex && m_high == other.m_high && m_value == other.m_value;
}

uint8_t hub_serial_find_prefix(const char *text, size_t length)
{
    if (!text || length <= 3)
        return 0;
    char head[4];
    for (int i = 0; i < 4; ++i)
        head[i] = upper(text[i]);
    for (uint8_t index = 1; index < HUB_SERIAL_PREFIX_COUNT; ++index) {
        const Prefix &p = kPrefixes[index];
        if (std::memcmp(head, p.text, p.length) == 0)
            return length >= p.length + kDigits ? index : 0;
    }
    return 0;
}

bool hub_serial_decode_base32(const char *text, size_t length, uint64_t *number)
{
    if (!text && length > 0)
        return false;
    uint64_t n = 0;
    // Eight characters are allowed only when the first one is 0: the 2^30 check refuses any
    // character that would push the number past 35 bits.
    for (size_t i = 0; i < length && i < 8 && text[i] != '\0'; ++i) {
        if (n >= (uint64_t(1) << 30))
            return false;
        const int v = hub_serial_decode_char(text[i]);
        if (v < 0)
            return false;
        n = (n << 5) + uint64_t(v);
    }
    if (number)
        *number = n;
    return true;
}

bool hub_serial_parse(const char *text, size_t length, uint8_t *prefixIndex, uint8_t *high, uint32_t *value)
{
    const uint8_t index = hub_serial_find_prefix(text, length);
    if (index == 0)
        return false;
    const size_t skip = kPrefixes[index].length;
    uint64_t number = 0;
    if (!hub_serial_decode_base32(text + skip, length - skip, &number))
        return false;
    if ((number >> 32) >= 8)
        return false;
    if (prefixIndex)
        *prefixIndex = index;
    if (high)
        *high = uint8_t(number >> 32);
    if (value)
        *value = uint32_t(number);
    return true;
}

void hub_serial_encode_base32(char out[7], uint64_t number)
{
    for (int i = kDigits - 1; i >= 0; --i) {
        out[i] = kAlphabet[number & 0x1F];
        number >>= 5;
    }
}

size_t hub_serial_format(char *out, uint8_t prefixIndex, uint8_t high, uint32_t value)
{
    // An index outside 1-6 has no prefix text to write.
    if (!out || high > 7 || prefixIndex == 0 || prefixIndex >= HUB_SERIAL_PREFIX_COUNT)
        return 0;
    const Prefix &p = kPrefixes[prefixIndex];
    std::memcpy(out, p.text, p.length);
    hub_serial_encode_base32(out + p.length, uint64_t(high) << 32 | value);
    out[p.length + kDigits] = '\0';
    return p.length + kDigits;
}

int hub_serial_decode_char(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = upper(c);
    switch (c) {
    case 'I':
    case 'L':
        return 1;
    case 'O':
        return 0;
    case 'U':
        return -1;
    default:
        break;
    }
    for (int v = 10; v < 32; ++v)
        if (kAlphabet[v] == c)
            return v;
    return -1;
}
