// Every kind initialiser against the 12-byte image its defaults give, written out byte by byte from the
// record layouts (never computed with the code under test). Initialisers start from a dirty record, so
// one that forgets to clear a byte shows up.

#include "pipecore/records.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_initialisers_test {

namespace {

using Image = std::array<uint8_t, 12>;

TEST(Initialisers, WriteTheDefaultImages)
{
    const int8_t intervals[] = {4, 7, -5};
    const uint8_t majorRemap[12] = {0, 0, 2, 2, 4, 5, 5, 7, 7, 9, 9, 11};
    struct Case
    {
        const char *name;
        std::function<void(pipe_t *)> init;
        Image image;
    };
    const Case cases[] = {
        {"input on USB A", [](pipe_t *p) { input_init(p, 4); },
         {0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00}},
        {"input port masked to 4 bits", [](pipe_t *p) { input_init(p, 0x1B); },
         {0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00}},
        {"output on virtual C", [](pipe_t *p) { output_init(p, 10); },
         {0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x00}},
        {"transpose -12", [](pipe_t *p) { transpose_init(p, -12); },
         {0xF4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x05, 0x00}},
        // 256 = unchanged, little-endian
        {"velocity amp 1.0", [](pipe_t *p) { velocity_amp_init(p, 256); },
         {0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x06, 0x00}},
        {"sustain", [](pipe_t *p) { sustain_init(p); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x00}},
        // CC 1/33, range code 805355136 = 0x3000BE80 (0..127 7-bit MSB), modifier bit 8.4
        {"cc generator", [](pipe_t *p) { cc_init(p, 0); },
         {0x01, 0, 0, 33, 0x80, 0xBE, 0x00, 0x30, 0x00, 0, 0x23, 0x00}},
        {"cc modifier", [](pipe_t *p) { cc_init(p, 1); },
         {0x01, 0, 0, 33, 0x80, 0xBE, 0x00, 0x30, 0x10, 0, 0x23, 0x00}},
        // value CCs 3 and 35 enabled (bit 7), range code 805257216 = 0x2FFF4000 (0..16383 14-bit)
        {"rpn generator", [](pipe_t *p) { cc_nrpn_init(p, 0, 0); },
         {0, 0x83, 0xA3, 0, 0x00, 0x40, 0xFF, 0x2F, 0x00, 0, 0x24, 0x00}},
        {"nrpn modifier", [](pipe_t *p) { cc_nrpn_init(p, 1, 1); },
         {0, 0x83, 0xA3, 0, 0x00, 0x40, 0xFF, 0x2F, 0x10, 0, 0x25, 0x00}},
        // tempo word 3840 = 0x0F00 at 4-5; started = byte 8 bit 0; byte 9 = (4 - 1) << 3 | 2
        {"clock generator", [](pipe_t *p) { bpm_init(p, 0); },
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x01, 0x1A, 0x0D, 0x00}},
        {"clock modifier", [](pipe_t *p) { bpm_init(p, 1); },
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x03, 0x1A, 0x0D, 0x00}},
        // byte 0 = output on | CC 3; word 4 = started | 1024; depth 64, duty 40;
        // byte 8 = bits 3, 4; byte 9 = sine << 4 | resolution 1 << 2
        {"cc lfo", lfo_init,
         {0x83, 0x00, 0x00, 0x00, 0x00, 0x84, 0x40, 0x28, 0x18, 0x24, 0x0E, 0x00}},
        // division 12, accent 128, word 6 = quantize | 12
        {"note repeater", note_repeater_init,
         {0x0C, 0x00, 0x00, 0x00, 0x80, 0x00, 0x0C, 0x80, 0x00, 0x00, 0x1D, 0x00}},
        // plus steps per octave 12 - 1, both retrigger flags, repetitions 1 - 1, range 0
        {"arpeggiator", arpeggiator_init,
         {0x0C, 0x00, 0x00, 0x00, 0x80, 0x0B, 0x0C, 0x80, 0xC0, 0x00, 0x1E, 0x00}},
        // length 24; byte 3 = trigger Note On (inverted bit 1) | sync; gate 128; decay 60000 = 0xEA60
        {"note length", note_length_init,
         {0x18, 0x00, 0x00, 0x03, 0x80, 0x00, 0x60, 0xEA, 0x00, 0x00, 0x20, 0x00}},
        // slots 0-3 packed 7 bits each into the dword at 4: 1 << 7 | 2 << 14 | 3 << 21 = 0x00608080
        {"cc table generator", [](pipe_t *p) { cc_bank_init(p, 0); },
         {0x04, 0x00, 0x00, 0x05, 0x80, 0x80, 0x60, 0x00, 0x06, 0x07, 0x22, 0x00}},
        {"cc table modifier", [](pipe_t *p) { cc_bank_init(p, 1); },
         {0x04, 0x00, 0x00, 0x85, 0x80, 0x80, 0x60, 0x00, 0x06, 0x07, 0x22, 0x00}},
        // min 0, max 127, anyId, kind 0
        {"limiter", limiter_init,
         {0x00, 0x7F, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x13, 0x00}},
        {"rescale", rescale_init,
         {0x00, 0x7F, 0x00, 0x7F, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x19, 0x00}},
        // three unity gains; idOnly clear means any id
        {"equalizer", equalizer_init,
         {0x40, 0x40, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x18, 0x00}},
        // word 0 = CC 3 << 6 | data 2 source 4; word 2 = arg1 3 << 9 | insert after 2;
        // words 4 and 6 = high 127 << 2 (word 6 also both flags); byte 8 = incoming channel 5 << 5
        {"transform", transform_init,
         {0xC4, 0x00, 0x02, 0x06, 0xFC, 0x01, 0xFF, 0x01, 0xA0, 0x00, 0x14, 0x00}},
        {"note remap 0-127 onto 0-127", [](pipe_t *p) { note_remap_init(p, 0, 127, 0, 127); },
         {0x00, 0x7F, 0x00, 0x7F, 0, 0, 0, 0, 0, 0, 0x03, 0x00}},
        {"note remap masks bounds to 7 bits", [](pipe_t *p) { note_remap_init(p, 200, 255, 128, 127); },
         {0x48, 0x7F, 0x00, 0x7F, 0, 0, 0, 0, 0, 0, 0x03, 0x00}},
        {"channel remap 0-15 onto 0-15", [](pipe_t *p) { channel_remap_init(p, 0, 15, 0, 15); },
         {0x00, 0x0F, 0x00, 0x0F, 0, 0, 0, 0, 0, 0, 0x07, 0x00}},
        {"channel remap masks bounds to 4 bits", [](pipe_t *p) { channel_remap_init(p, 0x13, 0xFF, 3, 16); },
         {0x03, 0x0F, 0x03, 0x00, 0, 0, 0, 0, 0, 0, 0x07, 0x00}},
        {"cc remap 0-127 onto 0-127", [](pipe_t *p) { cc_remap_init(p, 0, 127, 0, 127); },
         {0x00, 0x7F, 0x00, 0x7F, 0, 0, 0, 0, 0, 0, 0x12, 0x00}},
        {"harmonizer without intervals", [](pipe_t *p) { harmonizer_init(p, nullptr, 0); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x0B, 0x0A, 0x00}},
        {"harmonizer with three intervals", [&](pipe_t *p) { harmonizer_init(p, intervals, 3); },
         {0x04, 0x07, 0xFB, 0, 0, 0, 0, 0, 0x00, 0x0B, 0x0A, 0x00}},
        {"harmonizer array with count 0", [&](pipe_t *p) { harmonizer_init(p, intervals, 0); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x0B, 0x0A, 0x00}},
        // 261.62558 Hz = 0x4382D013: exponent 8 (biased 0x87), fraction 0x02D013.
        {"micro scale as the editor creates it", [](pipe_t *p) { micro_scale_init(p, 0, 2, 0xFFFF); },
         {0xFF, 0xFF, 0x00, 0x01, 0x13, 0xD0, 0x82, 0x43, 0x3C, 0x00, 0x0C, 0x00}},
        {"micro scale slot 5 depth 12 channels 1 and 16", [](pipe_t *p) { micro_scale_init(p, 5, 12, 0x8001); },
         {0x01, 0x80, 0x05, 0x0B, 0x13, 0xD0, 0x82, 0x43, 0x3C, 0x00, 0x0C, 0x00}},
        {"scale remap identity", [](pipe_t *p) { scale_remap_init(p, 0); },
         {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xFF, 0xFF, 0x80, 0x0B, 0x0B, 0x00}},
        {"scale remap Major table, base 14 stores 2", [&](pipe_t *p) { scale_remap_init(p, 14, majorRemap); },
         {0x00, 0x22, 0x45, 0x57, 0x79, 0x9B, 0xFF, 0xFF, 0x82, 0x0B, 0x0B, 0x00}},
        {"note to degree", [](pipe_t *p) { note_to_degree_init(p); },
         {0x0F, 0x1F, 0x23, 0xF4, 0xF5, 0xF6, 0x00, 0x00, 0x90, 0x06, 0x26, 0x00}},
        {"degree to note", [](pipe_t *p) { degree_to_note_init(p); },
         {0x02, 0x45, 0x79, 0xBF, 0xFF, 0xFF, 0xFF, 0xFF, 0xA0, 0x06, 0x26, 0x00}},
        {"message-kind filter, empty mask", [](pipe_t *p) { filter_type_init(p, 0); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0x00}},
        {"message-kind filter, clock, SysEx and reset", [](pipe_t *p) { filter_type_init(p, 0x00021080); },
         {0x80, 0x10, 0x02, 0x00, 0, 0, 0, 0, 0, 0, 0x04, 0x00}},
        {"channel filter, channels 1 and 16", [](pipe_t *p) { filter_channel_init(p, 0x8001); },
         {0x01, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0x11, 0x00}},
        {"note range filter", [](pipe_t *p) { filter_range_notes_init(p); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x1A, 0x00}},
        {"cc range filter", [](pipe_t *p) { filter_range_cc_init(p); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x1B, 0x00}},
        {"channel range filter, no channels", [](pipe_t *p) { filter_range_channels_init(p, 0); },
         {0x01, 0, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0x1C, 0x00}},
        {"channel range filter, channels 1 and 8", [](pipe_t *p) { filter_range_channels_init(p, 0x0081); },
         {0x01, 0, 0x81, 0x00, 0, 0, 0, 0, 0, 0, 0x1C, 0x00}},
        // channels 0xFFFF; algorithm 0 with surplus -1 (bits 3-7 all set); grace period 156 = 0x9C.
        {"dispatcher", [](pipe_t *p) { dispatcher_init(p); },
         {0xFF, 0xFF, 0x00, 0xF8, 0x9C, 0x00, 0, 0, 0, 0, 0x15, 0x00}},
        // chance 50, per note, timed chance 100, sync, no velocity, period 24.
        {"chance", [](pipe_t *p) { chance_init(p); },
         {0x00, 0x00, 0x00, 0x32, 0x00, 0x64, 0x01, 0x00, 0x18, 0x00, 0x16, 0x00}},
        {"randomizer", [](pipe_t *p) { randomizer_init(p); },
         {0x00, 0x00, 0x00, 0x00, 0x0B, 0, 0, 0, 0, 0, 0x17, 0x00}},
        {"tempo divider by 1", [](pipe_t *p) { tempo_divider_init(p, 1); },
         {0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x00}},
        {"tempo divider by 0 stores 1", [](pipe_t *p) { tempo_divider_init(p, 0); },
         {0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x00}},
        {"tempo divider by 0x1234", [](pipe_t *p) { tempo_divider_init(p, 0x1234); },
         {0x34, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x00}},
        {"sync delay 0", [](pipe_t *p) { tempo_delay_init(p, 0); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x09, 0x00}},
        {"sync delay -3", [](pipe_t *p) { tempo_delay_init(p, -3); },
         {0xFD, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0x09, 0x00}},
        {"sync delay ms", [](pipe_t *p) { sync_shift_ms_init(p); },
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x21, 0x00}},
        // delay 16, repetitions 4, note length 12, feedback 115, dry/wet 127, sync and overdub.
        {"delay", [](pipe_t *p) { delay_init(p); },
         {0x10, 0x00, 0x00, 0x04, 0x0C, 0x00, 0x73, 0x7F, 0x0A, 0x00, 0x1F, 0x00}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pipe_t p;
        std::memset(p.bytes, 0xA5, sizeof p.bytes);
        c.init(&p);
        Image got;
        std::memcpy(got.data(), p.bytes, sizeof p.bytes);
        EXPECT_EQ(got, c.image);
    }
}

} // namespace

} // namespace file_initialisers_test
