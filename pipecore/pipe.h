#pragma once

// The hub's 12-byte pipe record and what every kind shares: type ids, the store-wide role
// fields, the predicates that classify a record, the shared field accessors.
// Multi-byte fields are little-endian. Records are plain bytes: copy them freely.

#include <cstddef>
#include <cstdint>

typedef uint8_t pipe_id_t; // slot index in a store; 0 = no pipe
typedef uint8_t port_t;    // 0-3 MIDI DIN, 4-7 USB, 8-15 virtual buses

enum : uint8_t {
    PIPE_TYPE_EMPTY = 0,
    PIPE_TYPE_INPUT = 1,
    PIPE_TYPE_OUTPUT = 2,
    PIPE_TYPE_NOTE_REMAP = 3,
    PIPE_TYPE_FILTER = 4,
    PIPE_TYPE_TRANSPOSE = 5,
    PIPE_TYPE_VELOCITY_AMP = 6,
    PIPE_TYPE_CHANNEL_REMAP = 7,
    PIPE_TYPE_TEMPO_DIVIDER = 8,
    PIPE_TYPE_SYNC_DELAY = 9,
    PIPE_TYPE_HARMONIZER = 10,
    PIPE_TYPE_SCALE_REMAP = 11,
    PIPE_TYPE_MICRO_SCALE = 12,
    PIPE_TYPE_CLOCK = 13,
    PIPE_TYPE_LFO_SOURCE = 14,
    PIPE_TYPE_LFO_MODIFIER = 15,
    PIPE_TYPE_SUSTAIN = 16,
    PIPE_TYPE_CHANNEL_FILTER = 17,
    PIPE_TYPE_CC_REMAP = 18,
    PIPE_TYPE_LIMITER = 19,
    PIPE_TYPE_TRANSFORM = 20,
    PIPE_TYPE_DISPATCHER = 21,
    PIPE_TYPE_CHANCE = 22,
    PIPE_TYPE_RANDOMIZER = 23,
    PIPE_TYPE_EQUALIZER = 24,
    PIPE_TYPE_RESCALE = 25,
    PIPE_TYPE_NOTE_RANGE_FILTER = 26,
    PIPE_TYPE_CC_RANGE_FILTER = 27,
    PIPE_TYPE_CHANNEL_RANGE_FILTER = 28,
    PIPE_TYPE_NOTE_REPEATER = 29,
    PIPE_TYPE_ARPEGGIATOR = 30,
    PIPE_TYPE_DELAY = 31,
    PIPE_TYPE_NOTE_LENGTH = 32,
    PIPE_TYPE_SYNC_DELAY_MS = 33,
    PIPE_TYPE_CC_TABLE = 34,
    PIPE_TYPE_CC = 35,
    PIPE_TYPE_CC_RPN = 36,
    PIPE_TYPE_CC_NRPN = 37,
    PIPE_TYPE_NOTE_TO_DEGREE = 38,
    PIPE_TYPE_COUNT = 39, // ids 39-63 are unknown and behave as empty
};

// Port number the stores use for pipelines that have no input port.
constexpr port_t PIPE_NO_PORT = 16;

struct pipe_t
{
    uint8_t bytes[12];

    bool isGeneratorType() const;
    bool isSource() const;
    bool acceptsInput() const;
    bool isTimed() const;
    bool hasSourceLink() const;
    bool isClock() const;

    bool operator==(const pipe_t &other) const = default;
};
static_assert(sizeof(pipe_t) == 12, "pipe_t is the hub's 12-byte record");

// Display name of a type id ("Unknown" for 0 and 39-63). The two CC LFO ids share "CC LFO".
const char *pipe_type_name(uint8_t typeId);

// Common part: byte 10 bits 0-5 type, bit 6 broken, bit 7 bypass; byte 11 next pipe.
uint8_t pipe_get_type(const pipe_t *p);
void pipe_set_type(pipe_t *p, uint8_t typeId); // keeps broken and bypass
bool pipe_get_broken(const pipe_t *p);
void pipe_set_broken(pipe_t *p, int broken);
bool pipe_get_bypass(const pipe_t *p);
void pipe_set_bypass(pipe_t *p, int bypass);
pipe_id_t pipe_get_next(const pipe_t *p);
void pipe_set_next(pipe_t *p, pipe_id_t next);

// Zeroes the record and writes the type id; every kind initialiser starts with it.
void pipe_init(pipe_t *p, uint8_t typeId);

// Byte 2 when the record is a source-list member (source or timed), else 0.
uint8_t pipe_get_source_byte2(const pipe_t *p);

// Generator kinds only: set = modifier inside a chain, clear = generator starting a row.
bool pipe_get_modifier_flag(const pipe_t *p);
void pipe_set_modifier_flag(pipe_t *p, int modifier);

// Shared field accessors (several kinds keep a field at the same place and width).
uint16_t pipe_get_word0(const pipe_t *p);
void pipe_set_word0(pipe_t *p, uint16_t v);
uint16_t pipe_get_word2(const pipe_t *p);
void pipe_set_word2(pipe_t *p, uint16_t v);
uint16_t pipe_get_word4(const pipe_t *p);
void pipe_set_word4(pipe_t *p, uint16_t v);
uint16_t pipe_get_word6(const pipe_t *p);
void pipe_set_word6(pipe_t *p, uint16_t v);
uint32_t pipe_get_dword4(const pipe_t *p);
void pipe_set_dword4(pipe_t *p, uint32_t v);
void pipe_get_bytes0_3(const pipe_t *p, uint8_t out[4]);

uint8_t pipe_get_7bit0(const pipe_t *p);
void pipe_set_7bit0(pipe_t *p, uint8_t v);
void pipe_set_7bit4(pipe_t *p, uint8_t v);

uint8_t pipe_get_byte0(const pipe_t *p);
void pipe_set_byte0(pipe_t *p, uint8_t v);
bool pipe_get_byte0_nonzero(const pipe_t *p);
uint8_t pipe_get_sbyte1(const pipe_t *p);
void pipe_set_byte1(pipe_t *p, uint8_t v);
uint8_t pipe_get_sbyte2(const pipe_t *p);
void pipe_set_byte2(pipe_t *p, uint8_t v);
uint8_t pipe_get_sbyte3(const pipe_t *p);
void pipe_set_byte3(pipe_t *p, uint8_t v);
uint8_t pipe_get_sbyte4(const pipe_t *p);
void pipe_set_byte4(pipe_t *p, uint8_t v);
void pipe_set_byte5(pipe_t *p, uint8_t v);
uint8_t pipe_get_sbyte6(const pipe_t *p);
void pipe_set_byte6(pipe_t *p, uint8_t v);
uint8_t pipe_get_sbyte7(const pipe_t *p);
void pipe_set_byte7(pipe_t *p, uint8_t v);

bool pipe_get_bit3_7(const pipe_t *p);
void pipe_set_bit3_7(pipe_t *p, int v);
bool pipe_get_bit8_0(const pipe_t *p);
void pipe_set_bit8_0(pipe_t *p, int v);
bool pipe_get_bit8_1(const pipe_t *p);
void pipe_set_bit8_1(pipe_t *p, int v);
bool pipe_get_bit8_2(const pipe_t *p);
bool pipe_get_bit8_3(const pipe_t *p);
bool pipe_get_bit8_4(const pipe_t *p);
void pipe_set_bit8_4(pipe_t *p, int v);
bool pipe_get_bit8_7(const pipe_t *p);
void pipe_set_bit8_7(pipe_t *p, int v);

uint8_t pipe_get_nibble9_plus1(const pipe_t *p);
void pipe_set_nibble9_minus1(pipe_t *p, uint8_t v);

// Little-endian helpers for kind accessors that keep fields elsewhere.
inline uint16_t pipe_read_u16(const pipe_t *p, int offset)
{
    return uint16_t(p->bytes[offset] | (p->bytes[offset + 1] << 8));
}
inline void pipe_write_u16(pipe_t *p, int offset, uint16_t v)
{
    p->bytes[offset] = uint8_t(v);
    p->bytes[offset + 1] = uint8_t(v >> 8);
}
inline uint32_t pipe_read_u32(const pipe_t *p, int offset)
{
    return uint32_t(p->bytes[offset]) | uint32_t(p->bytes[offset + 1]) << 8 | uint32_t(p->bytes[offset + 2]) << 16 |
           uint32_t(p->bytes[offset + 3]) << 24;
}
inline void pipe_write_u32(pipe_t *p, int offset, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p->bytes[offset + i] = uint8_t(v >> (8 * i));
}
inline void pipe_write_bit(pipe_t *p, int offset, int bit, int v)
{
    if (v)
        p->bytes[offset] |= uint8_t(1u << bit);
    else
        p->bytes[offset] &= uint8_t(~(1u << bit));
}
inline bool pipe_read_bit(const pipe_t *p, int offset, int bit)
{
    return (p->bytes[offset] >> bit) & 1;
}
