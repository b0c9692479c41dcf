#pragma once

// Serial numbers of hubs. The number is 35 bits (high:value); its text is a product prefix
// followed by seven base-32 characters ("0123456789ABCDEFGHJKMNPQRSTVWXYZ": no I, L, O, U), most
// significant first, for example "ZT-00000A1". Reading is lenient (either case, I and L as 1,
// O as 0); the stored text is always the canonical upper-case form when it comes from
// fromString/fromBytes.

#include <cstddef>
#include <cstdint>

// Prefix indices; 0 means no serial.
enum : uint8_t {
    HUB_SERIAL_PREFIX_NONE = 0,
    HUB_SERIAL_PREFIX_ZT = 1,   // "ZT-"
    HUB_SERIAL_PREFIX_QV = 2,   // "QV-"
    HUB_SERIAL_PREFIX_QVM = 3,  // "QVM-"
    HUB_SERIAL_PREFIX_RW = 4,   // "RW-"
    HUB_SERIAL_PREFIX_ZT2 = 5,  // "ZT2-"
    HUB_SERIAL_PREFIX_KD = 6,   // "KD-"
    HUB_SERIAL_PREFIX_COUNT = 7,
};

// Size of a serial's text buffer: at most 11 characters plus the NUL.
constexpr size_t HUB_SERIAL_TEXT_SIZE = 12;

class HubSerialNumber
{
public:
    HubSerialNumber() = default; // cleared: no serial

    // Stores the fields as given (no validation). Copies the text up to its NUL, at most 11
    // characters, and NUL-pads the rest; a null text stores an empty text.
    HubSerialNumber(uint8_t prefixIndex, uint8_t high, uint32_t value, const char *text);

    void assign(const HubSerialNumber &other);
    void clear();

    // Parses a NUL-terminated text of at most 11 characters; anything else gives a cleared serial.
    static HubSerialNumber fromString(const char *text);
    // Reads at most 12 bytes (when 12, the last must be NUL) as text; else a cleared serial.
    static HubSerialNumber fromBytes(const uint8_t *bytes, size_t length);

    uint8_t prefixIndex() const { return m_prefixIndex; }
    uint8_t family() const { return m_prefixIndex; } // product family = prefix index
    uint8_t high() const { return m_high; }
    uint32_t value() const { return m_value; }
    const char *text() const { return m_text; } // always NUL-terminated

    bool isValid() const;

    // Compares the numbers only; the stored texts may differ.
    bool operator==(const HubSerialNumber &other) const;
    bool operator!=(const HubSerialNumber &other) const { return !(*this == other); }

private:
    char m_text[HUB_SERIAL_TEXT_SIZE] = {};
    uint8_t m_prefixIndex = 0;
    uint8_t m_high = 0;   // top 3 bits of the 35-bit number
    uint32_t m_value = 0; // low 32 bits
};

// Prefix index (1-6) of a text of the given length, or 0. The first four characters are
// compared case-insensitively and the text must be long enough for prefix plus 7 characters.
uint8_t hub_serial_find_prefix(const char *text, size_t length);

// Splits a serial text into prefix index and number. Returns false (outputs untouched) when the
// text is not a serial.
bool hub_serial_parse(const char *text, size_t length, uint8_t *prefixIndex, uint8_t *high, uint32_t *value);

// Writes the canonical text (prefix, 7 characters, NUL) into out, which holds at least
// HUB_SERIAL_TEXT_SIZE bytes. Returns the text length, or 0 (nothing written) for an unknown
// prefix index or a high part above 7.
size_t hub_serial_format(char *out, uint8_t prefixIndex, uint8_t high, uint32_t value);

// Decodes the base-32 characters of text[0..length) up to the first NUL, reading at most 8
// characters; an empty text gives 0. Returns false on an invalid character or when the number
// would exceed 35 bits.
bool hub_serial_decode_base32(const char *text, size_t length, uint64_t *number);

// Writes the low 35 bits of number as 7 characters, least significant last (no NUL).
void hub_serial_encode_base32(char out[7], uint64_t number);

// Value 0-31 of one character, or -1 when refused (U, u and anything outside the alphabet).
int hub_serial_decode_char(char c);
