/*
 * Reads and writes the packed fields of a Transform record. Each field is described by a Field
 * giving the byte offset of its little-endian word, a shift and a width mask. The get and set
 * helpers do all bit handling, and each public accessor names its field and sanitises the value
 * first. Types and sources fall back to 0 when out of range, flags collapse to 0 or 1, and the
 * remaining fields are just masked to their width. Since every setter rewrites only its own bits,
 * fields can be set in any order.
 */
#include "pipecore/records_transform.h"

namespace {

// A field of the little-endian word at an even byte offset.
struct Field
{
    int offset;
    int shift;
    uint16_t mask; // unshifted
};

constexpr Field kOutputData2Source{0, 0, 0x07};
constexpr Field kOutputData1Source{0, 3, 0x07};
constexpr Field kOutputType{0, 6, 0x1F};
constexpr Field kInputType{0, 11, 0x1F};
constexpr Field kMode{2, 0, 0x03};
constexpr Field kArg2{2, 2, 0x7F};
constexpr Field kArg1{2, 9, 0x7F};
constexpr Field kData2MatchMode{4, 0, 0x01};
constexpr Field kData1MatchMode{4, 1, 0x01};
constexpr Field kData1High{4, 2, 0x7F};
constexpr Field kData1Low{4, 9, 0x7F};
constexpr Field kPrioritizeRealtime{6, 0, 0x01};
constexpr Field kAnyChannel{6, 1, 0x01};
constexpr Field kData2High{6, 2, 0x7F};
constexpr Field kData2Low{6, 9, 0x7F};
constexpr Field kOutputChannelSource{8, 5, 0x07};
constexpr Field kInputChannel{8, 8, 0x0F};
constexpr Field kChannelArg{8, 12, 0x0F};

// Shifts the word down and masks it. Example: kArg1 read from a word 2 of 0x0600 gives 3.
uint8_t get(const pipe_t *p, Field f) { return uint8_t((pipe_read_u16(p, f.offset) >> f.shift) & f.mask); }

// This is a read-modify-write of one word, so the other fields sharing that word survive. The
// value is masked before shifting, so 200 written to a 7-bit field stores 72 and cannot spill into
// a neighbour.
void set(pipe_t *p, Field f, unsigned value)
{
    const uint16_t keep = uint16_t(pipe_read_u16(p, f.offset) & ~(f.mask << f.shift));
    pipe_write_u16(p, f.offset, uint16_t(keep | ((value & f.mask) << f.shift)));
}

// The unsigned cast sends negative types past the limit too, so -1 stores 0 along with 17 and
// above.
unsigned typeOrZero(int type) { return unsigned(type) < TRANSFORM_TYPE_COUNT ? unsigned(type) : 0u; }
// This is a signed compare, so negatives are rejected explicitly and stored as 0.
unsigned sourceOrZero(int source) { return (source < 0 || source >= TRANSFORM_SOURCE_COUNT) ? 0u : unsigned(source); }
// Only the low byte is tested, so 256 counts as off and 257 as on.
unsigned flag(int on) { return (on & 0xFF) != 0 ? 1u : 0u; }

} // namespace

// After pipe_init every field is written explicitly except the two match-mode bits in word 4,
// which keep whatever state pipe_init left.
void transform_init(pipe_t *p)
{
    pipe_init(p, PIPE_TYPE_TRANSFORM);
    transform_set_output_data2_source(p, TRANSFORM_SOURCE_DATA2);
    transform_set_output_data1_source(p, TRANSFORM_SOURCE_ARG1);
    transform_set_output_type(p, TRANSFORM_TYPE_CONTROL_CHANGE);
    transform_set_input_type(p, TRANSFORM_TYPE_NOTE_ON);
    transform_set_mode(p, TRANSFORM_MODE_INSERT_AFTER);
    transform_set_arg2(p, 0);
    transform_set_arg1(p, 3);
    // The full 0-127 span in both ranges lets any data value match.
    transform_set_input_data1_range(p, {0, 127});
    transform_set_input_data2_range(p, {0, 127});
    transform_set_prioritize_realtime(p, 1);
    transform_set_work_with_any_channel(p, 1);
    transform_set_output_channel_source(p, TRANSFORM_SOURCE_INCOMING_CHANNEL);
    transform_set_input_channel(p, 0);
    transform_set_channel_arg(p, 0);
}

uint8_t transform_get_input_type(const pipe_t *p) { return get(p, kInputType); }
void transform_set_input_type(pipe_t *p, int type) { set(p, kInputType, typeOrZero(type)); }
uint8_t transform_get_output_type(const pipe_t *p) { return get(p, kOutputType); }
void transform_set_output_type(pipe_t *p, int type) { set(p, kOutputType, typeOrZero(type)); }

uint8_t transform_get_output_data1_source(const pipe_t *p) { return get(p, kOutputData1Source); }
void transform_set_output_data1_source(pipe_t *p, int source) { set(p, kOutputData1Source, sourceOrZero(source)); }
uint8_t transform_get_output_data2_source(const pipe_t *p) { return get(p, kOutputData2Source); }
void transform_set_output_data2_source(pipe_t *p, int source) { set(p, kOutputData2Source, sourceOrZero(source)); }
uint8_t transform_get_output_channel_source(const pipe_t *p) { return get(p, kOutputChannelSource); }
void transform_set_output_channel_source(pipe_t *p, int source)
{
    set(p, kOutputChannelSource, sourceOrZero(source));
}

uint8_t transform_get_mode(const pipe_t *p) { return get(p, kMode); }
// Mode has no range check; only the low two bits are kept, so 5 stores 1.
void transform_set_mode(pipe_t *p, int mode) { set(p, kMode, unsigned(mode)); }
uint8_t transform_get_arg1(const pipe_t *p) { return get(p, kArg1); }
void transform_set_arg1(pipe_t *p, int arg) { set(p, kArg1, unsigned(arg)); }
uint8_t transform_get_arg2(const pipe_t *p) { return get(p, kArg2); }
void transform_set_arg2(pipe_t *p, int arg) { set(p, kArg2, unsigned(arg)); }
uint8_t transform_get_input_channel(const pipe_t *p) { return get(p, kInputChannel); }
void transform_set_input_channel(pipe_t *p, int channel) { set(p, kInputChannel, unsigned(channel)); }
uint8_t transform_get_channel_arg(const pipe_t *p) { return get(p, kChannelArg); }
void transform_set_channel_arg(pipe_t *p, int channel) { set(p, kChannelArg, unsigned(channel)); }

bool transform_get_prioritize_realtime(const pipe_t *p) { return get(p, kPrioritizeRealtime) != 0; }
void transform_set_prioritize_realtime(pipe_t *p, int on) { set(p, kPrioritizeRealtime, flag(on)); }
bool transform_get_work_with_any_channel(const pipe_t *p) { return get(p, kAnyChannel) != 0; }
void transform_set_work_with_any_channel(pipe_t *p, int on) { set(p, kAnyChannel, flag(on)); }
bool transform_get_input_data1_match_mode(const pipe_t *p) { return get(p, kData1MatchMode) != 0; }
void transform_set_input_data1_match_mode(pipe_t *p, int outside) { set(p, kData1MatchMode, flag(outside)); }
bool transform_get_input_data2_match_mode(const pipe_t *p) { return get(p, kData2MatchMode) != 0; }
void transform_set_input_data2_match_mode(pipe_t *p, int outside) { set(p, kData2MatchMode, flag(outside)); }

// Bounds come back as stored, not reordered, so low may exceed high.
transform_range_t transform_get_input_data1_range(const pipe_t *p) { return {get(p, kData1Low), get(p, kData1High)}; }

void transform_set_input_data1_range(pipe_t *p, transform_range_t range)
{
    set(p, kData1Low, range.low);
    set(p, kData1High, range.high);
}

transform_range_t transform_get_input_data2_range(const pipe_t *p) { return {get(p, kData2Low), get(p, kData2High)}; }

void transform_set_input_data2_range(pipe_t *p, transform_range_t range)
{
    set(p, kData2Low, range.low);
    set(p, kData2High, range.high);
}
