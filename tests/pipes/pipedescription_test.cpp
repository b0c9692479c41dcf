#include "editorkindcheck.h"
#include "kindfakes.h"
#include "printers.h"

#include "pipecore/records.h"
#include "pipecore/records_cctable.h"
#include "pipes/iparametercatalog.h"
#include "pipes/ipipenameprovider.h"
#include "pipes/pipedescription.h"
#include "uicommon/displayflags.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_pipedescription_test {

namespace {

using kindcheck::NamingStyle;

// Names one port "Keys" (a preset name); every other port has only its generic label.
class OnePortNames : public IPipeNameProvider
{
public:
    // Reports through *source where the label came from: port 1 gets the preset label "Keys" and
    // every other port a generic one. The tests expect describePipe to use the preset label
    // ("Input MIDI Keys") and to keep its own port name when the label is generic ("Output USB
    // A"), so the generic text never shows up.
    QString portLabel(int *source, int, uint8_t port, int) const override
    {
        if (port == 1) {
            *source = LABEL_PRESET;
            return QStringLiteral("Keys");
        }
        *source = LABEL_GENERIC;
        return QStringLiteral("FROM X");
    }
    QString pipeShortName(const pipe_t &, bool) const override { return {}; }
};

// Gives every CC, RPN and NRPN record the same parameter name.
class NamingCatalog : public IParameterCatalog
{
public:
    // Holds one name that every record gets, so a test controls exactly what the CC pipes print,
    // including an empty name or one with markup.
    explicit NamingCatalog(QString name) : m_name(std::move(name)) {}
    // Product lookups always fail, so the catalog answers only parameter names.
    bool productName(uint16_t, CatalogProduct *) const override { return false; }
    bool findProduct(const CatalogProduct &, uint16_t *) const override { return false; }
    QString errorString() const override { return {}; }
    // Ignores the record, so CC, RPN and NRPN pipes all receive the same name.
    QString parameterName(const pipe_t &) const override { return m_name; }

private:
    QString m_name;
};

// Switches tool tips for a scope.
class Tooltips
{
public:
    // Saves the current global flag before switching it, so the destructor can put it back. A test
    // that turns tool tips off therefore leaves later tests with the setting they started with.
    explicit Tooltips(bool on) : m_previous(tooltipsEnabled()) { setTooltipsEnabled(on); }
    ~Tooltips() { setTooltipsEnabled(m_previous); }

private:
    bool m_previous;
};

using Build = std::function<void(pipe_t *)>;

// Starts from a value-initialized record, so every byte is zero before the builder runs. Cases
// rely on this for fields their builder never sets, such as the bypass and loop flags.
pipe_t make(const Build &build)
{
    pipe_t p{};
    build(&p);
    return p;
}

// One row of the kind table: a trace name, a builder for the record and the UTF-8 text
// describePipe must return for it.
struct Case
{
    const char *name;
    Build build;
    const char *text;
};

// Writes a packed range list into a range filter. In the expected texts, a byte with 0x80 set
// opens a range that the next byte closes, and a byte without it is a single value: {60, 0x80|36,
// 48} reads "C4, C2-C3". The stored count is the number of bytes, not of ranges, so {0x80|1, 7}
// has count 2 but reads as the one range "1-7", and an empty list reads "None".
void setRangeList(pipe_t *p, std::vector<uint8_t> packed, bool drop)
{
    // Zero-filled so that the bytes past the list hold zero rather than leftover stack contents.
    uint8_t bytes[FILTER_RANGE_MAX_BYTES] = {};
    for (size_t i = 0; i < packed.size(); ++i)
        bytes[i] = packed[i];
    filter_range_set_ranges(p, bytes);
    filter_range_set_count(p, uint32_t(packed.size()));
    // The drop flag chooses between "dropping" and "keeping" in the text.
    filter_range_set_drop_in_range(p, drop);
}

// Kinds without outside facts, with notes named with middle C as C4.
const Case kCases[] = {
    {"bypassed transpose in a loop", [](pipe_t *p) { transpose_init(p, 3); pipe_set_broken(p, 1); pipe_set_bypass(p, 1); },
     "Transpose +3. Causes a loop. Bypassed."},
    {"transpose zero", [](pipe_t *p) { transpose_init(p, 0); }, "Transpose 0."},
    {"transpose down", [](pipe_t *p) { transpose_init(p, -12); }, "Transpose -12."},
    {"unknown type", [](pipe_t *p) { p->bytes[10] = 50 | 0x80; },
     "Unrecognized pipe type 50. Please check for updates. Bypassed."},
    {"velocity amp 192", [](pipe_t *p) { velocity_amp_init(p, 192); }, "Velocity Amp, attenuating by 25%."},
    {"velocity amp 256", [](pipe_t *p) { velocity_amp_init(p, 256); }, "Velocity Amp, amplifying by 100%."},
    {"velocity amp 384", [](pipe_t *p) { velocity_amp_init(p, 384); }, "Velocity Amp, amplifying by 150%."},
    {"channel remap from 1", [](pipe_t *p) { channel_remap_init(p, 0, 0, 0, 0); }, "Channel Remap [1;1] -> [1;1]."},
    {"note remap", [](pipe_t *p) { note_remap_init(p, 0, 127, 36, 96); }, "Note Remap [C-1;G9] -> [C2;C7]."},
    {"cc remap", [](pipe_t *p) { cc_remap_init(p, 1, 2, 3, 4); }, "CC Remap [1;2] -> [3;4]."},
    {"message filter", [](pipe_t *p) { filter_type_init(p, 1u | 1u << 12 | 1u << 17); },
     "Filter: Note On, Clock, Reset."},
    {"message filter empty", [](pipe_t *p) { filter_type_init(p, 0); }, "Filter: Nothing."},
    {"message filter high bits", [](pipe_t *p) { filter_type_init(p, 1u << 5 | 1u << 20 | 1u << 31); },
     "Filter: Pitch Bend."},
    {"channel filter", [](pipe_t *p) { filter_channel_init(p, 0x8005); }, "Filter: Ch. 1, Ch. 3, Ch. 16."},
    {"tempo divider", [](pipe_t *p) { tempo_divider_init(p, 65535); }, "Tempo Divider, dividing by 65535."},
    {"sync delay", [](pipe_t *p) { tempo_delay_init(p, -4); }, "Sync Delay, delaying by -4 steps."},
    {"harmonizer", [](pipe_t *p) { const int8_t i[] = {4, 7}; harmonizer_init(p, i, 2); }, "Harmonizer: +4 +7."},
    {"harmonizer repeats", [](pipe_t *p) { const int8_t i[] = {0, -12, 4, 4}; harmonizer_init(p, i, 4); },
     "Harmonizer: -12 +4."},
    {"harmonizer without voices", [](pipe_t *p) { harmonizer_init(p, nullptr, 0); }, "Harmonizer."},
    {"scale remap chromatic", [](pipe_t *p) { scale_remap_init(p, 0); }, "Chromatic Scale Remap."},
    {"scale remap custom", [](pipe_t *p) { const uint8_t t[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}; scale_remap_init(p, 0, t); },
     "Custom Scale Remap."},
    {"clock", [](pipe_t *p) { bpm_init(p, 0); }, "120.0 BPM Clock. Started."},
    {"clock stopped", [](pipe_t *p) { bpm_init(p, 0); pipe_set_bit8_0(p, 0); pipe_set_word4(p, 3841); },
     "120.0 BPM Clock. Stopped."},
    {"lfo free running", [](pipe_t *p) { lfo_init(p); pipe_set_byte3(p, 64); }, "1 Hz Sine with phase 90.0\u00b0 LFO."},
    {"lfo synced 14-bit modifier",
     [](pipe_t *p) {
         // A synced LFO modifier: rate 96 reads "1 bar" in the expected text, and the 14-bit flag
         // puts "14-bit" before "LFO".
         lfo_init(p);
         pipe_set_type(p, PIPE_TYPE_LFO_MODIFIER);
         lfo_set_sync_to_bpm(p, 1);
         lfo_set_rate(p, 96);
         lfo_set_waveform(p, LFO_WAVE_SAMPLE_AND_HOLD);
         lfo_set_14bit(p, 1);
     },
     "1 bar Sample & Hold with phase 0.0\u00b0 14-bit LFO."},
    {"lfo slow", [](pipe_t *p) { lfo_init(p); lfo_set_rate(p, 1); lfo_set_waveform(p, LFO_WAVE_PWM); },
     "0.000976563 Hz PWM with phase 0.0\u00b0 LFO."},
    {"sustain", [](pipe_t *p) { sustain_init(p); }, "Sustain All (Off)."},
    {"sustain held", [](pipe_t *p) { sustain_init(p); p->bytes[0] = 1; p->bytes[1] = 3; }, "Sustain Sostenuto (On)."},
    {"limiter", [](pipe_t *p) { limiter_init(p); }, "Limiter: Clip Note Velocity any Note to range [0;127]."},
    {"limiter cc swapped range",
     [](pipe_t *p) { limiter_init(p); pipe_set_byte5(p, 1); pipe_set_7bit4(p, 7); limiter_set_any_id(p, 0); pipe_set_byte0(p, 100); pipe_set_byte1(p, 20); },
     "Limiter: Clip Control Change of CC 7 to range [20;100]."},
    {"limiter note", [](pipe_t *p) { limiter_init(p); pipe_set_byte5(p, 2); pipe_set_7bit4(p, 60); limiter_set_any_id(p, 0); },
     "Limiter: Clip Poly Aftertouch of Note C4 to range [0;127]."},
    {"limiter channel", [](pipe_t *p) { limiter_init(p); pipe_set_byte5(p, 3); pipe_set_7bit4(p, 1); limiter_set_any_id(p, 0); },
     "Limiter: Clip Channel Pressure on Ch. 2 to range [0;127]."},
    {"limiter unknown kind", [](pipe_t *p) { limiter_init(p); pipe_set_byte5(p, 9); },
     "Limiter: Clip  Unknown to range [0;127]."},
    {"rescale", [](pipe_t *p) { rescale_init(p); const uint8_t r[4] = {100, 10, 127, 0}; rescale_set_ranges(p, r); },
     "Rescale Note Velocity any Note to range [10;100] -> [0;127]."},
    {"transform default", [](pipe_t *p) { transform_init(p); },
     "Transform: Note On into Control Change [CC Number=3, Value=Velocity] by inserting after."},
    {"transform drop", [](pipe_t *p) { transform_init(p); transform_set_mode(p, TRANSFORM_MODE_DROP); },
     "Transform: Discard matching Note On events."},
    {"transform one byte",
     [](pipe_t *p) {
         // Replace mode, with the first output byte taken from the channel argument. The stored 4
         // is shown one higher, as "Program Number=5", and Program Change lists only that one
         // field.
         transform_init(p);
         transform_set_mode(p, TRANSFORM_MODE_REPLACE);
         transform_set_input_type(p, TRANSFORM_TYPE_CONTROL_CHANGE);
         transform_set_output_type(p, TRANSFORM_TYPE_PROGRAM_CHANGE);
         transform_set_output_data1_source(p, TRANSFORM_SOURCE_CHANNEL_ARG);
         transform_set_channel_arg(p, 4);
     },
     "Transform: Control Change into Program Change [Program Number=5] by replacing."},
    {"transform no data",
     [](pipe_t *p) { transform_init(p); transform_set_mode(p, TRANSFORM_MODE_INSERT_BEFORE); transform_set_output_type(p, TRANSFORM_TYPE_CLOCK); },
     "Transform: Note On into Clock by inserting before."},
    {"transform missing byte",
     [](pipe_t *p) {
         // Channel Pressure carries one data byte, so an output byte taken from the input's second
         // byte has nothing to copy and reads "N/A". An output byte taken from the incoming
         // channel reads "Incoming Ch.".
         transform_init(p);
         transform_set_input_type(p, TRANSFORM_TYPE_CHANNEL_PRESSURE);
         transform_set_output_type(p, TRANSFORM_TYPE_PITCH_BEND);
         transform_set_output_data1_source(p, TRANSFORM_SOURCE_DATA2);
         transform_set_output_data2_source(p, TRANSFORM_SOURCE_INCOMING_CHANNEL);
     },
     "Transform: Channel Pressure into Pitch Bend [Pitch Bend LSB=N/A, Pitch Bend MSB=Incoming Ch.] by inserting after."},
    {"dispatcher", [](pipe_t *p) { dispatcher_init(p); pipe_set_word0(p, 0x0003); dispatcher_set_algorithm(p, 2); },
     "Ping Pong Dispatcher, sending to Ch. 1, Ch. 2."},
    {"chance", [](pipe_t *p) { chance_init(p); }, "50% per Note Chance (100% timed chance, period 1/4, sync: On)."},
    {"chance unsynced by velocity",
     [](pipe_t *p) { chance_init(p); p->bytes[4] = 1; p->bytes[5] = 200; p->bytes[6] = 0; p->bytes[7] = 1; chance_set_period(p, 3125); },
     "Velocity per Chord Chance (200% timed chance, period 1000 ms, sync: Off)."},
    {"randomizer", [](pipe_t *p) { randomizer_init(p); }, "Randomizer, randomizing Velocity between +0 -0."},
    {"randomizer cc",
     [](pipe_t *p) { randomizer_init(p); p->bytes[0] = 4; p->bytes[1] = 10; p->bytes[2] = 5; p->bytes[3] = 74; },
     "Randomizer, randomizing CC Value between +10 -5 on CC 74."},
    {"equalizer", [](pipe_t *p) { equalizer_init(p); },
     "Equalizer, low 100%, medium 100%, high 100%, working with Note Velocity, based on Note Number."},
    {"equalizer bands",
     [](pipe_t *p) { equalizer_init(p); equalizer_set_band(p, 0, 96); equalizer_set_band(p, 1, 8); equalizer_set_band(p, 2, 127); equalizer_set_kind(p, 2); },
     "Equalizer, low 150%, medium 13%, high 198%, working with CC Value."},
    {"equalizer kind 7", [](pipe_t *p) { equalizer_init(p); p->bytes[3] = 7; },
     "Equalizer, low 100%, medium 100%, high 100%, working with Note Velocity, based on Note Number."},
    {"note range filter", [](pipe_t *p) { filter_range_notes_init(p); setRangeList(p, {60, 0x80 | 36, 48}, true); },
     "Note Range Filter, dropping Note messages with value in ranges: C4, C2-C3."},
    {"cc range filter empty", [](pipe_t *p) { filter_range_cc_init(p); setRangeList(p, {}, false); },
     "CC Range Filter, keeping CC messages with value in range: None."},
    {"cc range filter one", [](pipe_t *p) { filter_range_cc_init(p); setRangeList(p, {0x80 | 1, 7}, false); },
     "CC Range Filter, keeping CC messages with value in range: 1-7."},
    {"channel range filter", [](pipe_t *p) { filter_range_channels_init(p, 0x010F); },
     "Channel Range Filter, dropping messages with channel in ranges: 1-4, 9."},
    {"channel range filter keeping", [](pipe_t *p) { filter_range_channels_init(p, 0x8000); p->bytes[0] = 0; },
     "Channel Range Filter, keeping messages with channel in range: 16."},
    {"note repeater", [](pipe_t *p) { note_repeater_init(p); },
     "Note Repeater, repeating at 1/8 with length 1/8, swing 50 % and 2nd note velocity multiplied by 100 %."},
    {"note repeater in ms",
     [](pipe_t *p) { note_repeater_init(p); note_repeater_set_quantize_note_ends(p, 0); note_repeater_set_note_length(p, 312); pipe_set_byte3(p, 255); pipe_set_byte4(p, 255); },
     "Note Repeater, repeating at 1/8 with length 100, swing 90 % and 2nd note velocity multiplied by 200 %."},
    {"arpeggiator", [](pipe_t *p) { arpeggiator_init(p); },
     "+0 octave Up Arpeggiator, sequencing at 1/8 with length 1/8, swing 50 % and 2nd note velocity multiplied by 100 %."},
    {"arpeggiator octaves", [](pipe_t *p) { arpeggiator_init(p); arpeggiator_set_octave_range(p, -2); arpeggiator_set_type(p, ARP_TYPE_RANDOM); },
     "-2 octaves Random Arpeggiator, sequencing at 1/8 with length 1/8, swing 50 % and 2nd note velocity multiplied by 100 %."},
    {"delay synced", [](pipe_t *p) { delay_init(p); },
     "Synced Delay, delaying for 1/4T ms, using variable note lengths, 4 repetitions, feedback 90 % and dry/wet at 50 %. Overdubbing."},
    {"delay free",
     [](pipe_t *p) {
         // Compared with the synced default, these steps turn the heading into plain "Delay" and
         // make word0 read as a time: 3125 units give the expected 1000 ms, at 0.32 ms each, the
         // same scale as the chance period and sync shift rows. Turning overdub off replaces
         // "Overdubbing." with the pitch shift sentence.
         delay_init(p);
         pipe_set_bit8_1(p, 0);
         pipe_set_word0(p, 3125);
         pipe_set_bit8_0(p, 1);
         delay_set_fixed_length(p, 1);
         delay_set_overdub(p, 0);
         delay_set_pitch_shift(p, 2);
     },
     "Delay, delaying for 1000 ms, using fixed 1/8 note length, infinite repetitions, feedback 90 % and dry/wet at 50 %. Shifting pitch by +2."},
    {"delay shifting down", [](pipe_t *p) { delay_init(p); delay_set_overdub(p, 0); delay_set_pitch_shift(p, -3); },
     "Synced Delay, delaying for 1/4T ms, using variable note lengths, 4 repetitions, feedback 90 % and dry/wet at 50 %. Shifting pitch by -3."},
    {"note length", [](pipe_t *p) { note_length_init(p); },
     "Note Length, fixing length to 1/4, with gate 100 %, triggering on Note On."},
    {"note length released",
     [](pipe_t *p) { note_length_init(p); note_length_set_sync(p, 0); pipe_set_word0(p, 250); note_length_set_trigger(p, NOTE_LENGTH_TRIGGER_NOTE_OFF); },
     "Note Length, fixing length to 250 ms, with gate 100 %, triggering on Note Off and decaying velocity in 60000 ms."},
    {"sync shift", [](pipe_t *p) { sync_shift_ms_init(p); pipe_set_word4(p, 100); }, "32.000 ms Sync Shift."},
    {"sync shift masked", [](pipe_t *p) { sync_shift_ms_init(p); pipe_set_word4(p, 0xFFFF); }, "2621.120 ms Sync Shift."},
    {"cc table", [](pipe_t *p) { cc_bank_init(p, 0); }, "CC Mapping Table."},
    {"note to degree", [](pipe_t *p) { note_to_degree_init(p); }, "7 White Keys (Major) Note to Degree."},
    {"degree to note", [](pipe_t *p) { degree_to_note_init(p); }, "7 White Keys (Major) Degree to Note."},
    {"note lookup as remap", [](pipe_t *p) { note_to_degree_init(p); note_lookup_set_type(p, 0); }, "Scale Remap."},
    {"note lookup mode 3", [](pipe_t *p) { note_to_degree_init(p); note_lookup_set_type(p, 3); pipe_set_bypass(p, 1); },
     " Bypassed."},
    {"input", [](pipe_t *p) { input_init(p, 0); }, "Input MIDI A."},
    {"output", [](pipe_t *p) { output_init(p, 9); }, "Output Virtual B."},
};

// Runs every kind-table row with tool tips on and with no device info, no port names and no
// main-preset note. Some rows pin down folding rules. The harmonizer {0, -12, 4, 4} lists only
// "-12 +4", dropping the zero interval and the repeat. The message filter ignores bits 20 and 31.
// Channel mask 0x8005 (bits 0, 2, 15) reads "Ch. 1, Ch. 3, Ch. 16". Range mask 0x010F (bits 0-3
// and 8) reads "1-4, 9".
TEST(PipeDescription, TableOfKinds)
{
    // Style 2 is the naming the table's notes are written in, with middle C as C4; the plain-style
    // test shows style 0 printing numbers instead.
    const NamingStyle style(2);
    // Tool tips must be on, because with them off every description is empty.
    const Tooltips tooltips(true);
    // The sync shift rows fix its scale and mask: 100 units read 32.000 ms, and 0xFFFF reads
    // 2621.120 ms, which is 8191 × 0.32, so only the low 13 bits count.
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        // The velocity amp rows show the scale this checks: 256 reads as amplifying by 100%, 384
        // as 150% (384/256), and 192 as attenuating by 25% (192/256 = 0.75).
        EXPECT_EQ(describePipe(make(c.build), nullptr, nullptr, false), QString::fromUtf8(c.text));
    }
}

TEST(PipeDescription, NoteNumbersInPlainStyle)
{
    const NamingStyle style(0);
    const pipe_t remap = make([](pipe_t *p) { note_remap_init(p, 0, 127, 36, 96); });
    // The same remap as in the table, with C-1, G9, C2 and C7 printed as 0, 127, 36 and 96.
    EXPECT_EQ(describePipe(remap, nullptr, nullptr, false), QStringLiteral("Note Remap [0;127] -> [36;96]."));
}

TEST(PipeDescription, ToolTipsOffGiveNothing)
{
    // With tool tips off every row's description is empty, even when the main-preset note is
    // requested.
    const Tooltips tooltips(false);
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(describePipe(make(c.build), nullptr, nullptr, true).isEmpty());
    }
}

TEST(PipeDescription, EmptySlotIsAlwaysEmpty)
{
    // An all-zero record is an empty slot: its text stays empty even with the loop and bypass
    // flags set and the main-preset note requested.
    pipe_t p{};
    pipe_set_bypass(&p, 1);
    pipe_set_broken(&p, 1);
    EXPECT_TRUE(describePipe(p, nullptr, nullptr, true).isEmpty());
}

TEST(PipeDescription, SuffixesInOrder)
{
    // Fixes the order of the sentences that follow the kind: loop first, then bypass, then the
    // main-preset note, whatever order the flags were set in. Port 8 reads "Virtual A", just as
    // port 9 reads "Virtual B" in the table.
    pipe_t p;
    input_init(&p, 8);
    pipe_set_broken(&p, 1);
    pipe_set_bypass(&p, 1);
    EXPECT_EQ(describePipe(p, nullptr, nullptr, true),
              QStringLiteral("Input Virtual A. Causes a loop. Bypassed. This Virtual bus appears in the main preset too."));
}

TEST(PipeDescription, PortNamesFromTheProvider)
{
    // Port 1 gets the provider's preset label in place of its letter. Port 4 gets only the generic
    // label, so the text keeps the built-in "USB A".
    const OnePortNames names;
    pipe_t named;
    input_init(&named, 1);
    EXPECT_EQ(describePipe(named, nullptr, &names, false), QStringLiteral("Input MIDI Keys."));
    pipe_t generic;
    output_init(&generic, 4);
    EXPECT_EQ(describePipe(generic, nullptr, &names, false), QStringLiteral("Output USB A."));
}

TEST(PipeDescription, MicroScaleSlotNames)
{
    pipe_t p;
    // Slot 1 without device info names no tuning and reads "None". With two tunings, the second
    // entry "Just" is picked, because slots count from 0.
    micro_scale_init(&p, 1, 2, 0xFFFF);
    EXPECT_EQ(describePipe(p, nullptr, nullptr, false), QStringLiteral("None Micro Scale."));

    kindrig::FakeLiveDeviceInfo live;
    live.tunings = {Microtuning{QStringLiteral("Pythagorean"), {}}, Microtuning{QStringLiteral("Just"), {0.0f}}};
    EXPECT_EQ(describePipe(p, &live, nullptr, false), QStringLiteral("Just Micro Scale."));

    // A slot the hub does not have names none; an entry without a name adds no word.
    micro_scale_init(&p, 5, 2, 0xFFFF);
    EXPECT_EQ(describePipe(p, &live, nullptr, false), QStringLiteral("None Micro Scale."));
    // Resizing adds default entries with empty names. Slot 5 now exists but adds no word, which
    // leaves "Micro Scale." without the "None" of a missing slot.
    live.tunings.resize(6);
    EXPECT_EQ(describePipe(p, &live, nullptr, false), QStringLiteral("Micro Scale."));
}

TEST(PipeDescription, ControllerPipesAreEscapedRichText)
{
    pipe_t cc;
    // Controller pipes come back as Qt rich text wrapped in <qt>. The catalog is passed as the
    // last argument.
    cc_init(&cc, 0);
    const NamingCatalog plain(QStringLiteral("Cutoff"));
    EXPECT_EQ(describePipe(cc, nullptr, nullptr, false, &plain), QStringLiteral("<qt>CC: Cutoff</qt>"));

    // Markup in a name is escaped and a line break becomes <br>. The bypass and main-preset
    // sentences are appended inside the same <qt> block.
    const NamingCatalog marked(QStringLiteral("Filter <Env>\n& Amount"));
    pipe_set_bypass(&cc, 1);
    EXPECT_EQ(describePipe(cc, nullptr, nullptr, true, &marked),
              QStringLiteral("<qt>CC: Filter &lt;Env&gt;<br>&amp; Amount Bypassed. This Virtual bus appears in the main "
                             "preset too.</qt>"));

    // An empty parameter name reads "Custom". Here cc_nrpn_init with 0, 0 gives the RPN heading
    // and with 1, 1 the NRPN heading.
    const NamingCatalog unnamed{QString()};
    pipe_t rpn;
    cc_nrpn_init(&rpn, 0, 0);
    EXPECT_EQ(describePipe(rpn, nullptr, nullptr, false, &unnamed), QStringLiteral("<qt>CC RPN: Custom</qt>"));
    pipe_t nrpn;
    cc_nrpn_init(&nrpn, 1, 1);
    EXPECT_EQ(describePipe(nrpn, nullptr, nullptr, false, &plain), QStringLiteral("<qt>CC NRPN: Cutoff</qt>"));
}

TEST(PipeDescription, NullCatalogMeansTheCurrentOne)
{
    // Without a catalog argument describePipe asks the global catalog, so this test installs one
    // and removes it afterwards. The reset runs even when the expectation fails, because EXPECT
    // does not abort the test.
    setParameterCatalog(std::make_unique<NamingCatalog>(QStringLiteral("Resonance")));
    pipe_t cc;
    cc_init(&cc, 0);
    EXPECT_EQ(describePipe(cc, nullptr, nullptr, false), QStringLiteral("<qt>CC: Resonance</qt>"));
    setParameterCatalog(nullptr);
}

TEST(PipeDescription, TextOperations)
{
    // The sign is always shown, and "octave" stays singular only for 0 and ±1.
    EXPECT_EQ(octaveRangeText(0), QStringLiteral("+0 octave"));
    EXPECT_EQ(octaveRangeText(1), QStringLiteral("+1 octave"));
    EXPECT_EQ(octaveRangeText(-1), QStringLiteral("-1 octave"));
    EXPECT_EQ(octaveRangeText(-2), QStringLiteral("-2 octaves"));
    EXPECT_EQ(octaveRangeText(7), QStringLiteral("+7 octaves"));
    // An empty channel mask reads "Nothing". With all 32 message bits set the list has 17
    // separators, so 18 names, because bits without a kind add none.
    EXPECT_EQ(channelMaskText(0), QStringLiteral("Nothing"));
    EXPECT_EQ(messageKindMaskText(0xFFFFFFFFu).count(QStringLiteral(", ")), 17);
    // Kind 6 carries the "based on Note Number" part; the table's kind 7 row gives the same text
    // as the default.
    EXPECT_EQ(equalizerKindText(5), QStringLiteral("Pitch Bend"));
    EXPECT_EQ(equalizerKindText(6), QStringLiteral("Note Velocity, based on Note Number"));

    pipe_t transform;
    transform_init(&transform);
    EXPECT_TRUE(transformOutputText(0, 17, transform).isEmpty());
    // A source outside the six (three record bits) shows no value.
    transform.bytes[0] = uint8_t((transform.bytes[0] & ~0x07) | 0x07);
    // Only the low three bits of byte 0 change, so the first field keeps the default 3 that the
    // table's default transform shows as "CC Number=3".
    EXPECT_EQ(transformOutputText(0, TRANSFORM_TYPE_NOTE_OFF, transform),
              QStringLiteral("Note Off [Note Number=3, Velocity=]"));

    pipe_t lookup;
    note_to_degree_init(&lookup);
    // Lookup type 3 has no scale name. The table row for this type shows that the description then
    // begins with the space before "Bypassed.".
    note_lookup_set_type(&lookup, 3);
    EXPECT_TRUE(noteLookupScaleName(lookup).isEmpty());
}

} // namespace

} // namespace file_pipedescription_test
