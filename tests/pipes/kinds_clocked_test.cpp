// The editor pipes of the Clock, CC LFO and Note Length kinds.

#include "kindrig.h"

#include "pipecore/records_clock.h"
#include "pipecore/records_lfo.h"
#include "pipecore/records_notelength.h"
#include "pipes/bpmpipe.h"
#include "pipes/lfomodifierpipe.h"

#include <gtest/gtest.h>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_kinds_clocked_test {

namespace {

using namespace kindrig;

// ---- Clock ---------------------------------------------------------------------------------

pipe_t clock(uint16_t word = BPM_DEFAULT_WORD, bool started = true, bool modifier = false)
{
    // Builds a Clock record: word 4 holds the tempo word, which the tests read as 32 steps per BPM
    // (3840 is 120.0, 4496 is 140.5), bit 0 of byte 8 is the started flag, and modifier goes to
    // bpm_init.
    pipe_t p;
    bpm_init(&p, modifier);
    pipe_set_word4(&p, word);
    pipe_set_bit8_0(&p, started);
    return p;
}

pipe_t clockWithBeat(uint8_t beat)
{
    pipe_t p = clock();
    // The beat choice sits in the low three bits of byte 9; the mask 0xF8 keeps the byte's other
    // bits, and a beat of 6 lies past the five labels of the choice.
    p.bytes[9] = uint8_t((p.bytes[9] & 0xF8) | beat);
    return p;
}

// checkParamList also checks that bypass comes first and that each ordinal equals its paramIndex;
// the loop then requires tap and the nudges (24 and up) to be LiveOnly and every other row to
// carry no flags, while all rows are available and have no prerequisites or layout flag.
TEST(ClockKind, ParameterList)
{
    const ParamNames expected[] = {
        {1, "BPM", "BPM"},
        {2, "Started", "started"},
        {19, "Manual Start", "manualStart"},
        {20, "Manual Continue", "manualContinue"},
        {21, "Manual Stop", "manualStop"},
        {22, "Measure Duration", "measureDuration"},
        {23, "Beat Duration", "beatDuration"},
        {24, "Tap Tempo", "tapTempo"},
        {25, "Nudge Up", "nudgeUp"},
        {26, "Nudge Down", "nudgeDown"},
    };
    checkParamList(clock(), expected);
    KindView view(clock());
    for (const IParam *param : view.pipe().params()) {
        SCOPED_TRACE(param->paramIndex());
        const bool liveOnly = param->paramIndex() >= 24;
        EXPECT_EQ(param->flags(), liveOnly ? uint32_t(BaseParam::LiveOnly) : 0u);
        EXPECT_EQ(param->isLiveOnly(), liveOnly);
        EXPECT_TRUE(param->isAvailable(view.record()));
        EXPECT_TRUE(view.pipe().dependencies(view.record(), param->paramIndex()) == PipeParamDependencies());
    }
}

// The followed ports, 3 to 18, have names and keys through the pipe's handler without being
// listed, since KindView builds a plain parameter for an unlisted index; past 26 the name is
// Unknown and the key empty.
TEST(ClockKind, TheFollowedPortsAreAnsweredButNotListed)
{
    struct Case { int32_t index; const char *name; const char *key; };
    const Case cases[] = {
        {3, "Use MIDI DIN A", "useMIDIDINA"}, {6, "Use MIDI DIN D", "useMIDIDIND"},
        {7, "Use MIDI USB A", "useMIDIUSBA"}, {10, "Use MIDI USB D", "useMIDIUSBD"},
        {11, "Use Virtual A", "useVirtualA"}, {18, "Use Virtual H", "useVirtualH"},
        {0 + 27, "Unknown", ""},              {100, "Unknown", ""},
    };
    pipe_t record = clock();
    pipe_set_word6(&record, 0x0101); // MIDI DIN A and Virtual A
    KindView view(record);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(view.param(c.index).name(record), QString::fromLatin1(c.name));
        EXPECT_EQ(view.param(c.index).key(record), QString::fromLatin1(c.key));
    }
    // Bit n of word 6 shows at index 3 + n: bit 0 is index 3 and bit 8 is index 11, both Yes,
    // while bit 1, index 4, is clear.
    EXPECT_EQ(view.shown(3), QStringLiteral("Yes"));
    EXPECT_EQ(view.shown(4), QStringLiteral("No"));
    EXPECT_EQ(view.shown(11), QStringLiteral("Yes"));
    // An index the kind does not know has no value at all.
    EXPECT_FALSE(view.value(27).isValid());
    for (const IParam *param : view.pipe().params())
        EXPECT_FALSE(param->paramIndex() >= 3 && param->paramIndex() <= 18);
}

TEST(ClockKind, ValuesAndTexts)
{
    // The tempo text has one decimal and is not clamped: word 3 is 3/32 = 0.09375, shown as 0.1,
    // and 9632 is 301.0 though the editable value stops at 300.
    const ShownCase cases[] = {
        {"default tempo", clock(), 1, "120.0"},
        {"fractional tempo", clock(4496), 1, "140.5"},
        {"a tiny word shows its true tempo", clock(3), 1, "0.1"},
        {"a word above 300 BPM is not limited in the text", clock(9632), 1, "301.0"},
        {"started", clock(), 2, "Yes"},
        {"stopped", clock(BPM_DEFAULT_WORD, false), 2, "No"},
        {"measure", clock(), 22, "4"},
        {"beat", clock(), 23, "4"},
        {"beat sixteenth", clockWithBeat(BPM_BEAT_SIXTEENTH), 23, "16"},
        {"beat past the table", clockWithBeat(6), 23, ""},
        {"start button", clock(), 19, "Start"},
        {"continue button", clock(), 20, "Continue"},
        {"stop button", clock(), 21, "Stop"},
        {"tap button", clock(), 24, "Tap..."},
        {"nudge up", clock(), 25, "+"},
        {"nudge down", clock(), 26, "-"},
    };
    checkShownCases(cases);

    // The editable value is clamped where the text is not: word 0 reads as the minimum 0.1 and
    // 9632 as the maximum 300.
    EXPECT_EQ(RealValue::fromVariant(KindView(clock(3)).value(1)), RealValue(0.1, 0.1, 300, 1, 1));
    EXPECT_EQ(RealValue::fromVariant(KindView(clock(0)).value(1)).value, 0.1);
    EXPECT_EQ(RealValue::fromVariant(KindView(clock(9632)).value(1)).value, 300.0);
    EXPECT_EQ(IntegerValue::fromVariant(KindView(clock()).value(22)), IntegerValue(4, 1, 32));
    // A beat past the table keeps selected at 6 rather than -1, which is why its shown text above
    // is empty.
    const ComboValue beat = ComboValue::fromVariant(KindView(clockWithBeat(6)).value(23));
    EXPECT_EQ(beat.labels, (QStringList{"1", "2", "4", "8", "16"}));
    EXPECT_EQ(beat.tokens, beat.labels);
    EXPECT_EQ(beat.selected, 6);
    // Buttons have no value of their own, only a caption to show.
    for (int32_t button : {19, 20, 21, 24, 25, 26})
        EXPECT_FALSE(KindView(clock()).value(button).isValid()) << button;
}

TEST(ClockKind, EditsReadBackThroughTheEngine)
{
    // Tempo is written as BPM times 32: 140.5 gives 4496, 0.1 gives 3 (3.2 becomes a whole word)
    // and 300 gives 9600, and an equal tempo still yields a write, unlike the Note Length rows
    // that answer none for the stored value. Manual buttons write 1 as a preview when pressed and
    // the engine sets the started flag from it (shown through field 2); a release writes nothing
    // for start, stop and tap, while a nudge release writes 0 as a preview.
    const EditCase cases[] = {
        {"tempo", clock(), 1, real(140.5), ParamEdit{{1, 4496}}, "140.5"},
        {"slowest tempo", clock(), 1, real(0.1), ParamEdit{{1, 3}}, "0.1"},
        {"fastest tempo", clock(), 1, real(300), ParamEdit{{1, 9600}}, "300.0"},
        {"the stored tempo is written again", clock(), 1, real(120), ParamEdit{{1, 3840}}, "120.0"},
        {"stop", clock(), 2, flag(false), ParamEdit{{2, 0}}, "No"},
        {"start", clock(BPM_DEFAULT_WORD, false), 2, QVariant(true), ParamEdit{{2, 1}}, "Yes"},
        {"manual start pressed", clock(BPM_DEFAULT_WORD, false), 19, QVariant(true), previewEdit(19, 1), "Start", 2, "Yes"},
        {"manual start released", clock(BPM_DEFAULT_WORD, false), 19, QVariant(false), ParamEdit::none(), "Start", 2, "No"},
        {"manual continue pressed", clock(BPM_DEFAULT_WORD, false), 20, QVariant(true), previewEdit(20, 1), "Continue", 2, "Yes"},
        {"manual stop pressed", clock(), 21, QVariant(true), previewEdit(21, 1), "Stop", 2, "No"},
        {"manual stop released", clock(), 21, QVariant(false), ParamEdit::none(), "Stop", 2, "Yes"},
        {"tap pressed", clock(), 24, QVariant(true), previewEdit(24, 1), "Tap..."},
        {"tap released", clock(), 24, QVariant(false), ParamEdit::none(), "Tap..."},
        {"nudge up held", clock(), 25, QVariant(true), previewEdit(25, 1), "+"},
        {"nudge up released", clock(), 25, QVariant(false), previewEdit(25, 0), "+"},
        {"nudge down held", clock(), 26, QVariant(true), previewEdit(26, 1), "-"},
        {"measure", clock(), 22, integer(7), ParamEdit{{22, 7}}, "7"},
        {"longest measure", clock(), 22, integer(32), ParamEdit{{22, 32}}, "32"},
        {"beat", clock(), 23, choice(3), ParamEdit{{23, 3}}, "8"},
        {"beat whole", clock(), 23, choice(0), ParamEdit{{23, 0}}, "1"},
        // The engine ignores the followed-ports bits, so no write of them reaches the record.
        {"followed port", clock(), 5, flag(true), ParamEdit{{5, 1}}, "No"},
        {"unknown index", clock(), 27, flag(true), ParamEdit::none(), nullptr},
    };
    checkEditCases(cases);
}

TEST(ClockKind, TheModifierBitReachesTheClass)
{
    const auto generator = createEditorPipe(clock(BPM_DEFAULT_WORD, true, false));
    const auto modifier = createEditorPipe(clock(BPM_DEFAULT_WORD, true, true));
    // ASSERT first, because the casts to a reference below throw std::bad_cast when the pipe is
    // not a BPMPipe.
    ASSERT_TRUE(dynamic_cast<const BPMPipe *>(generator.get()));
    EXPECT_FALSE(dynamic_cast<const BPMPipe &>(*generator).isModifier());
    EXPECT_TRUE(dynamic_cast<const BPMPipe &>(*modifier).isModifier());
}

// ---- CC LFO --------------------------------------------------------------------------------

pipe_t lfoSource(uint8_t waveform = LFO_WAVE_SINE)
{
    // Sets the waveform on the defaults of lfo_init; the tests rely on those defaults being a rate
    // word of 1024 (1 Hz), a depth of 64, a duty byte of 40 and CC 3.
    pipe_t p;
    lfo_init(&p);
    lfo_set_waveform(&p, waveform);
    return p;
}

// A modifier is the source with the modifier flag set; synced also sets the rate to
// LFO_RATE_SYNCED_DEFAULT, which the tests show as 1 bar.
pipe_t lfoModifier(uint8_t waveform = LFO_WAVE_SINE, uint8_t mode = LFO_MODE_FREE_RUNNING, bool synced = false)
{
    pipe_t p = lfoSource(waveform);
    pipe_set_modifier_flag(&p, 1);
    lfo_set_mode(&p, mode);
    if (synced) {
        lfo_set_sync_to_bpm(&p, 1);
        lfo_set_rate(&p, LFO_RATE_SYNCED_DEFAULT);
    }
    return p;
}

pipe_t withRate(pipe_t p, uint16_t rate)
{
    lfo_set_rate(&p, rate);
    return p;
}

// Writes one raw byte; the tests use byte 3, the phase, at 256 steps per cycle.
pipe_t withByte(pipe_t p, int offset, uint8_t value)
{
    p.bytes[offset] = value;
    return p;
}

// Started (8) comes before CC in both lists, so list order is not index order; the modifier adds
// mode, retrigger, sync and the two system-common switches (10 to 14), which the source names
// Unknown with an empty key.
TEST(LfoKinds, ParameterLists)
{
    const ParamNames source[] = {
        {8, "Started", "started"},         {1, "CC", "CC"},
        {2, "Resolution", "resolution"},   {3, "Rate", "rate"},
        {4, "Phase", "phase"},             {5, "Depth", "depth"},
        {6, "Waveform", "waveform"},       {7, "Duty Cycle", "dutyCycle"},
        {9, "Output Enabled", "outputEnabled"}, {15, "Manual Retrigger", "manualRetrigger"},
        {16, "One Shot", "oneShot"},       {17, "14-Bit", "14Bit"},
    };
    const ParamNames modifier[] = {
        {8, "Started", "started"},
        {1, "CC", "CC"},
        {2, "Resolution", "resolution"},
        {3, "Rate", "rate"},
        {4, "Phase", "phase"},
        {5, "Depth", "depth"},
        {6, "Waveform", "waveform"},
        {7, "Duty Cycle", "dutyCycle"},
        {9, "Output Enabled", "outputEnabled"},
        {10, "Mode", "mode"},
        {11, "Retrigger", "retrigger"},
        {12, "Sync to BPM", "syncToBPM"},
        {13, "Retrigger on SysCommon", "retriggerOnSysCommon"},
        {14, "Start on SysCommon", "startOnSysCommon"},
        {15, "Manual Retrigger", "manualRetrigger"},
        {16, "One Shot", "oneShot"},
        {17, "14-Bit", "14Bit"},
    };
    checkParamList(lfoSource(), source);
    checkParamList(lfoModifier(), modifier);

    KindView src(lfoSource());
    // On the source only the manual retrigger is LiveOnly; on the modifier no row carries a flag.
    EXPECT_TRUE(src.param(15).isLiveOnly());
    EXPECT_EQ(src.param(1).flags(), 0u);
    for (int32_t index = 10; index <= 14; ++index) {
        EXPECT_EQ(src.param(index).name(src.record()), QStringLiteral("Unknown")) << index;
        EXPECT_TRUE(src.param(index).key(src.record()).isEmpty()) << index;
    }
    KindView mod(lfoModifier());
    for (const IParam *param : mod.pipe().params())
        EXPECT_EQ(param->flags(), 0u) << param->paramIndex();
}

TEST(LfoKinds, ValuesAndTexts)
{
    // Rates run 1024 words to the hertz (2560 is 2.5 Hz) and phase 256 steps to the cycle (64 is
    // 90.0°). Rows without effect show N/A: duty cycle except with PWM and Sample & Hold, phase
    // with noise, and the modifier's depth with Sample & Hold while free running, whereas the
    // modulating modes show that depth as a percentage (64 is 50%). A synced rate off the division
    // list shows its raw clock count.
    const ShownCase cases[] = {
        {"controller", lfoSource(), 1, "3"},
        {"resolution", lfoSource(), 2, "16 Hz"},
        {"free rate", lfoSource(), 3, "1 Hz"},
        {"free rate 2.5 Hz", withRate(lfoSource(), 2560), 3, "2.5 Hz"},
        {"phase", withByte(lfoSource(), 3, 64), 4, "90.0°"},
        {"depth", lfoSource(), 5, "64"},
        {"waveform", lfoSource(), 6, "Sine"},
        {"waveform past the table", lfoSource(9), 6, ""},
        {"duty cycle without effect", lfoSource(LFO_WAVE_SQUARE), 7, "N/A"},
        {"duty cycle with PWM", lfoSource(LFO_WAVE_PWM), 7, "15.69%"},
        {"duty cycle with Sample & Hold", lfoSource(LFO_WAVE_SAMPLE_AND_HOLD), 7, "15.69%"},
        {"phase without effect", lfoSource(LFO_WAVE_NOISE), 4, "N/A"},
        {"started", lfoSource(), 8, "Yes"},
        {"output", lfoSource(), 9, "Yes"},
        {"retrigger button", lfoSource(), 15, "Retrigger"},
        {"one shot", lfoSource(), 16, "No"},
        {"14-bit", lfoSource(), 17, "No"},
        {"synced rate", lfoModifier(LFO_WAVE_SINE, 0, true), 3, "1 bar"},
        {"synced rate off the list", withRate(lfoModifier(LFO_WAVE_SINE, 0, true), 1024), 3, "1 / 1024 clocks"},
        {"mode", lfoModifier(LFO_WAVE_SINE, LFO_MODE_PASSIVE_MODULATION), 10, "Passive Mod."},
        {"retrigger", lfoModifier(), 11, "None"},
        {"sync", lfoModifier(LFO_WAVE_SINE, 0, true), 12, "Yes"},
        {"retrigger on system common", lfoModifier(), 13, "Yes"},
        {"start on system common", lfoModifier(), 14, "Yes"},
        {"depth with Sample & Hold free running", lfoModifier(LFO_WAVE_SAMPLE_AND_HOLD), 5, "N/A"},
        {"depth with Sample & Hold in active modulation", lfoModifier(LFO_WAVE_SAMPLE_AND_HOLD, 1), 5, "50%"},
        {"depth with Sample & Hold in passive modulation", lfoModifier(LFO_WAVE_SAMPLE_AND_HOLD, 2), 5, "50%"},
        {"depth of a modulating sine", lfoModifier(LFO_WAVE_SINE, 1), 5, "64"},
        {"the source shows depth as a byte", lfoSource(LFO_WAVE_SAMPLE_AND_HOLD), 5, "64"},
    };
    checkShownCases(cases);

    // The rate spans 1/1024 to 30 Hz, and stored words past either end clamp to it: 0 reads as
    // 1/1024 and 32767 as 30.
    EXPECT_EQ(RealValue::fromVariant(KindView(lfoSource()).value(3)), RealValue(1, 1.0 / 1024, 30, 1, 3));
    EXPECT_EQ(RealValue::fromVariant(KindView(withRate(lfoSource(), 0)).value(3)).value, 1.0 / 1024);
    EXPECT_EQ(RealValue::fromVariant(KindView(withRate(lfoSource(), 32767)).value(3)).value, 30.0);
    // Phase byte 255 reads as 255 * 360 / 256 = 358.59375 degrees, the largest phase.
    EXPECT_EQ(RealValue::fromVariant(KindView(withByte(lfoSource(), 3, 255)).value(4)).value, 255 * 360.0 / 256);
    // Duty byte 40 reads as 40 / 255 * 100, about 15.69%, in a range of 0 to 100.
    EXPECT_EQ(RealValue::fromVariant(KindView(lfoSource(LFO_WAVE_PWM)).value(7)), RealValue(40 / 255.0 * 100, 0, 100, 1, 2));
    EXPECT_TRUE(KindView(lfoSource(LFO_WAVE_SQUARE)).value(7).isValid()) << "an inactive parameter still has a value";
    // The percentage depth ranges 0 to 200 while the byte depth ranges 0 to 255.
    EXPECT_EQ(IntegerValue::fromVariant(KindView(lfoModifier(LFO_WAVE_SAMPLE_AND_HOLD, 1)).value(5)), IntegerValue(50, 0, 200));
    EXPECT_EQ(IntegerValue::fromVariant(KindView(lfoModifier()).value(5)), IntegerValue(64, 0, 255));

    // Synced rates choose from the 22 divisions, the first one not below the stored rate.
    const ComboValue bar = ComboValue::fromVariant(KindView(lfoModifier(LFO_WAVE_SINE, 0, true)).value(3));
    EXPECT_EQ(bar.labels.size(), 22);
    EXPECT_EQ(bar.labels.front(), QStringLiteral("1/32T"));
    EXPECT_EQ(bar.labels.back(), QStringLiteral("16 bars"));
    EXPECT_EQ(bar.tokens, bar.labels);
    EXPECT_EQ(bar.selectedLabel(), QStringLiteral("1 bar"));
    EXPECT_TRUE(bar.validate(true).isEmpty());
    // 1024 clocks is no division, so the first one above it, 16 bars, is selected; 2000 is past
    // the list and selects nothing; 10 selects 1/8 as the first division not below it.
    EXPECT_EQ(ComboValue::fromVariant(KindView(withRate(lfoModifier(0, 0, true), 1024)).value(3)).selectedLabel(),
              QStringLiteral("16 bars"));
    EXPECT_EQ(ComboValue::fromVariant(KindView(withRate(lfoModifier(0, 0, true), 2000)).value(3)).selected, -1);
    EXPECT_EQ(ComboValue::fromVariant(KindView(withRate(lfoModifier(0, 0, true), 10)).value(3)).selectedLabel(),
              QStringLiteral("1/8"));
}

// Whether a row has effect is answered by isParamActive, apart from isAvailable, which stays true
// for every case here.
TEST(LfoKinds, ParametersWithoutEffect)
{
    struct Case { const char *name; pipe_t record; int32_t index; bool active; };
    const Case cases[] = {
        {"phase with sine", lfoSource(), 4, true},
        {"phase with noise", lfoSource(LFO_WAVE_NOISE), 4, false},
        {"duty cycle with square", lfoSource(LFO_WAVE_SQUARE), 7, false},
        {"duty cycle with PWM", lfoSource(LFO_WAVE_PWM), 7, true},
        {"source depth with Sample & Hold", lfoSource(LFO_WAVE_SAMPLE_AND_HOLD), 5, true},
        {"modifier depth, Sample & Hold free running", lfoModifier(LFO_WAVE_SAMPLE_AND_HOLD), 5, false},
        {"modifier depth, Sample & Hold modulating", lfoModifier(LFO_WAVE_SAMPLE_AND_HOLD, 1), 5, true},
        {"modifier phase with noise", lfoModifier(LFO_WAVE_NOISE, 1), 4, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        KindView view(c.record);
        // Records of the source and of the modifier both give a pipe that casts to LFOSourcePipe.
        const auto *lfo = dynamic_cast<const LFOSourcePipe *>(&view.pipe());
        ASSERT_TRUE(lfo);
        EXPECT_EQ(lfo->isParamActive(c.record, &view.param(c.index)), c.active);
        EXPECT_TRUE(view.param(c.index).isAvailable(c.record)) << "inactive rows stay available";
    }
}

TEST(LfoKinds, EditsReadBackThroughTheEngine)
{
    // Free rates write hertz times 1024 (2.5 gives 2560, 30 gives 30720), phase writes degrees
    // times 256 / 360 rounded (359 gives 255.3, so 255, read back as 358.6°) and duty writes
    // percent times 255 / 100 (50.2 gives 128, read back as 50.20%). Input of the wrong form for
    // the mode, a division past the list, or input to a row without effect gives no edit.
    // Switching sync makes the engine reset the rate, to a bar or to 1 Hz, and a depth percentage
    // equal to the stored one writes nothing.
    const EditCase cases[] = {
        {"controller", lfoSource(), 1, integer(74), ParamEdit{{1, 74}}, "74"},
        {"resolution", lfoSource(), 2, choice(3), ParamEdit{{2, 3}}, "128 Hz"},
        {"free rate", lfoSource(), 3, real(2.5), ParamEdit{{3, 2560}}, "2.5 Hz"},
        {"slowest free rate", lfoSource(), 3, real(1.0 / 1024), ParamEdit{{3, 1}}, "0.000976563 Hz"},
        {"fastest free rate", lfoSource(), 3, real(30), ParamEdit{{3, 30720}}, "30 Hz"},
        {"a division while free running", lfoSource(), 3, choice(15), ParamEdit::none(), "1 Hz"},
        {"phase", lfoSource(), 4, real(90), ParamEdit{{4, 64}}, "90.0°"},
        {"phase half a cycle", lfoSource(), 4, real(180), ParamEdit{{4, 128}}, "180.0°"},
        {"phase rounds to the nearest step", lfoSource(), 4, real(359), ParamEdit{{4, 255}}, "358.6°"},
        {"phase without effect", lfoSource(LFO_WAVE_NOISE), 4, real(90), ParamEdit::none(), "N/A"},
        {"depth", lfoSource(), 5, integer(100), ParamEdit{{5, 100}}, "100"},
        {"waveform", lfoSource(), 6, choice(LFO_WAVE_PWM), ParamEdit{{6, 4}}, "PWM", 7, "15.69%"},
        {"waveform to noise", lfoSource(), 6, choice(LFO_WAVE_NOISE), ParamEdit{{6, 6}}, "Noise", 4, "N/A"},
        {"duty cycle", lfoSource(LFO_WAVE_PWM), 7, real(50.2), ParamEdit{{7, 128}}, "50.20%"},
        {"full duty cycle", lfoSource(LFO_WAVE_PWM), 7, real(100), ParamEdit{{7, 255}}, "100.00%"},
        {"duty cycle without effect", lfoSource(LFO_WAVE_SINE), 7, real(50), ParamEdit::none(), "N/A"},
        {"stop", lfoSource(), 8, flag(false), ParamEdit{{8, 0}}, "No"},
        {"output off", lfoSource(), 9, flag(false), ParamEdit{{9, 0}}, "No"},
        {"one shot", lfoSource(), 16, flag(true), ParamEdit{{16, 1}}, "Yes"},
        {"14-bit", lfoSource(), 17, flag(true), ParamEdit{{17, 1}}, "Yes"},
        {"synced rate", lfoModifier(0, 0, true), 3, choice(9), ParamEdit{{3, 24}}, "1/4"},
        {"shortest synced rate", lfoModifier(0, 0, true), 3, choice(0), ParamEdit{{3, 2}}, "1/32T"},
        {"longest synced rate", lfoModifier(0, 0, true), 3, choice(21), ParamEdit{{3, 1536}}, "16 bars"},
        {"a division past the list", lfoModifier(0, 0, true), 3, choice(22), ParamEdit::none(), "1 bar"},
        {"hertz while synced", lfoModifier(0, 0, true), 3, real(2), ParamEdit::none(), "1 bar"},
        {"mode", lfoModifier(), 10, choice(1), ParamEdit{{10, 1}}, "Active Mod."},
        {"retrigger", lfoModifier(), 11, choice(2), ParamEdit{{11, 2}}, "On Chord"},
        {"sync on resets the rate to a bar", lfoModifier(), 12, flag(true), ParamEdit{{12, 1}}, "Yes", 3, "1 bar"},
        {"sync off resets the rate to 1 Hz", withRate(lfoModifier(0, 0, true), 24), 12, flag(false), ParamEdit{{12, 0}},
         "No", 3, "1 Hz"},
        {"retrigger on system common", lfoModifier(), 13, flag(false), ParamEdit{{13, 0}}, "No"},
        {"start on system common", lfoModifier(), 14, flag(false), ParamEdit{{14, 0}}, "No"},
        {"percentage depth", lfoModifier(LFO_WAVE_SAMPLE_AND_HOLD, 1), 5, integer(100), ParamEdit{{5, 128}}, "100%"},
        {"largest percentage depth", lfoModifier(LFO_WAVE_SAMPLE_AND_HOLD, 2), 5, integer(200), ParamEdit{{5, 255}},
         "200%"},
        {"the percentage of the stored depth", lfoModifier(LFO_WAVE_SAMPLE_AND_HOLD, 1), 5, integer(50),
         ParamEdit::none(), "50%"},
        {"depth without effect", lfoModifier(LFO_WAVE_SAMPLE_AND_HOLD), 5, integer(50), ParamEdit::none(), "N/A"},
        {"modifier depth as a byte", lfoModifier(LFO_WAVE_SINE, 1), 5, integer(200), ParamEdit{{5, 200}}, "200"},
        {"mode to free running makes the depth inactive", lfoModifier(LFO_WAVE_SAMPLE_AND_HOLD, 1), 10, choice(0),
         ParamEdit{{10, 0}}, "Free Running", 5, "N/A"},
    };
    checkEditCases(cases);
}

TEST(LfoKinds, RetriggerAndTheFourteenBitSwitchRestartThePreview)
{
    // Counts the callbacks an edit's action makes, to tell a preview reset from a port-name edit.
    struct Actions : IPipeModelActions
    {
        void editPortName(uint16_t) override { ++ports; }
        void resetPreview() override { ++resets; }
        int ports = 0;
        int resets = 0;
    };
    for (const pipe_t &record : {lfoSource(), lfoModifier()}) {
        KindView view(record);
        const ParamEdit pressed = view.edit(15, QVariant(true));
        // The manual retrigger press is a preview edit writing 0, not 1, and carries an action
        // that resets the preview; the release is no change at all.
        EXPECT_EQ(pressed, previewEdit(15, 0));
        ASSERT_TRUE(pressed.action);
        Actions actions;
        pressed.action(actions);
        EXPECT_EQ(actions.resets, 1);
        EXPECT_TRUE(view.edit(15, QVariant(false)).isNoChange());

        // Switching 14-bit on is an ordinary stored write that also resets the preview once and
        // edits no port name.
        const ParamEdit bits = view.edit(17, flag(true));
        EXPECT_EQ(bits, (ParamEdit{{17, 1}}));
        EXPECT_FALSE(bits.preview);
        ASSERT_TRUE(bits.action);
        bits.action(actions);
        EXPECT_EQ(actions.resets, 2);
        EXPECT_EQ(actions.ports, 0);

        EXPECT_FALSE(view.edit(16, flag(true)).action) << "other switches leave the preview alone";
    }
}

TEST(LfoKinds, Dependencies)
{
    // Phase and duty cycle wait on the waveform, and a waveform change redoes the layout; on the
    // modifier the rate waits on sync and the depth on waveform and mode, and mode and sync redo
    // the layout as well.
    checkDependencies(lfoSource(), 4, {6}, false);
    checkDependencies(lfoSource(), 7, {6}, false);
    checkDependencies(lfoSource(), 6, {}, true);
    checkDependencies(lfoSource(), 3, {}, false);
    checkDependencies(lfoSource(), 12, {}, false); // not in the source's list
    checkDependencies(lfoModifier(), 3, {12}, false);
    checkDependencies(lfoModifier(), 5, {6, 10}, false);
    checkDependencies(lfoModifier(), 4, {6}, false);
    checkDependencies(lfoModifier(), 6, {}, true);
    checkDependencies(lfoModifier(), 10, {}, true);
    checkDependencies(lfoModifier(), 12, {}, true);
    checkDependencies(lfoModifier(), 1, {}, false);
}

// ---- Note Length ---------------------------------------------------------------------------

pipe_t noteLength(bool sync = true, uint16_t length = NOTE_LENGTH_SYNCED_DEFAULT, uint8_t trigger = 0)
{
    // Builds a Note Length record: word 0 holds the length, counted in clocks when synced (24 is
    // 1/4) and in milliseconds when not, with the trigger choice set last.
    pipe_t p;
    note_length_init(&p);
    note_length_set_sync(&p, sync);
    pipe_set_word0(&p, length);
    note_length_set_trigger(&p, trigger);
    return p;
}

pipe_t noteLengthGate(uint8_t gate)
{
    pipe_t p = noteLength();
    // Byte 4 is the gate: 128 shows 100%, 255 shows 200% and 0 shows 0%.
    pipe_set_byte4(&p, gate);
    return p;
}

TEST(NoteLengthKind, ParameterListAndDependencies)
{
    const ParamNames expected[] = {
        {1, "Length", "length"}, {2, "Gate", "gate"}, {3, "Trigger", "trigger"}, {4, "Sync", "sync"}, {5, "Decay", "decay"},
    };
    checkParamList(noteLength(), expected);
    // The length waits on sync and the decay on the trigger, and changing trigger or sync redoes
    // the layout; decay is unavailable under a Note On trigger and available under Note Off.
    checkDependencies(noteLength(), 1, {4}, false);
    checkDependencies(noteLength(), 5, {3}, false);
    checkDependencies(noteLength(), 3, {}, true);
    checkDependencies(noteLength(), 4, {}, true);
    checkDependencies(noteLength(), 2, {}, false);

    KindView noteOn(noteLength(true, 24, NOTE_LENGTH_TRIGGER_NOTE_ON));
    EXPECT_FALSE(noteOn.param(5).isAvailable(noteOn.record()));
    EXPECT_TRUE(noteOn.param(1).isAvailable(noteOn.record()));
    KindView noteOff(noteLength(true, 24, NOTE_LENGTH_TRIGGER_NOTE_OFF));
    EXPECT_TRUE(noteOff.param(5).isAvailable(noteOff.record()));
    // Index 7 is past the list and has neither a name nor a display value.
    EXPECT_TRUE(noteOff.param(7).name(noteOff.record()).isEmpty());
    EXPECT_FALSE(noteOff.param(7).displayValue(noteOff.record()).isValid());
}

TEST(NoteLengthKind, ValuesAndTexts)
{
    // A length that is no division shows its clock count, and the decay default reads 60000 ms.
    const ShownCase cases[] = {
        {"new length", noteLength(), 1, "1/4"},
        {"length off the list", noteLength(true, 10), 1, "1 / 10 clocks"},
        {"milliseconds", noteLength(false, 250), 1, "250 ms"},
        {"gate x1", noteLengthGate(128), 2, "100%"},
        {"gate at the top", noteLengthGate(255), 2, "200%"},
        {"gate closed", noteLengthGate(0), 2, "0%"},
        {"trigger", noteLength(), 3, "Note On"},
        {"trigger note off", noteLength(true, 24, 1), 3, "Note Off"},
        {"sync", noteLength(), 4, "Yes"},
        {"decay", noteLength(), 5, "60000 ms"},
    };
    checkShownCases(cases);
    EXPECT_EQ(IntegerValue::fromVariant(KindView(noteLengthGate(128)).value(2)), IntegerValue(100, 0, 200));
    // Millisecond lengths span 1 to 60000; a stored 0 reads as 1 and 65000 as 60000.
    EXPECT_EQ(IntegerValue::fromVariant(KindView(noteLength(false, 0)).value(1)), IntegerValue(1, 1, 60000));
    EXPECT_EQ(IntegerValue::fromVariant(KindView(noteLength(false, 65000)).value(1)).value, 60000);
    // The choice selects the first division not below 10 clocks, 1/8, though the text shows 1 / 10
    // clocks.
    EXPECT_EQ(ComboValue::fromVariant(KindView(noteLength(true, 10)).value(1)).selectedLabel(), QStringLiteral("1/8"));
}

TEST(NoteLengthKind, EditsReadBackThroughTheEngine)
{
    // Each row here answers no edit for input equal to the stored value, and input of the wrong
    // form for the sync state (a division while free, milliseconds while synced) writes nothing.
    // Switching sync makes the engine reset the length, to 250 ms when off and to a quarter when
    // on. A gate percentage becomes a byte as 50 to 64 and 200 to 255.
    const EditCase cases[] = {
        {"length division", noteLength(), 1, choice(6), ParamEdit{{1, 12}}, "1/8"},
        {"length: the stored division", noteLength(), 1, choice(9), ParamEdit::none(), "1/4"},
        {"milliseconds while synced", noteLength(), 1, integer(300), ParamEdit::none(), "1/4"},
        {"length in milliseconds", noteLength(false, 250), 1, integer(300), ParamEdit{{1, 300}}, "300 ms"},
        {"longest length", noteLength(false, 250), 1, integer(60000), ParamEdit{{1, 60000}}, "60000 ms"},
        {"a division while free", noteLength(false, 250), 1, choice(3), ParamEdit::none(), "250 ms"},
        {"gate 50%", noteLengthGate(128), 2, integer(50), ParamEdit{{2, 64}}, "50%"},
        {"gate 200%", noteLengthGate(128), 2, integer(200), ParamEdit{{2, 255}}, "200%"},
        {"gate: the stored byte", noteLengthGate(128), 2, integer(100), ParamEdit::none(), "100%"},
        {"trigger note off", noteLength(), 3, choice(1), ParamEdit{{3, 1}}, "Note Off"},
        {"trigger: the stored one", noteLength(), 3, choice(0), ParamEdit::none(), "Note On"},
        {"sync off resets the length to 250 ms", noteLength(), 4, flag(false), ParamEdit{{4, 0}}, "No", 1, "250 ms"},
        {"sync on resets the length to a quarter", noteLength(false, 900), 4, flag(true), ParamEdit{{4, 1}}, "Yes", 1,
         "1/4"},
        {"sync: the stored state", noteLength(), 4, flag(true), ParamEdit::none(), "Yes"},
        {"decay", noteLength(true, 24, 1), 5, integer(1500), ParamEdit{{5, 1500}}, "1500 ms"},
        {"decay: the stored value", noteLength(true, 24, 1), 5, integer(60000), ParamEdit::none(), "60000 ms"},
        {"unknown index", noteLength(), 6, integer(1), ParamEdit::none(), nullptr},
    };
    checkEditCases(cases);
}

} // namespace

} // namespace file_kinds_clocked_test
