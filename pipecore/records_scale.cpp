/*
 * Builds and edits the note lookup record: sixteen 4-bit table entries packed two per byte, with
 * base, lookup type, degree count and flags in bytes 8 and 9. The three init functions share
 * init_lookup, which writes the table, base, type, transposeCToBase bit and count after pipe_init.
 * The base and type setters each keep the other bits of byte 8, so their relative order does not
 * matter. note_lookup_map is the stateless mapping step, and degree_to_note_matches_scale checks a
 * record against the Minor entry of the scale table.
 */
#include "pipecore/records_scale.h"

#include "pipecore/scaletable.h"

#include <algorithm>

namespace {

// The Major scale as the two lookup initialisers store it.
constexpr uint8_t kMajorNoteToDegree[NOTE_LOOKUP_ENTRIES] = {0, 15, 1, 15, 2, 3, 15, 4, 15, 5, 15, 6, 0, 0, 0, 0};
constexpr uint8_t kMajorDegreeToNote[NOTE_LOOKUP_ENTRIES] = {0, 2, 4, 5, 7, 9, 11, 15, 15, 15, 15, 15, 15, 15, 15, 15};
constexpr uint8_t kMajorDegreeCount = 7;

void init_lookup(pipe_t *p, uint8_t kind, uint8_t type, const uint8_t degrees[NOTE_LOOKUP_ENTRIES], uint8_t base,
                 uint8_t count)
{
    pipe_init(p, kind);
    note_lookup_set_degrees(p, degrees);
    note_lookup_set_base(p, base);
    note_lookup_set_type(p, type);
    pipe_set_bit8_7(p, 1);
    pipe_set_nibble9_minus1(p, count);
}

} // namespace

void scale_remap_init(pipe_t *p, uint8_t base, const uint8_t *table)
{
    uint8_t degrees[NOTE_LOOKUP_ENTRIES];
    // A null table gives the identity mapping 0..11. Only the low four bits of each given entry
    // survive note_lookup_set_degrees.
    for (int i = 0; i < 12; ++i)
        degrees[i] = table ? table[i] : uint8_t(i);
    std::fill(degrees + 12, degrees + NOTE_LOOKUP_ENTRIES, NOTE_LOOKUP_NO_VALUE);
    init_lookup(p, PIPE_TYPE_SCALE_REMAP, NOTE_LOOKUP_SCALE_REMAP, degrees, base, 12);
}

void note_to_degree_init(pipe_t *p)
{
    init_lookup(p, PIPE_TYPE_NOTE_TO_DEGREE, NOTE_LOOKUP_NOTE_TO_DEGREE, kMajorNoteToDegree, 0, kMajorDegreeCount);
}

void degree_to_note_init(pipe_t *p)
{
    init_lookup(p, PIPE_TYPE_NOTE_TO_DEGREE, NOTE_LOOKUP_DEGREE_TO_NOTE, kMajorDegreeToNote, 0, kMajorDegreeCount);
}

void note_lookup_get_degrees(const pipe_t *p, uint8_t out[NOTE_LOOKUP_ENTRIES])
{
    for (int i = 0; i < 8; ++i) {
        // Even entries come from the high nibble: a byte of 0x4A yields entry 0 = 4 and entry 1 =
        // 10.
        out[2 * i] = p->bytes[i] >> 4;
        out[2 * i + 1] = p->bytes[i] & 0x0F;
    }
}

void note_lookup_set_degrees(pipe_t *p, const uint8_t degrees[NOTE_LOOKUP_ENTRIES])
{
    for (int i = 0; i < 8; ++i)
        p->bytes[i] = uint8_t(((degrees[2 * i] & 0x0F) << 4) | (degrees[2 * i + 1] & 0x0F));
}

bool note_lookup_set_degree(pipe_t *p, int index, uint32_t value)
{
    if (index < 0 || index >= NOTE_LOOKUP_ENTRIES)
        return false;
    // Any value of 15 or more clamps to 15, the no-value marker, so oversized input clears the
    // entry instead of wrapping.
    const uint8_t v = uint8_t(std::min<uint32_t>(value, NOTE_LOOKUP_NO_VALUE));
    uint8_t &byte = p->bytes[index / 2];
    // An even index lives in the high nibble and an odd index in the low one, matching
    // note_lookup_get_degrees.
    const int shift = (index % 2) ? 0 : 4;
    const uint8_t old = (byte >> shift) & 0x0F;
    if (old == v)
        return false;
    byte = uint8_t((byte & ~(0x0F << shift)) | (v << shift));
    return true;
}

// A stored nibble of 12-15 reads back as 0-3.
uint8_t note_lookup_get_base(const pipe_t *p) { return (p->bytes[8] & 0x0F) % 12; }
void note_lookup_set_base(pipe_t *p, uint32_t base)
{
    p->bytes[8] = uint8_t((p->bytes[8] & 0xF0) | (base % 12));
}

uint8_t note_lookup_get_type(const pipe_t *p) { return (p->bytes[8] >> 4) & 0x03; }
void note_lookup_set_type(pipe_t *p, uint8_t type)
{
    p->bytes[8] = uint8_t((p->bytes[8] & ~0x30) | ((type & 0x03) << 4));
}

bool note_lookup_get_natural6th(const pipe_t *p) { return pipe_read_bit(p, 9, 4); }
void note_lookup_set_natural6th(pipe_t *p, int v) { pipe_write_bit(p, 9, 4, v); }
bool note_lookup_get_natural7th(const pipe_t *p) { return pipe_read_bit(p, 9, 5); }
void note_lookup_set_natural7th(pipe_t *p, int v) { pipe_write_bit(p, 9, 5, v); }

bool degree_to_note_matches_scale(const pipe_t *p)
{
    if (pipe_get_type(p) != PIPE_TYPE_NOTE_TO_DEGREE || note_lookup_get_type(p) != NOTE_LOOKUP_DEGREE_TO_NOTE)
        return false;
    const uint32_t count = pipe_get_nibble9_plus1(p);
    if (count < scale_minor->degreeCount || count > 15)
        return false;
    uint8_t degrees[NOTE_LOOKUP_ENTRIES];
    note_lookup_get_degrees(p, degrees);
    for (uint32_t i = 0; i < count; ++i) {
        // Past index 11 the expected value is 0. Entries of the Minor scale beyond its seven
        // degrees are zero as well, so for a count above 7 every entry from index 7 on must be 0.
        const uint8_t expected = i < 12 ? scale_minor->degreeToNote[i] : 0;
        if (degrees[i] != expected)
            return false;
    }
    return true;
}

uint8_t note_lookup_map(bool transposeCToBase, uint8_t base, const uint8_t table[NOTE_LOOKUP_ENTRIES],
                        uint8_t inputPeriod, uint8_t n, uint8_t outputPeriod)
{
    // A zero or oversized input period cannot come from a valid record; refuse it rather than divide by
    // zero or index past the table.
    if (inputPeriod == 0 || inputPeriod > NOTE_LOOKUP_ENTRIES)
        return NOTE_LOOKUP_NONE;
    // Example with transposeCToBase set: the Major degrees {0, 2, 4, 5, 7, 9, 11}, input period 7,
    // output period 12, base 0, n 9. Then m % 7 = 2 gives entry 4, and m / 7 = 1 adds 12, so the
    // result is 16. Without transposeCToBase, n is first shifted down by base.
    unsigned m = n;
    if (!transposeCToBase) {
        if (n < base)
            return NOTE_LOOKUP_NONE;
        m = unsigned(n - base);
    }
    const uint8_t e = table[m % inputPeriod];
    if (e == NOTE_LOOKUP_NO_VALUE)
        return NOTE_LOOKUP_NONE;
    // The largest m is 255, so even period 1 times an output period of 255 fits easily in unsigned
    // before the 128 check.
    const unsigned result = unsigned(base) + e + (m / inputPeriod) * outputPeriod;
    return result >= 128 ? NOTE_LOOKUP_NONE : uint8_t(result);
}
