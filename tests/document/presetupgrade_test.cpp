/*
 * Checks upgradePipeRecord and upgradeMappingRecord, which take a stored record and the version it
 * was saved with and return what replaces it. Each test builds old records with small helpers, and
 * run passes every Case's record and version through upgradePipeRecord, then hands the original
 * and the result to that case's check. A result is a list of UpgradedPipe entries, each holding a
 * record and a parameterRemap of integer pairs. A record that needs no change comes back as one
 * entry equal to the input with an empty remap, which is what expectUnchanged asserts. Most cases
 * test the last version that needs a change and then the first version that does not.
 */
#include "document/presetupgrade.h"

#include "pipecore/floatbits.h"
#include "pipecore/records.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_presetupgrade_test {

namespace {

using Records = std::vector<UpgradedPipe>;
using Remap = std::vector<std::pair<int, int>>;

// Starts from pipe_init for the kind, then writes the given values over the leading bytes in
// order, so the first value lands in bytes[0]; i is not checked, so callers keep the list no
// longer than the bytes array.
pipe_t ofKind(uint8_t kind, std::initializer_list<uint8_t> bytes = {})
{
    pipe_t p;
    pipe_init(&p, kind);
    int i = 0;
    for (uint8_t byte : bytes)
        p.bytes[i++] = byte;
    return p;
}

// The mask comes from filter_type_init and the bypass and broken flags are set afterwards, so
// cases can check that an upgrade carries both flags into every record it produces.
pipe_t filterOf(uint32_t mask, bool bypass = false, bool broken = false)
{
    pipe_t p;
    filter_type_init(&p, mask);
    pipe_set_bypass(&p, bypass);
    pipe_set_broken(&p, broken);
    return p;
}

// Has the same shape as a Case check, so it can be used as one directly; the ASSERT ends the check
// before records[0] is read when the count is wrong.
void expectUnchanged(const pipe_t &old, const Records &records)
{
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].record, old);
    EXPECT_TRUE(records[0].parameterRemap.empty());
}

// One scenario: a label for failure traces, the version the record claims, the record, and a check
// that gets both the original and the result so it can compare fields against the input.
struct Case
{
    const char *name;
    int version;
    pipe_t old;
    std::function<void(const pipe_t &old, const Records &)> check;
};

// All cases share one test, so the SCOPED_TRACE name is the only thing that tells a failing case
// apart from the others.
void run(const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.check(c.old, upgradePipeRecord(c.old, c.version));
    }
}

// For every kind from 0 to 63, both 277 and 278 count as current: the filled bytes and the bypass
// flag must come back untouched.
TEST(PresetUpgrade, CurrentRecordsPassUnchanged)
{
    pipe_t record;
    for (uint8_t kind = 0; kind < 64; ++kind) {
        SCOPED_TRACE(int(kind));
        // The pattern is written over the initialised record, so any kind whose upgrade still
        // rewrote one of these bytes at these versions would fail here.
        record = ofKind(kind, {0xFF, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x0F});
        pipe_set_bypass(&record, 1);
        expectUnchanged(record, upgradePipeRecord(record, 278));
        expectUnchanged(record, upgradePipeRecord(record, 277));
    }
}

// Filters from before 260 split their mask. In mask 0x00018001, bits 15 and 16 become the Channel
// Filter's word0 and the low bits stay in the Filter. At 259 that gives word0 3. At 258 the
// channel bits first move down one, which leaves only bit 15, so word0 is 1.
TEST(PresetUpgrade, OldFiltersMoveAndSplitTheirMasks)
{
    run({
        {"258: the channel bits move down one, then split", 258, filterOf(0x00018001, true, true),
         [](const pipe_t &, const Records &r) {
             // The Channel Filter comes first and the Filter second. Both keep bypass, but the
             // broken flag is checked only on the first record.
             ASSERT_EQ(r.size(), 2u);
             EXPECT_EQ(pipe_get_type(&r[0].record), PIPE_TYPE_CHANNEL_FILTER);
             EXPECT_EQ(pipe_get_word0(&r[0].record), 1);
             EXPECT_TRUE(pipe_get_bypass(&r[0].record));
             EXPECT_TRUE(pipe_get_broken(&r[0].record));
             EXPECT_EQ(filter_type_get_mask(&r[1].record), 1u);
             EXPECT_TRUE(pipe_get_bypass(&r[1].record));
         }},
        {"259: split only", 259, filterOf(0x00018001),
         [](const pipe_t &, const Records &r) {
             ASSERT_EQ(r.size(), 2u);
             EXPECT_EQ(pipe_get_word0(&r[0].record), 3);
             EXPECT_EQ(filter_type_get_mask(&r[1].record), 1u);
         }},
        {"259: bits 6 and 7 widen", 259, filterOf(0x000180C1),
         [](const pipe_t &, const Records &r) {
             ASSERT_EQ(r.size(), 2u);
             // Together with the messages-only case, this shows old bit 6 widening to bits 7–11
             // (0xF80) and old bit 7 to bits 12–17 (0x3F000). With bit 0 kept, the result is
             // 0x3FF81.
             EXPECT_EQ(filter_type_get_mask(&r[1].record), 0x0003FF81u);
         }},
        {"259: channels only", 259, filterOf(0x00008000),
         [](const pipe_t &, const Records &r) {
             // With no message bits left, no empty Filter is emitted; only the Channel Filter
             // remains.
             ASSERT_EQ(r.size(), 1u);
             EXPECT_EQ(pipe_get_type(&r[0].record), PIPE_TYPE_CHANNEL_FILTER);
             EXPECT_EQ(pipe_get_word0(&r[0].record), 1);
         }},
        {"259: messages only", 259, filterOf(0x00000040),
         [](const pipe_t &, const Records &r) {
             // With no channel bits, the record stays a Filter and only the widening of bit 6
             // applies.
             ASSERT_EQ(r.size(), 1u);
             EXPECT_EQ(pipe_get_type(&r[0].record), PIPE_TYPE_FILTER);
             EXPECT_EQ(filter_type_get_mask(&r[0].record), 0x00000F80u);
         }},
        {"259: an empty mask stays one Filter", 259, filterOf(0), expectUnchanged},
        {"260: unchanged", 260, filterOf(0x00018001), expectUnchanged},
    });
}

TEST(PresetUpgrade, OldClocksMoveTheirPortsAndStartedFlagAndGetAMeasure)
{
    // Bytes 6 and 7 (0x05, 0x01) form the old word6. The started flag in byte 7 is what the 260
    // case expects to move into bit8_0.
    pipe_t clock = ofKind(PIPE_TYPE_CLOCK, {0, 0, 0, 0, 0x00, 0x0F, 0x05, 0x01});
    run({
        {"260", 260, clock,
         [](const pipe_t &, const Records &r) {
             ASSERT_EQ(r.size(), 1u);
             // Below 273, word6 keeps only the 5 and the flag reappears as bit8_0. Every pre-274
             // clock also gets a measure of 4 and a quarter-note beat.
             EXPECT_EQ(pipe_get_word6(&r[0].record), 5);
             EXPECT_TRUE(pipe_get_bit8_0(&r[0].record));
             EXPECT_EQ(pipe_get_word4(&r[0].record), 0x0F00);
             EXPECT_EQ(bpm_get_measure_duration(&r[0].record), 4);
             EXPECT_EQ(bpm_get_beat_duration(&r[0].record), BPM_BEAT_QUARTER);
         }},
        {"273: measure and beat only", 273, clock,
         [](const pipe_t &old, const Records &r) {
             ASSERT_EQ(r.size(), 1u);
             // At 273 the ports stay where they were and only the measure and beat are filled in.
             EXPECT_EQ(pipe_get_word6(&r[0].record), pipe_get_word6(&old));
             EXPECT_EQ(bpm_get_measure_duration(&r[0].record), 4);
             EXPECT_EQ(bpm_get_beat_duration(&r[0].record), BPM_BEAT_QUARTER);
         }},
        {"274: unchanged", 274, clock, expectUnchanged},
    });
}

TEST(PresetUpgrade, OldTransformsAreRebuilt)
{
    // Wraps ofKind so each case states its raw Transform bytes and bypass flag in one call.
    auto transform = [](std::initializer_list<uint8_t> bytes, bool bypass) {
        pipe_t p = ofKind(PIPE_TYPE_TRANSFORM, bytes);
        pipe_set_bypass(&p, bypass);
        return p;
    };
    run({
        {"261, note off: data swapped", 261, transform({1, 3, 1, 0x85}, true),
         [](const pipe_t &, const Records &r) {
             ASSERT_EQ(r.size(), 1u);
             const pipe_t &p = r[0].record;
             // A version-261 note-off Transform is rebuilt with swapped data sources, any channel,
             // and full 0..127 input ranges, and its parameters move by the four expected remap
             // pairs.
             EXPECT_EQ(transform_get_input_type(&p), 0);
             EXPECT_EQ(transform_get_output_type(&p), 4);
             EXPECT_EQ(transform_get_mode(&p), TRANSFORM_MODE_INSERT_AFTER);
             EXPECT_EQ(transform_get_arg1(&p), 5);
             EXPECT_EQ(transform_get_arg2(&p), 0);
             EXPECT_EQ(transform_get_output_data1_source(&p), TRANSFORM_SOURCE_DATA2);
             EXPECT_EQ(transform_get_output_data2_source(&p), TRANSFORM_SOURCE_DATA1);
             EXPECT_TRUE(transform_get_prioritize_realtime(&p));
             EXPECT_EQ(transform_get_input_channel(&p), 0);
             EXPECT_EQ(transform_get_channel_arg(&p), 0);
             EXPECT_EQ(transform_get_output_channel_source(&p), TRANSFORM_SOURCE_INCOMING_CHANNEL);
             EXPECT_TRUE(transform_get_work_with_any_channel(&p));
             EXPECT_EQ(transform_get_input_data1_range(&p), (transform_range_t{0, 127}));
             EXPECT_EQ(transform_get_input_data2_range(&p), (transform_range_t{0, 127}));
             EXPECT_TRUE(pipe_get_bypass(&p));
             EXPECT_EQ(r[0].parameterRemap, (Remap{{1, 2}, {2, 3}, {3, 6}, {4, 1}}));
         }},
        {"261, type 3 to output 2: data in order, then arg1 and data1", 261, transform({3, 2, 0, 0}, false),
         [](const pipe_t &, const Records &r) {
             const pipe_t &p = r[0].record;
             // Input type 3 becomes 4, and output 2 becomes 3 in replace mode, with arg1 feeding
             // data1 and the old data1 feeding data2.
             EXPECT_EQ(transform_get_input_type(&p), 4);
             EXPECT_EQ(transform_get_output_type(&p), 3);
             EXPECT_EQ(transform_get_mode(&p), TRANSFORM_MODE_REPLACE);
             EXPECT_EQ(transform_get_output_data1_source(&p), TRANSFORM_SOURCE_ARG1);
             EXPECT_EQ(transform_get_output_data2_source(&p), TRANSFORM_SOURCE_DATA1);
         }},
        {"261, input above 7: sources of a fresh Transform", 261, transform({9, 0, 0, 0}, false),
         [](const pipe_t &, const Records &r) {
             // For inputs above 7 the upgrade has no special case, so the sources are compared
             // against those of a freshly initialised Transform instead of fixed values.
             pipe_t fresh;
             transform_init(&fresh);
             const pipe_t &p = r[0].record;
             EXPECT_EQ(transform_get_output_data1_source(&p), transform_get_output_data1_source(&fresh));
             EXPECT_EQ(transform_get_output_data2_source(&p), transform_get_output_data2_source(&fresh));
         }},
        {"263", 263, transform({2, 8, 2, 0x81, 0x82, 0x1B}, true),
         [](const pipe_t &, const Records &r) {
             ASSERT_EQ(r.size(), 1u);
             const pipe_t &p = r[0].record;
             // At 263, input 2 becomes 3 and output 8 becomes 10. arg1 and arg2 keep the low seven
             // bits of 0x81 and 0x82, giving 1 and 2, and no parameter remap is produced.
             EXPECT_EQ(transform_get_input_type(&p), 3);
             EXPECT_EQ(transform_get_output_type(&p), 10);
             EXPECT_EQ(transform_get_mode(&p), 2);
             EXPECT_EQ(transform_get_arg1(&p), 1);
             EXPECT_EQ(transform_get_arg2(&p), 2);
             EXPECT_TRUE(transform_get_prioritize_realtime(&p));
             EXPECT_EQ(transform_get_output_data1_source(&p), 1); // bits 1-2 = 1 -> 1
             EXPECT_EQ(transform_get_output_data2_source(&p), 4); // bits 3-4 = 3 -> 4
             EXPECT_TRUE(pipe_get_bypass(&p));
             EXPECT_TRUE(r[0].parameterRemap.empty());
         }},
        {"272", 272,
         // w = inputType 3, outputType 4, mode 1, sources 2 and 3 (-> 3 and 4)
         transform({uint8_t((3 << 11 | 4 << 6 | 1 << 4 | 2 << 2 | 3) & 0xFF),
                    uint8_t((3 << 11 | 4 << 6 | 1 << 4 | 2 << 2 | 3) >> 8), 0x85, 0x86, 0x5A, 0x8A, 0x94, 0x0B,
                    0x7C},
                   false),
         [](const pipe_t &, const Records &r) {
             // The first two bytes hold w = 0x191B, low byte first. The bytes that follow give
             // arg1 5 and arg2 6 from 0x85 and 0x86 by dropping the top bit. 0x5A splits into
             // channel arg 0xA and input channel 5.
             const pipe_t &p = r[0].record;
             EXPECT_EQ(transform_get_input_type(&p), 3);
             EXPECT_EQ(transform_get_output_type(&p), 4);
             EXPECT_EQ(transform_get_mode(&p), 1);
             EXPECT_EQ(transform_get_output_data1_source(&p), 3);
             EXPECT_EQ(transform_get_output_data2_source(&p), 4);
             EXPECT_EQ(transform_get_arg1(&p), 5);
             EXPECT_EQ(transform_get_arg2(&p), 6);
             EXPECT_TRUE(transform_get_prioritize_realtime(&p));
             EXPECT_EQ(transform_get_channel_arg(&p), 0xA);
             EXPECT_EQ(transform_get_input_channel(&p), 0x5);
             EXPECT_EQ(transform_get_output_channel_source(&p), TRANSFORM_SOURCE_INCOMING_CHANNEL);
             EXPECT_TRUE(transform_get_work_with_any_channel(&p));
             // 0x8A and 0x94, with their top bits dropped, give data1 the range 0x0A..0x14 and set
             // its match mode. 0x0B and 0x7C have no top bit, so data2's match mode stays clear.
             EXPECT_EQ(transform_get_input_data1_range(&p), (transform_range_t{0x0A, 0x14}));
             EXPECT_TRUE(transform_get_input_data1_match_mode(&p));
             EXPECT_EQ(transform_get_input_data2_range(&p), (transform_range_t{0x0B, 0x7C}));
             EXPECT_FALSE(transform_get_input_data2_match_mode(&p));
         }},
        {"273: unchanged", 273, transform({1, 2, 3, 4, 5, 6, 7, 8}, false), expectUnchanged},
    });
}

TEST(PresetUpgrade, LfosLoseTheirOneShotAndSyncedModifiersDoubleTheirRate)
{
    pipe_t source;
    lfo_init(&source);
    lfo_set_one_shot(&source, 1);
    // Each copy changes one thing from the record before it, so every case below isolates one
    // condition: the source kind, the modifier kind, the sync flag, or the kind combined with
    // sync.
    pipe_t synced = source;
    pipe_set_type(&synced, PIPE_TYPE_LFO_MODIFIER);
    lfo_set_sync_to_bpm(&synced, 1);
    lfo_set_rate(&synced, 96);
    pipe_t free = synced;
    lfo_set_sync_to_bpm(&free, 0);
    pipe_t syncedSource = synced;
    pipe_set_type(&syncedSource, PIPE_TYPE_LFO_SOURCE);
    run({
        {"263 source", 263, source,
         [](const pipe_t &, const Records &r) { EXPECT_FALSE(pipe_get_bit8_2(&r[0].record)); }},
        {"264 source", 264, source, expectUnchanged},
        {"263 synced modifier", 263, synced,
         [](const pipe_t &, const Records &r) {
             // Before 264 the one-shot bit (bit8_2) is cleared. A BPM-synced modifier also has its
             // rate of 96 doubled to 192, and that holds up to 274.
             EXPECT_FALSE(pipe_get_bit8_2(&r[0].record));
             EXPECT_EQ(lfo_get_rate(&r[0].record), 192);
         }},
        {"274 synced modifier", 274, synced,
         [](const pipe_t &, const Records &r) { EXPECT_EQ(lfo_get_rate(&r[0].record), 192); }},
        {"275 synced modifier", 275, synced, expectUnchanged},
        {"274 free modifier", 274, free, expectUnchanged},
        {"274 synced source", 274, syncedSource, expectUnchanged},
    });
    // upgradeSyncedLfoRate is not a plain doubling: 64 and 72 both give 144, and 5 and 128 come
    // back unchanged, so each pair pins one branch of the mapping.
    struct RateCase { uint16_t old, now; };
    for (const RateCase &c : {RateCase{2, 4}, {9, 18}, {64, 144}, {72, 144}, {1536, 3072}, {5, 5}, {128, 128}})
        EXPECT_EQ(upgradeSyncedLfoRate(c.old), c.now) << c.old;
}

TEST(PresetUpgrade, OldLimitersEqualizersMicroScalesAndDispatchersGetTheirNewFields)
{
    pipe_t limiter;
    limiter_init(&limiter);
    // Byte 4 is set to a non-default value so the check shows that 262 resets it to 0x80 rather
    // than leaving it.
    limiter.bytes[4] = 0x15;
    pipe_t rescale;
    rescale_init(&rescale);
    rescale.bytes[4] = 0x33;
    pipe_t equalizer;
    equalizer_init(&equalizer);
    equalizer_set_kind(&equalizer, 3);
    // Bytes 4–7 are filled with 9s so the check can see that the dword is overwritten. 0x85 in
    // byte 8 lets the check confirm that bit 7 survives.
    pipe_t micro = ofKind(PIPE_TYPE_MICRO_SCALE, {0xFF, 0xFF, 1, 1, 9, 9, 9, 9, 0x85});
    pipe_t dispatcher = ofKind(PIPE_TYPE_DISPATCHER, {0xFF, 0xFF, 0, 0x0B, 9, 9});
    run({
        {"262 limiter", 262, limiter,
         [](const pipe_t &, const Records &r) { EXPECT_EQ(r[0].record.bytes[4], 0x80); }},
        {"262 rescale", 262, rescale,
         [](const pipe_t &, const Records &r) { EXPECT_EQ(r[0].record.bytes[4], 0x80); }},
        {"263 limiter", 263, limiter, expectUnchanged},
        {"262 equalizer", 262, equalizer,
         [](const pipe_t &, const Records &r) { EXPECT_EQ(equalizer_get_kind(&r[0].record), 0); }},
        {"263 equalizer", 263, equalizer, expectUnchanged},
        {"262 micro scale", 262, micro,
         [](const pipe_t &, const Records &r) {
             EXPECT_EQ(micro_scale_get_base_note(&r[0].record), 60);
             EXPECT_TRUE(pipe_get_bit8_7(&r[0].record)) << "bit 7 kept";
             // The dword is compared through float_to_bits, so the expected value is the exact bit
             // pattern of that float and not a rounded number.
             EXPECT_EQ(pipe_get_dword4(&r[0].record), float_to_bits(261.62558f));
         }},
        {"263 micro scale", 263, micro, expectUnchanged},
        {"264 dispatcher", 264, dispatcher,
         [](const pipe_t &, const Records &r) {
             // A 264 Dispatcher gets algorithm 0, surplus channel -1, the top five bits of byte 3
             // set, and word4 156, while word0 keeps 0xFFFF.
             EXPECT_EQ(dispatcher_get_algorithm(&r[0].record), 0);
             EXPECT_EQ(dispatcher_get_surplus_ch(&r[0].record), -1);
             EXPECT_EQ(r[0].record.bytes[3] & 0xF8, 0xF8);
             EXPECT_EQ(pipe_get_word4(&r[0].record), 156);
             EXPECT_EQ(pipe_get_word0(&r[0].record), 0xFFFF);
         }},
        {"265 dispatcher", 265, dispatcher, expectUnchanged},
    });
}

TEST(PresetUpgrade, OldScaleRemapsAreRebuiltAndStepsPerOctaveBecome12)
{
    // The first six bytes hold twelve nibbles, F down to 4, read high nibble first. Byte 7 (0x0B)
    // becomes the base.
    pipe_t remap = ofKind(PIPE_TYPE_SCALE_REMAP, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0, 0x0B});
    pipe_set_bypass(&remap, 1);
    pipe_t harmonizer;
    harmonizer_init(&harmonizer, nullptr, 0);
    // Steps per octave is set to a value other than 12 for each of these kinds, so the 276 upgrade
    // is seen forcing it to 12.
    pipe_set_nibble9_minus1(&harmonizer, 7);
    pipe_t arp;
    arpeggiator_init(&arp);
    arpeggiator_set_steps_per_octave(&arp, 5);
    pipe_t randomizer;
    randomizer_init(&randomizer);
    randomizer_set_steps_per_octave(&randomizer, 3);
    run({
        {"276 scale remap", 276, remap,
         [](const pipe_t &, const Records &r) {
             ASSERT_EQ(r.size(), 1u);
             uint8_t degrees[NOTE_LOOKUP_ENTRIES];
             // The twelve nibbles become the first twelve degrees and the last four entries are
             // zero. The rebuilt record loses its bypass, and parameters 13 and 15 move to 17 and
             // 18.
             note_lookup_get_degrees(&r[0].record, degrees);
             const uint8_t expected[NOTE_LOOKUP_ENTRIES] = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 0, 0, 0, 0};
             for (int i = 0; i < NOTE_LOOKUP_ENTRIES; ++i)
                 EXPECT_EQ(degrees[i], expected[i]) << i;
             EXPECT_EQ(note_lookup_get_base(&r[0].record), 11);
             EXPECT_FALSE(pipe_get_bit8_7(&r[0].record));
             EXPECT_EQ(note_lookup_get_type(&r[0].record), NOTE_LOOKUP_SCALE_REMAP);
             EXPECT_FALSE(pipe_get_bypass(&r[0].record));
             EXPECT_EQ(r[0].parameterRemap, (Remap{{13, 17}, {15, 18}}));
         }},
        {"277 scale remap", 277, remap, expectUnchanged},
        {"276 harmonizer", 276, harmonizer,
         [](const pipe_t &, const Records &r) { EXPECT_EQ(pipe_get_nibble9_plus1(&r[0].record), 12); }},
        {"276 arpeggiator", 276, arp,
         [](const pipe_t &, const Records &r) { EXPECT_EQ(arpeggiator_get_steps_per_octave(&r[0].record), 12); }},
        {"276 randomizer", 276, randomizer,
         [](const pipe_t &, const Records &r) { EXPECT_EQ(randomizer_get_steps_per_octave(&r[0].record), 12); }},
        {"277 arpeggiator", 277, arp, expectUnchanged},
    });
}

TEST(PresetUpgrade, MappingRecordsBefore276GetTheirNewByte4)
{
    // Starts from an all-zero mapping and then writes the test bytes, so every byte that is
    // compared is one set here.
    mapping_t old = mapping_from_words(0x00000000, 0);
    const uint8_t bytes[8] = {0x35, 0x07, 0x8A, 0xFF, 0xFF, 0x04, 0x03, 0x80};
    std::copy(bytes, bytes + 8, old.bytes);
    const mapping_t upgraded = upgradeMappingRecord(old, 275);
    // Bytes 2, 3 and 7 lose their top bit. Byte 4 changes from 0xFF to 0x20 | 0x02, and the rest
    // are kept.
    const uint8_t expected[8] = {0x35, 0x07, 0x0A, 0x7F, 0x20 | 0x02, 0x04, 0x03, 0x00};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(upgraded.bytes[i], expected[i]) << i;

    // With neither high bit of byte 4 set (0x3F), nothing survives. At 276 the record is returned
    // unchanged.
    old.bytes[4] = 0x3F; // neither of the old flags: every other bit goes
    EXPECT_EQ(upgradeMappingRecord(old, 256).bytes[4], 0);
    EXPECT_EQ(upgradeMappingRecord(old, 276), old);
}

} // namespace

} // namespace file_presetupgrade_test
