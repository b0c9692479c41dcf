/*
 * Turns one pipe or mapping record read from an old preset stream into today's layout, by the
 * stream's version number. upgradePipeRecord works on a copy, switches on the record's type byte
 * and applies every rule whose version bound the stream falls under, oldest first, so a very old
 * stream passes through several rules in turn. Transform and Scale Remap records are rebuilt from
 * freshly initialised records that read the untouched original, and may carry a parameter remap
 * for the mappings that targeted them. The result always holds at least one record.
 */
#include "document/presetupgrade.h"

#include "pipecore/floatbits.h"
#include "pipecore/records.h"

#include <initializer_list>

namespace {

// Message types of old Transform records, by the layout's era; any old value not listed maps to 0.
uint8_t mapValue(std::initializer_list<std::pair<int, int>> table, int old)
{
    // A linear search of a short pair list where the first match wins: transformTypeUpTo261(5)
    // finds {5, 8} and returns 8.
    for (const auto &[from, to] : table) {
        if (from == old)
            return uint8_t(to);
    }
    // Unlisted values, including 0 and stray bytes from a damaged stream, come out as 0.
    return 0;
}

// Old type 1 is not listed and becomes 0; rebuildTransformUpTo261 still reads it to choose the
// data sources.
uint8_t transformTypeUpTo261(int old)
{
    return mapValue({{2, 3}, {3, 4}, {4, 6}, {5, 8}, {6, 9}, {7, 10}}, old);
}

uint8_t transformTypeUpTo263(int old)
{
    return mapValue({{1, 1}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 8}, {7, 9}, {8, 10}}, old);
}

uint8_t transformModeUpTo263(int old)
{
    return mapValue({{1, 1}, {2, 2}}, old);
}

// Old source 2 becomes 3 and 3 becomes 4; old 0 falls through to 0.
uint8_t transformSourceUpTo272(int old)
{
    return mapValue({{1, 1}, {2, 3}, {3, 4}}, old);
}

// A fresh record of the kind that keeps the old record's bypass and broken bits.
pipe_t freshWithFlags(void (*init)(pipe_t *), const pipe_t &old)
{
    pipe_t fresh;
    // The kind's init fills the fresh record; only the bypass and broken bits are then taken from
    // the old one.
    init(&fresh);
    pipe_set_bypass(&fresh, pipe_get_bypass(&old));
    pipe_set_broken(&fresh, pipe_get_broken(&old));
    return fresh;
}

// Old Filter message masks (versions up to 259) also held the channel mask in bits 15-30; those
// become a Channel Filter in front of the Filter.
void splitOldFilter(pipe_t &record, std::vector<UpgradedPipe> &emitted)
{
    uint32_t m = filter_type_get_mask(&record);
    // Bits 15-30 hold the 16 channel bits: m = 0x00018003 gives channels 0x0003 and leaves 0x3 for
    // the Filter.
    const uint16_t channels = uint16_t((m >> 15) & 0xFFFF);
    if (channels != 0) {
        UpgradedPipe channelFilter;
        filter_channel_init(&channelFilter.record, channels);
        pipe_set_bypass(&channelFilter.record, pipe_get_bypass(&record));
        pipe_set_broken(&channelFilter.record, pipe_get_broken(&record));
        // Pushed first, so the Channel Filter comes before the Filter in chain order.
        emitted.push_back(channelFilter);
        m &= ~(uint32_t(0xFFFF) << 15);
    }
    // A mask with only channel bits yields only the Channel Filter; with no bits at all nothing is
    // emitted, and upgradePipeRecord falls back to the record itself.
    if (m != 0) {
        // Bits 6 and 7 are cleared, and each is widened into a run of bits: bit 6 sets 0xF80 (bits
        // 7-11) and bit 7 sets 0x3F000 (bits 12-17). So m = 0x41 becomes 0x01 | 0xF80 = 0xF81.
        uint32_t upgraded = m & ~uint32_t(0xC0);
        if (m & 0x40)
            upgraded |= 0xF80;
        if (m & 0x80)
            upgraded |= 0x3F000;
        filter_type_set_mask(&record, upgraded);
        emitted.push_back({record, {}});
    }
}

// The old bytes 0-3 give the input type, output type, an insert flag and arg1. Every field the old
// layout lacked gets a fixed value: realtime priority on, any channel, the incoming channel, and
// full 0-127 data ranges.
void rebuildTransformUpTo261(const pipe_t &old, std::vector<UpgradedPipe> &emitted)
{
    const uint8_t *b = old.bytes;
    pipe_t p = freshWithFlags(transform_init, old);
    transform_set_input_type(&p, transformTypeUpTo261(b[0]));
    transform_set_output_type(&p, transformTypeUpTo261(b[1]));
    // Any nonzero old byte 2 means insert-after.
    transform_set_mode(&p, b[2] != 0 ? TRANSFORM_MODE_INSERT_AFTER : TRANSFORM_MODE_REPLACE);
    transform_set_arg1(&p, b[3] & 0x7F);
    transform_set_arg2(&p, 0);
    // Old input types 1 and 2 swap the two data bytes on output, and types 3-7 pass them straight.
    // Any other value leaves the sources transform_init set.
    if (b[0] == 1 || b[0] == 2) {
        transform_set_output_data1_source(&p, TRANSFORM_SOURCE_DATA2);
        transform_set_output_data2_source(&p, TRANSFORM_SOURCE_DATA1);
    } else if (b[0] <= 7) {
        transform_set_output_data1_source(&p, TRANSFORM_SOURCE_DATA1);
        transform_set_output_data2_source(&p, TRANSFORM_SOURCE_DATA2);
    }
    // An old output type 2 overrides the choice above: data1 comes from arg1 and data2 from the
    // incoming data1.
    if (b[1] == 2) {
        transform_set_output_data1_source(&p, TRANSFORM_SOURCE_ARG1);
        transform_set_output_data2_source(&p, TRANSFORM_SOURCE_DATA1);
    }
    transform_set_prioritize_realtime(&p, 1);
    transform_set_input_channel(&p, 0);
    transform_set_channel_arg(&p, 0);
    transform_set_output_channel_source(&p, TRANSFORM_SOURCE_INCOMING_CHANNEL);
    transform_set_work_with_any_channel(&p, 1);
    transform_set_input_data1_range(&p, {0, 127});
    transform_set_input_data2_range(&p, {0, 127});
    // Mappings of the old parameters 1, 2, 3 and 4 move to 2, 3, 6 and 1.
    emitted.push_back({p, {{1, 2}, {2, 3}, {3, 6}, {4, 1}}});
}

// Byte 5 packs the realtime priority in bit 0 and the two output sources in bits 1-2 and 3-4. For
// b[5] = 0x0B that gives priority 1, and old source 1 for both outputs, which maps to 1. The
// channel fields keep their init values, and no remap is returned.
pipe_t rebuildTransformUpTo263(const pipe_t &old)
{
    const uint8_t *b = old.bytes;
    pipe_t p = freshWithFlags(transform_init, old);
    transform_set_input_type(&p, transformTypeUpTo263(b[0]));
    transform_set_output_type(&p, transformTypeUpTo263(b[1]));
    transform_set_mode(&p, transformModeUpTo263(b[2]));
    transform_set_arg1(&p, b[3] & 0x7F);
    transform_set_arg2(&p, b[4] & 0x7F);
    transform_set_prioritize_realtime(&p, b[5] & 0x01);
    transform_set_output_data1_source(&p, transformSourceUpTo272((b[5] >> 1) & 0x03));
    transform_set_output_data2_source(&p, transformSourceUpTo272((b[5] >> 3) & 0x03));
    return p;
}

pipe_t rebuildTransformUpTo272(const pipe_t &old)
{
    const uint8_t *b = old.bytes;
    // The 16-bit word packs the input type (bits 11-15), output type (6-10), mode (4-5) and the
    // two output sources (2-3 and 0-1). The top bits of bytes 2, 3, 6 and 7 carry flags that are
    // read apart from the 7-bit values.
    const uint16_t w = pipe_read_u16(&old, 0);
    pipe_t p = freshWithFlags(transform_init, old);
    transform_set_input_type(&p, (w >> 11) & 0x1F);
    transform_set_output_type(&p, (w >> 6) & 0x1F);
    transform_set_mode(&p, (w >> 4) & 0x03);
    transform_set_output_data1_source(&p, transformSourceUpTo272((w >> 2) & 0x03));
    transform_set_output_data2_source(&p, transformSourceUpTo272(w & 0x03));
    transform_set_arg1(&p, b[2] & 0x7F);
    transform_set_arg2(&p, b[3] & 0x7F);
    transform_set_prioritize_realtime(&p, (b[5] >> 7) & 1);
    transform_set_channel_arg(&p, b[4] & 0x0F);
    transform_set_input_channel(&p, (b[4] >> 4) & 0x0F);
    // A set bit 7 of byte 2 keeps the incoming channel; a clear one takes the channel argument.
    transform_set_output_channel_source(&p, (b[2] & 0x80) ? TRANSFORM_SOURCE_INCOMING_CHANNEL
                                                          : TRANSFORM_SOURCE_CHANNEL_ARG);
    transform_set_work_with_any_channel(&p, (b[3] >> 7) & 1);
    // The range ends keep 7 bits each. The top bit of byte 6 is the data1 match mode and the top
    // bit of byte 7 the data2 match mode.
    transform_set_input_data1_range(&p, {uint8_t(b[5] & 0x7F), uint8_t(b[6] & 0x7F)});
    transform_set_input_data1_match_mode(&p, (b[6] >> 7) & 1);
    transform_set_input_data2_range(&p, {uint8_t(b[7] & 0x7F), uint8_t(b[8] & 0x7F)});
    transform_set_input_data2_match_mode(&p, (b[7] >> 7) & 1);
    return p;
}

// Old Scale Remap records held twelve degree nibbles in bytes 0-5 and the base in byte 7.
void rebuildScaleRemap(const pipe_t &old, std::vector<UpgradedPipe> &emitted)
{
    uint8_t degrees[NOTE_LOOKUP_ENTRIES] = {};
    // Each of bytes 0-5 holds two degrees, high nibble first: a byte of 0x3A gives one degree of 3
    // and the next of 10. The array is zero-initialised, so entries not filled here stay 0.
    for (int i = 0; i < 12; ++i) {
        const uint8_t byte = old.bytes[i / 2];
        degrees[i] = (i % 2 == 0) ? uint8_t(byte >> 4) : uint8_t(byte & 0x0F);
    }
    UpgradedPipe upgraded;
    pipe_t &p = upgraded.record;
    // A fresh record: only the degrees, the base nibble and one top bit come from the old record.
    scale_remap_init(&p, 0);
    note_lookup_set_degrees(&p, degrees);
    // The base goes into the low nibble of byte 8, reduced modulo 12, so an old nibble of 14 gives
    // 2. The high nibble keeps what init set.
    p.bytes[8] = uint8_t((p.bytes[8] & 0xF0) | ((old.bytes[7] & 0x0F) % 12));
    pipe_set_bit8_7(&p, (old.bytes[7] >> 7) & 1);
    // Mappings of the old parameters 13 and 15 move to 17 and 18.
    upgraded.parameterRemap = {{13, 17}, {15, 18}};
    emitted.push_back(upgraded);
}

} // namespace

uint16_t upgradeSyncedLfoRate(uint16_t rate)
{
    // Tempo-synced rates doubled their resolution; 64 has no double in the new table and went to 144.
    static constexpr std::pair<uint16_t, uint16_t> kRates[] = {
        {2, 4},     {3, 6},     {4, 8},     {6, 12},    {8, 16},    {9, 18},     {12, 24},    {16, 32},
        {18, 36},   {24, 48},   {32, 64},   {36, 72},   {48, 96},   {64, 144},   {72, 144},   {96, 192},
        {144, 288}, {192, 384}, {288, 576}, {384, 768}, {768, 1536}, {1536, 3072},
    };
    // Only an exact match converts: rate 6 becomes 12, while a rate of 5 comes back unchanged.
    for (const auto &[from, to] : kRates) {
        if (from == rate)
            return to;
    }
    return rate;
}

std::vector<UpgradedPipe> upgradePipeRecord(const pipe_t &original, int version)
{
    // The copy takes the patches; the rebuild helpers read `original`, so a patch above them
    // cannot leak in.
    pipe_t record = original;
    std::vector<UpgradedPipe> emitted;
    const uint8_t kind = pipe_get_type(&record);

    switch (kind) {
    case PIPE_TYPE_FILTER:
        // Streams up to 258 move bits 16-31 down into bits 15-30 and keep bits 0-7; bits 8-15 are
        // dropped. Example: 0x00010005 becomes 0x00008005.
        if (version <= 258) {
            const uint32_t m = filter_type_get_mask(&record);
            filter_type_set_mask(&record, ((m >> 1) & 0x7FFF8000u) | (m & 0xFFu));
        }
        // Runs after the shift, so a 258 stream is first brought to the 259 layout and then split.
        if (version <= 259)
            splitOldFilter(record, emitted);
        break;
    case PIPE_TYPE_CLOCK:
        if (version <= 260) {
            // Both bytes are read before the writes below, which may overwrite them.
            const uint8_t tempoByte = record.bytes[6];
            const bool started = record.bytes[7] != 0;
            pipe_set_word6(&record, tempoByte);
            pipe_set_bit8_0(&record, started);
        }
        if (version <= 273) {
            bpm_set_measure_duration(&record, 4);
            bpm_set_beat_duration(&record, BPM_BEAT_QUARTER);
        }
        break;
    case PIPE_TYPE_TRANSFORM:
        // Only one rebuild applies, and streams after 272 keep the record as is. The 261 rebuild
        // emits its own record with a remap; the others replace the copy.
        if (version <= 261)
            rebuildTransformUpTo261(original, emitted);
        else if (version <= 263)
            record = rebuildTransformUpTo263(original);
        else if (version <= 272)
            record = rebuildTransformUpTo272(original);
        break;
    case PIPE_TYPE_LFO_SOURCE:
    case PIPE_TYPE_LFO_MODIFIER:
        if (version <= 263)
            lfo_set_one_shot(&record, 0);
        // Only tempo-synced LFO modifiers get their rate rescaled. Sources only have one-shot
        // cleared.
        if (kind == PIPE_TYPE_LFO_MODIFIER && version <= 274 && lfo_get_sync_to_bpm(&record))
            lfo_set_rate(&record, upgradeSyncedLfoRate(lfo_get_rate(&record)));
        break;
    case PIPE_TYPE_RESCALE:
    case PIPE_TYPE_LIMITER:
        if (version <= 262)
            pipe_set_byte4(&record, 0x80); // any id
        break;
    case PIPE_TYPE_EQUALIZER:
        if (version <= 262)
            equalizer_set_kind(&record, EQUALIZER_KIND_VELOCITY_BY_NOTE);
        break;
    case PIPE_TYPE_MICRO_SCALE:
        if (version <= 262) {
            micro_scale_set_base_note(&record, MICRO_SCALE_DEFAULT_BASE_NOTE);
            pipe_set_dword4(&record, float_to_bits(MICRO_SCALE_DEFAULT_BASE_FREQUENCY));
        }
        break;
    case PIPE_TYPE_DISPATCHER:
        if (version <= 264) {
            dispatcher_set_algorithm(&record, DISPATCHER_ROUND_ROBIN);
            dispatcher_set_surplus_ch(&record, DISPATCHER_DEFAULT_SURPLUS_CH);
            pipe_set_word4(&record, DISPATCHER_DEFAULT_GRACE_PERIOD);
        }
        break;
    case PIPE_TYPE_SCALE_REMAP:
        // The rebuilt record goes into `emitted`, so the patched copy is not used.
        if (version <= 276)
            rebuildScaleRemap(original, emitted);
        break;
    case PIPE_TYPE_HARMONIZER:
        if (version <= 276)
            harmonizer_set_steps_per_octave(&record, 12);
        break;
    case PIPE_TYPE_ARPEGGIATOR:
        if (version <= 276)
            arpeggiator_set_steps_per_octave(&record, 12);
        break;
    case PIPE_TYPE_RANDOMIZER:
        if (version <= 276)
            randomizer_set_steps_per_octave(&record, 12);
        break;
    default:
        break;
    }

    // Kinds that emitted nothing return the copy, changed or not.
    if (emitted.empty())
        emitted.push_back({record, {}});
    return emitted;
}

mapping_t upgradeMappingRecord(const mapping_t &record, int version)
{
    // Streams after 275 already hold today's mapping layout.
    if (version > 275)
        return record;
    mapping_t upgraded = record;
    // Bytes 2, 3 and 7 lose their top bit.
    upgraded.bytes[2] = record.bytes[2] & 0x7F;
    upgraded.bytes[3] = record.bytes[3] & 0x7F;
    // Byte 4 is rebuilt from zero: old bit 7 becomes the toggle mode shifted into bit 5 and up,
    // and old bit 6 the note on/off trigger. Every other old bit of byte 4 is dropped, so an old
    // 0xC0 gives both flags.
    uint8_t byte4 = 0;
    if (record.bytes[4] & 0x80)
        byte4 |= uint8_t(MAPPING_MODE_TOGGLE << 5);
    if (record.bytes[4] & 0x40)
        byte4 |= MAPPING_TRIGGER_NOTE_ON_OFF;
    upgraded.bytes[4] = byte4;
    upgraded.bytes[7] = record.bytes[7] & 0x7F;
    return upgraded;
}
