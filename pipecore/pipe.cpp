/*
 * Implements the pipe record's shared accessors and role predicates. Byte 10 packs the type id
 * with the broken and bypass bits and byte 11 the next link; the other bytes are reached through
 * fixed-offset accessors. isGeneratorType and the per-kind modifier flag decide isSource,
 * acceptsInput follows from isSource, and hasSourceLink combines isSource with isTimed.
 */
#include "pipecore/pipe.h"

#include <cstring>

namespace {

// Indexed by type id, so the order must match the enum; ids 14 and 15 share one name because
// pipe_set_modifier_flag switches an LFO between them.
constexpr const char *kTypeNames[PIPE_TYPE_COUNT] = {
    "Unknown",           "Input",           "Output",        "Note Remap",        "Filter",
    "Transpose",         "Velocity Amp",    "Channel Remap", "Tempo Divider",     "Sync Delay",
    "Harmonizer",        "Scale Remap",     "Micro Scale",   "Clock",             "CC LFO",
    "CC LFO",            "Sustain",         "Channel Filter", "CC Remap",         "Limiter",
    "Transform",         "Dispatcher",      "Chance",        "Randomizer",        "Equalizer",
    "Rescale",           "Note Range Filter", "CC Range Filter", "Channel Range Filter", "Note Repeater",
    "Arpeggiator",       "Delay",           "Note Length",   "Sync Delay Ms",     "CC Table",
    "CC",                "CC RPN",          "CC NRPN",       "Note to Degree",
};

} // namespace

const char *pipe_type_name(uint8_t typeId)
{
    // Ids 39-63, which still fit the six type bits, fall back to entry 0.
    return typeId < PIPE_TYPE_COUNT ? kTypeNames[typeId] : kTypeNames[0];
}

uint8_t pipe_get_type(const pipe_t *p) { return p->bytes[10] & 0x3F; }
// The id is masked to six bits so it cannot spill into broken and bypass; e.g. 0x41 written over
// 0xC0 gives 0xC1.
void pipe_set_type(pipe_t *p, uint8_t typeId) { p->bytes[10] = uint8_t((p->bytes[10] & 0xC0) | (typeId & 0x3F)); }
bool pipe_get_broken(const pipe_t *p) { return pipe_read_bit(p, 10, 6); }
void pipe_set_broken(pipe_t *p, int broken) { pipe_write_bit(p, 10, 6, broken); }
bool pipe_get_bypass(const pipe_t *p) { return pipe_read_bit(p, 10, 7); }
void pipe_set_bypass(pipe_t *p, int bypass) { pipe_write_bit(p, 10, 7, bypass); }
pipe_id_t pipe_get_next(const pipe_t *p) { return p->bytes[11]; }
void pipe_set_next(pipe_t *p, pipe_id_t next) { p->bytes[11] = next; }

void pipe_init(pipe_t *p, uint8_t typeId)
{
    // Clearing all twelve bytes first leaves next at 0 and clears broken and bypass.
    std::memset(p->bytes, 0, sizeof p->bytes);
    p->bytes[10] = typeId & 0x3F;
}

// The kinds that can either start a row or sit inside a chain; the modifier flag tells which role
// a record has.
bool pipe_t::isGeneratorType() const
{
    switch (pipe_get_type(this)) {
    case PIPE_TYPE_CLOCK:
    case PIPE_TYPE_LFO_SOURCE:
    case PIPE_TYPE_LFO_MODIFIER:
    case PIPE_TYPE_CC_TABLE:
    case PIPE_TYPE_CC:
    case PIPE_TYPE_CC_RPN:
    case PIPE_TYPE_CC_NRPN:
        return true;
    default:
        return false;
    }
}

bool pipe_get_modifier_flag(const pipe_t *p)
{
    // Each generator kind keeps its role in a different place: Clock in byte 8 bit 1, CC Table in
    // byte 3 bit 7, the three CC kinds in byte 8 bit 4, and LFO in the type id itself.
    // Non-generators report false.
    switch (pipe_get_type(p)) {
    case PIPE_TYPE_CLOCK:
        return pipe_get_bit8_1(p);
    case PIPE_TYPE_LFO_SOURCE:
        return false;
    case PIPE_TYPE_LFO_MODIFIER:
        return true;
    case PIPE_TYPE_CC_TABLE:
        return pipe_get_bit3_7(p);
    case PIPE_TYPE_CC:
    case PIPE_TYPE_CC_RPN:
    case PIPE_TYPE_CC_NRPN:
        return pipe_get_bit8_4(p);
    default:
        return false;
    }
}

void pipe_set_modifier_flag(pipe_t *p, int modifier)
{
    switch (pipe_get_type(p)) {
    case PIPE_TYPE_CLOCK:
        pipe_set_bit8_1(p, modifier);
        break;
    case PIPE_TYPE_LFO_SOURCE:
    case PIPE_TYPE_LFO_MODIFIER:
        // For LFO the role is the type id, so setting the flag turns 14 into 15 and clearing it
        // turns 15 into 14; broken and bypass survive through pipe_set_type.
        pipe_set_type(p, modifier ? PIPE_TYPE_LFO_MODIFIER : PIPE_TYPE_LFO_SOURCE);
        break;
    case PIPE_TYPE_CC_TABLE:
        pipe_set_bit3_7(p, modifier);
        break;
    case PIPE_TYPE_CC:
    case PIPE_TYPE_CC_RPN:
    case PIPE_TYPE_CC_NRPN:
        pipe_set_bit8_4(p, modifier);
        break;
    default:
        break;
    }
}

bool pipe_t::isSource() const
{
    // Input and LFO source are always sources and LFO modifier never is; any other generator is
    // one only while its modifier flag is clear, and no non-generator, Output and empty included,
    // is a source.
    const uint8_t type = pipe_get_type(this);
    if (type == PIPE_TYPE_INPUT || type == PIPE_TYPE_LFO_SOURCE)
        return true;
    if (type == PIPE_TYPE_LFO_MODIFIER || !isGeneratorType())
        return false;
    return !pipe_get_modifier_flag(this);
}

bool pipe_t::acceptsInput() const
{
    // True for every record that is not a source, for example a Clock with its modifier flag set.
    const uint8_t type = pipe_get_type(this);
    if (type == PIPE_TYPE_INPUT || type == PIPE_TYPE_LFO_SOURCE)
        return false;
    return !isSource();
}

bool pipe_t::isTimed() const
{
    // Timed kinds join the source-list members through hasSourceLink even when they are not
    // sources, for example a Delay inside a chain.
    switch (pipe_get_type(this)) {
    case PIPE_TYPE_CLOCK:
    case PIPE_TYPE_LFO_SOURCE:
    case PIPE_TYPE_LFO_MODIFIER:
    case PIPE_TYPE_DISPATCHER:
    case PIPE_TYPE_CHANCE:
    case PIPE_TYPE_NOTE_REPEATER:
    case PIPE_TYPE_ARPEGGIATOR:
    case PIPE_TYPE_DELAY:
    case PIPE_TYPE_NOTE_LENGTH:
    case PIPE_TYPE_SYNC_DELAY_MS:
        return true;
    default:
        return false;
    }
}

bool pipe_t::hasSourceLink() const { return isSource() || isTimed(); }
bool pipe_t::isClock() const { return pipe_get_type(this) == PIPE_TYPE_CLOCK; }

// Records outside the source lists read 0 whatever their byte 2 holds.
uint8_t pipe_get_source_byte2(const pipe_t *p) { return p->hasSourceLink() ? p->bytes[2] : 0; }

uint16_t pipe_get_word0(const pipe_t *p) { return pipe_read_u16(p, 0); }
void pipe_set_word0(pipe_t *p, uint16_t v) { pipe_write_u16(p, 0, v); }
uint16_t pipe_get_word2(const pipe_t *p) { return pipe_read_u16(p, 2); }
void pipe_set_word2(pipe_t *p, uint16_t v) { pipe_write_u16(p, 2, v); }
uint16_t pipe_get_word4(const pipe_t *p) { return pipe_read_u16(p, 4); }
void pipe_set_word4(pipe_t *p, uint16_t v) { pipe_write_u16(p, 4, v); }
uint16_t pipe_get_word6(const pipe_t *p) { return pipe_read_u16(p, 6); }
void pipe_set_word6(pipe_t *p, uint16_t v) { pipe_write_u16(p, 6, v); }
// Spans bytes 4-7, the same bytes as word4 (low half) and word6 (high half).
uint32_t pipe_get_dword4(const pipe_t *p) { return pipe_read_u32(p, 4); }
void pipe_set_dword4(pipe_t *p, uint32_t v) { pipe_write_u32(p, 4, v); }
void pipe_get_bytes0_3(const pipe_t *p, uint8_t out[4]) { std::memcpy(out, p->bytes, 4); }

// Seven-bit fields share their byte with bit 7, which the setters keep and the getter masks off;
// e.g. writing 0x05 over 0x80 stores 0x85.
uint8_t pipe_get_7bit0(const pipe_t *p) { return p->bytes[0] & 0x7F; }
void pipe_set_7bit0(pipe_t *p, uint8_t v) { p->bytes[0] = uint8_t((p->bytes[0] & 0x80) | (v & 0x7F)); }
void pipe_set_7bit4(pipe_t *p, uint8_t v) { p->bytes[4] = uint8_t((p->bytes[4] & 0x80) | (v & 0x7F)); }

uint8_t pipe_get_byte0(const pipe_t *p) { return p->bytes[0]; }
void pipe_set_byte0(pipe_t *p, uint8_t v) { p->bytes[0] = v; }
bool pipe_get_byte0_nonzero(const pipe_t *p) { return p->bytes[0] != 0; }
uint8_t pipe_get_sbyte1(const pipe_t *p) { return p->bytes[1]; }
void pipe_set_byte1(pipe_t *p, uint8_t v) { p->bytes[1] = v; }
uint8_t pipe_get_sbyte2(const pipe_t *p) { return p->bytes[2]; }
void pipe_set_byte2(pipe_t *p, uint8_t v) { p->bytes[2] = v; }
uint8_t pipe_get_sbyte3(const pipe_t *p) { return p->bytes[3]; }
void pipe_set_byte3(pipe_t *p, uint8_t v) { p->bytes[3] = v; }
uint8_t pipe_get_sbyte4(const pipe_t *p) { return p->bytes[4]; }
void pipe_set_byte4(pipe_t *p, uint8_t v) { p->bytes[4] = v; }
void pipe_set_byte5(pipe_t *p, uint8_t v) { p->bytes[5] = v; }
uint8_t pipe_get_sbyte6(const pipe_t *p) { return p->bytes[6]; }
void pipe_set_byte6(pipe_t *p, uint8_t v) { p->bytes[6] = v; }
uint8_t pipe_get_sbyte7(const pipe_t *p) { return p->bytes[7]; }
void pipe_set_byte7(pipe_t *p, uint8_t v) { p->bytes[7] = v; }

bool pipe_get_bit3_7(const pipe_t *p) { return pipe_read_bit(p, 3, 7); }
void pipe_set_bit3_7(pipe_t *p, int v) { pipe_write_bit(p, 3, 7, v); }
bool pipe_get_bit8_0(const pipe_t *p) { return pipe_read_bit(p, 8, 0); }
void pipe_set_bit8_0(pipe_t *p, int v) { pipe_write_bit(p, 8, 0, v); }
bool pipe_get_bit8_1(const pipe_t *p) { return pipe_read_bit(p, 8, 1); }
void pipe_set_bit8_1(pipe_t *p, int v) { pipe_write_bit(p, 8, 1, v); }
bool pipe_get_bit8_2(const pipe_t *p) { return pipe_read_bit(p, 8, 2); }
bool pipe_get_bit8_3(const pipe_t *p) { return pipe_read_bit(p, 8, 3); }
bool pipe_get_bit8_4(const pipe_t *p) { return pipe_read_bit(p, 8, 4); }
void pipe_set_bit8_4(pipe_t *p, int v) { pipe_write_bit(p, 8, 4, v); }
bool pipe_get_bit8_7(const pipe_t *p) { return pipe_read_bit(p, 8, 7); }
void pipe_set_bit8_7(pipe_t *p, int v) { pipe_write_bit(p, 8, 7, v); }

// The low nibble of byte 9 stores the value minus one, so 1-16 fit in four bits and the high
// nibble is kept; 16 is stored as 15, and 0 also wraps to 15, so it reads back as 16.
uint8_t pipe_get_nibble9_plus1(const pipe_t *p) { return uint8_t((p->bytes[9] & 0x0F) + 1); }
void pipe_set_nibble9_minus1(pipe_t *p, uint8_t v)
{
    p->bytes[9] = uint8_t((p->bytes[9] & 0xF0) | ((v - 1) & 0x0F));
}
