/*
 * Tests the LFO pipe kind in three stages: the wave functions lfo_wave_value and lfo_wave_shape
 * called directly, then LFO records driven through PipeRig by ticks, parameter writes, incoming
 * events and mapped values, and finally a source row in a pipeline. Most tests build a Saw Up with
 * makeSaw. They tick it with run, in steps small enough that each tick holds at most one sample,
 * and read back the controller values that valuesOf picks from the sent events. A value is a
 * 14-bit position around the centre 8192, and a 7-bit send carries its top seven bits, so the
 * centre is 64 and 10240 goes out as 80. A sample that leaves the sent value unchanged is not
 * sent, which is why each saw list lacks the first sample, the one at the centre.
 */
#include "pipecore/lfowave.h"
#include "pipecore/records_basic.h"
#include "pipecore/records_lfo.h"
#include "support/enginerig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_clocked_lfo_test {

using namespace enginetest;

namespace {

using Events = std::vector<std::string>;

// At the default of 8 samples a second, one sample period is 3125 / 8 = 390.625 units.
constexpr int kOneSecond = 3125; // engine units of 0.32 ms

pipe_t makeLfo(bool modifier)
{
    // lfo_init gives the defaults checked in InitialiserDefaults. The modifier flag is set
    // afterwards, and with it set the record is no longer a source.
    pipe_t p;
    lfo_init(&p);
    if (modifier)
        pipe_set_modifier_flag(&p, 1);
    return p;
}

// A source (or modifier) sending Saw Up at 1 Hz, 8 samples a second, depth 64, controller 3.
pipe_t makeSaw(bool modifier = false)
{
    pipe_t p = makeLfo(modifier);
    // Resolution 0 is 8 samples a second. The default rate of 1024 is one cycle a second, and
    // depth 64 and controller 3 are also lfo_init's defaults.
    lfo_set_waveform(&p, LFO_WAVE_SAW_UP);
    lfo_set_resolution(&p, 0);
    return p;
}

// Ticks through `units` in steps of at most `step` units and collects what was sent. The LFO
// computes one value per tick, so a step must not hold more than one output sample.
std::vector<midi_event_t> run(PipeRig &rig, int units, int maxStep = 125)
{
    std::vector<midi_event_t> sent;
    while (units > 0) {
        // The last step takes what remains, so units need not be a multiple of maxStep: 1172 units
        // make nine steps of 125 and one of 47.
        const int step = units < maxStep ? units : maxStep;
        for (const midi_event_t &e : rig.tick(uint8_t(step)))
            sent.push_back(e);
        units -= step;
    }
    return sent;
}

// The values sent on one controller, in order.
std::vector<int> valuesOf(const std::vector<midi_event_t> &events, uint8_t controller)
{
    std::vector<int> values;
    for (const midi_event_t &e : events) {
        // A controller change as the rig sends it: first byte 0xFB, a 0xBn status on any channel,
        // then the controller number; bytes[3] is the 7-bit value.
        if (e.bytes[0] == 0xFB && (e.bytes[1] & 0xF0) == 0xB0 && e.bytes[2] == controller)
            values.push_back(e.bytes[3]);
    }
    return values;
}

// ---- Waveform shapes -----------------------------------------------------------------------

TEST(LfoWave, ShapesAndValues)
{
    struct Case
    {
        const char *name;
        uint8_t waveform;
        float position;
        uint8_t depth;
        uint8_t duty;
        uint16_t noise;
        uint16_t value;
    };
    // With depth d the value is 8192 + shape × d × 128, rounded and limited to 0..16383. Saw Up at
    // a quarter has shape 0.5, and 0.5 × 64 × 128 = 4096 gives 12288. A square at depth 32 swings
    // ±4096. Depth 255 would reach 8192 + 16320 and is cut to 16383. At depth 1 and 1/512 of a
    // cycle the saw shape is 1/256, exactly 0.5 after scaling, which rounds to 8193.
    const Case cases[] = {
        {"saw up at 0", LFO_WAVE_SAW_UP, 0.0f, 64, 40, 0, 8192},
        {"saw up at a quarter", LFO_WAVE_SAW_UP, 0.25f, 64, 40, 0, 12288},
        {"saw up after the middle jumps down", LFO_WAVE_SAW_UP, 0.75f, 64, 40, 0, 4096},
        {"saw up only the fraction counts", LFO_WAVE_SAW_UP, 3.25f, 64, 40, 0, 12288},
        {"saw down at a quarter", LFO_WAVE_SAW_DOWN, 0.25f, 64, 40, 0, 4096},
        {"sine peak is limited to 16383", LFO_WAVE_SINE, 0.25f, 64, 40, 0, 16383},
        {"sine trough", LFO_WAVE_SINE, 0.75f, 64, 40, 0, 0},
        {"sine at a half cycle is the centre", LFO_WAVE_SINE, 0.5f, 64, 40, 0, 8192},
        {"square first half", LFO_WAVE_SQUARE, 0.49f, 32, 40, 0, 12288},
        {"square second half", LFO_WAVE_SQUARE, 0.5f, 32, 40, 0, 4096},
        {"pwm inside the duty cycle", LFO_WAVE_PWM, 0.15f, 32, 40, 0, 12288},
        {"pwm after the duty cycle", LFO_WAVE_PWM, 0.16f, 32, 40, 0, 4096},
        {"sample and hold gate is the pwm", LFO_WAVE_SAMPLE_AND_HOLD, 0.15f, 32, 40, 0, 12288},
        {"triangle at 0 is the centre", LFO_WAVE_TRIANGLE, 0.0f, 32, 40, 0, 8192},
        {"triangle top at a quarter", LFO_WAVE_TRIANGLE, 0.25f, 32, 40, 0, 12288},
        {"triangle bottom at three quarters", LFO_WAVE_TRIANGLE, 0.75f, 32, 40, 0, 4096},
        {"noise top", LFO_WAVE_NOISE, 0.0f, 32, 40, 32767, 12288},
        {"noise bottom", LFO_WAVE_NOISE, 0.0f, 32, 40, 0, 4096},
        {"noise reads 15 bits", LFO_WAVE_NOISE, 0.0f, 32, 40, 0x8000, 4096},
        {"waveform 8 is flat", 8, 0.25f, 255, 40, 0, 8192},
        {"waveform 15 is flat", 15, 0.25f, 255, 40, 0, 8192},
        {"depth 0 is flat", LFO_WAVE_SQUARE, 0.25f, 0, 40, 0, 8192},
        {"full depth is limited", LFO_WAVE_SAW_UP, 0.25f, 255, 40, 0, 16383},
        {"a half rounds away from zero", LFO_WAVE_SAW_UP, 1.0f / 512.0f, 1, 40, 0, 8193},
        {"a negative half rounds away from zero", LFO_WAVE_SAW_UP, -1.0f / 512.0f, 1, 40, 0, 8191},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The PWM pulse is high below duty / 256; with 40 that is 0.15625, so 0.15 is high and
        // 0.16 low. Noise reads only the low 15 bits, so 0x8000 gives the same as 0, and waveforms
        // 8 and 15 are flat.
        EXPECT_EQ(lfo_wave_value(c.waveform, c.position, c.depth, c.duty, c.noise), c.value);
    }
    // The raw shape before scaling: Saw Down at a quarter is -0.5. PWM takes the fraction of the
    // phase, so it is 1 at 0.4 but -1 at -0.4, whose fraction 0.6 is past the 0.5 duty.
    EXPECT_FLOAT_EQ(lfo_wave_shape(LFO_WAVE_SAW_DOWN, 0.25f, 0.5f, 0), -0.5f);
    EXPECT_FLOAT_EQ(lfo_wave_shape(LFO_WAVE_PWM, 0.4f, 0.5f, 0), 1.0f);
    EXPECT_FLOAT_EQ(lfo_wave_shape(LFO_WAVE_PWM, -0.4f, 0.5f, 0), -1.0f); // frac(-0.4) = 0.6
}

// ---- Parameters ----------------------------------------------------------------------------

TEST(LfoKind, InitialiserDefaults)
{
    PipeRig rig(makeLfo(false));
    // Parameter numbers as the write tests use them: 1 controller, 2 resolution, 3 rate, 4 phase,
    // 5 depth, 6 waveform, 7 duty, 8 started, 9 output, 10 mode, 11 retrigger, 12 sync, 13 and 14
    // retrigger and start on system common, 15 manual retrigger, 16 one shot, 17 14-bit.
    const std::pair<int, int> expected[] = {{1, 3}, {2, 1}, {3, 1024}, {4, 0}, {5, 64}, {6, 2}, {7, 40},
                                            {8, 1}, {9, 1}, {10, 0}, {11, 0}, {12, 0}, {13, 1}, {14, 1},
                                            {15, 0}, {16, 0}, {17, 0}, {18, 0}};
    for (const auto &[param, value] : expected)
        EXPECT_EQ(rig.getParam(param), value) << param;
    EXPECT_TRUE(rig.record().isSource());
    EXPECT_FALSE(makeLfo(true).isSource());
}

TEST(LfoKind, ParameterWritesKeepTheFieldWidths)
{
    struct Case
    {
        const char *name;
        int param;
        int value;
        int readParam;
        int readBack;
    };
    // Each field keeps only its own bits: 200 & 0x7F = 72, 40000 − 32768 = 7232, 300 − 256 = 44,
    // 17 & 0xF = 1 and 6 & 3 = 2. The controller, rate and sync rows also check that the flag
    // sharing the field's word is left alone.
    const Case cases[] = {
        {"controller", 1, 74, 1, 74},
        {"controller keeps 7 bits", 1, 200, 1, 72},
        {"controller keeps output enabled", 1, 200, 9, 1},
        {"resolution keeps 2 bits", 2, 6, 2, 2},
        {"rate keeps 15 bits", 3, 40000, 3, 7232},
        {"rate keeps started", 3, 40000, 8, 1},
        {"phase byte", 4, 300, 4, 44},
        {"depth", 5, 255, 5, 255},
        {"waveform keeps 4 bits", 6, 17, 6, 1},
        {"duty cycle", 7, 128, 7, 128},
        {"stop", 8, 0, 8, 0},
        {"output off", 9, 0, 9, 0},
        {"mode 3 is stored", 10, 3, 10, 3},
        {"retrigger first note", 11, 2, 11, 2},
        {"sync on sets 96 clocks", 12, 1, 3, 96},
        {"sync on stops", 12, 1, 8, 0},
        {"sync on keeps output", 12, 1, 9, 1},
        {"retrigger on sys common off", 13, 0, 13, 0},
        {"start on sys common off", 14, 0, 14, 0},
        {"one shot", 16, 5, 16, 1},
        {"14-bit", 17, 1, 17, 1},
        {"index 18 ignored", 18, 1, 1, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeLfo(false));
        rig.setParam(c.param, c.value);
        EXPECT_EQ(rig.getParam(c.readParam), c.readBack);
        rig.setParamAsEditor(c.param, c.value); // the same write without state changes nothing more
        EXPECT_EQ(rig.getParam(c.readParam), c.readBack);
    }
}

TEST(LfoKind, SyncSwitchSetsTheDefaultRateAndStops)
{
    PipeRig rig(makeLfo(false));
    rig.setParam(12, 1);
    EXPECT_EQ(rig.getParam(3), 96);
    EXPECT_EQ(rig.getParam(8), 0);
    rig.setParam(8, 1);
    rig.setParam(3, 48);
    // Sync off puts the free rate back to 1024 and stops again, whatever rate and run state were
    // set while synced.
    rig.setParam(12, 0);
    EXPECT_EQ(rig.getParam(12), 0);
    EXPECT_EQ(rig.getParam(3), 1024);
    EXPECT_EQ(rig.getParam(8), 0);
    rig.setParam(3, 2048);
    rig.setParam(12, 0); // its current value: nothing happens
    EXPECT_EQ(rig.getParam(3), 2048);
}

TEST(LfoKind, ManualRetriggerAlwaysRestartsOtherSameValueWritesDoNothing)
{
    PipeRig rig(makeSaw());
    EXPECT_EQ(valuesOf(run(rig, 1172), 3), (std::vector<int>{80, 96})); // three samples
    rig.setParam(8, 1); // already started: no restart
    // 391 units add one sample period, so the saw goes on from 96 to 112 without a restart.
    EXPECT_EQ(valuesOf(run(rig, 391), 3), (std::vector<int>{112}));
    rig.setParam(15, 0); // restart from phase 0, whatever the value
    EXPECT_EQ(rig.getParam(15), 0);
    // 80 is one step into a fresh cycle; going on would have given 0 and then 16.
    EXPECT_EQ(valuesOf(run(rig, 782), 3), (std::vector<int>{80}));
    rig.setParam(8, 0);
    rig.setParam(8, 1); // a change from 0 to 1 restarts
    EXPECT_EQ(valuesOf(run(rig, 782), 3), (std::vector<int>{80}));
}

// ---- Free-running output -------------------------------------------------------------------

TEST(LfoKind, FreeRunningSawSendsOneValuePerSample)
{
    PipeRig rig(makeSaw());
    // Eight samples a second: phase 0 repeats the centre (nothing sent), then 1/8 steps.
    const std::vector<midi_event_t> sent = run(rig, kOneSecond);
    // Samples fall at 1/8 to 7/8 of the cycle. 8192 + 2048 = 10240 goes out as 0x50 (80), then 96
    // and 112. At 1/2 the saw jumps to 0, then 16, 32 and 48.
    EXPECT_EQ(describe(sent), (Events{"FB B0 03 50", "FB B0 03 60", "FB B0 03 70", "FB B0 03 00", "FB B0 03 10",
                                      "FB B0 03 20", "FB B0 03 30"}));
}

TEST(LfoKind, ResolutionSetsTheSampleRate)
{
    struct Case
    {
        const char *name;
        uint8_t resolution;
        size_t sends;
    };
    // Samples a second are 8, 16, 64 and 128. The first of each run is the centre and is not sent,
    // so one fewer is expected.
    const Case cases[] = {
        {"8 Hz", 0, 7},
        {"16 Hz", 1, 15},
        {"64 Hz", 2, 63},
        {"128 Hz", 3, 127},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pipe_t p = makeSaw();
        lfo_set_resolution(&p, c.resolution);
        lfo_set_14bit(&p, 1);
        PipeRig rig(p);
        // Every sample but the first (the centre) changes the 14-bit value.
        EXPECT_EQ(valuesOf(run(rig, kOneSecond, 10), 3).size(), c.sends);
    }
}

TEST(LfoKind, FreeRateSetsCyclesPerSecond)
{
    struct Case
    {
        const char *name;
        uint16_t rate;
        std::vector<int> values;
    };
    // The rate counts 1/1024 Hz. 2048 is 2 Hz, a quarter cycle per sample, giving 96, 0, 32, 64
    // and round again. 512 is 0.5 Hz, 1/16 of a cycle per sample: 8192 + 1024 = 9216, sent as 72.
    const Case cases[] = {
        {"2 Hz: a phase of exactly 1 is kept once", 2048, {96, 0, 32, 64, 96, 0, 32}},
        {"0.5 Hz", 512, {72, 80, 88, 96, 104, 112, 120}},
        {"rate 0 stands still", 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pipe_t p = makeSaw();
        lfo_set_rate(&p, c.rate);
        PipeRig rig(p);
        EXPECT_EQ(valuesOf(run(rig, kOneSecond), 3), c.values);
    }
}

TEST(LfoKind, SevenBitOutputSendsOnlyWhenTheHighPartChanges)
{
    // A 1/32 Hz saw moves 1/256 of a cycle per sample: 64 units, half a 128-unit band.
    pipe_t p = makeSaw();
    lfo_set_rate(&p, 32);
    PipeRig rig(p);
    // The nth sample is 8192 + 64n. The second, 8320, sends 65, and the seventh, 8640, still sends
    // 67, so repeats of a high part are never sent.
    EXPECT_EQ(valuesOf(run(rig, kOneSecond), 3), (std::vector<int>{65, 66, 67}));

    lfo_set_14bit(&rig.record(), 1);
    const std::vector<midi_event_t> sent = run(rig, 391);
    // With 14-bit on, the eighth sample, 8704 = 68 × 128, goes out as 0x44 on controller 3, then
    // its low part 0 on controller 35 (0x23).
    EXPECT_EQ(describe(sent), (Events{"FB B0 03 44", "FB B0 23 00"}));
}

TEST(LfoKind, FourteenBitOnAHighControllerSendsOnlyTheHighPart)
{
    pipe_t p = makeSaw();
    lfo_set_14bit(&p, 1);
    // Controller 96 has no low-part partner 32 above it within 0..127, so the first step, 10240,
    // sends only its high part 0x50.
    pipe_set_7bit0(&p, 96);
    PipeRig rig(p);
    EXPECT_EQ(describe(run(rig, 782)), (Events{"FB B0 60 50"}));
}

TEST(LfoKind, DepthZeroIsFlatForEveryWaveform)
{
    for (uint8_t waveform = 0; waveform < 8; ++waveform) {
        SCOPED_TRACE(int(waveform));
        pipe_t p = makeSaw();
        lfo_set_waveform(&p, waveform);
        // Byte 6 is the depth field, written directly because makeSaw keeps the default 64.
        pipe_set_byte6(&p, 0);
        lfo_set_14bit(&p, 1);
        PipeRig rig(p);
        EXPECT_TRUE(run(rig, kOneSecond).empty());
    }
}

TEST(LfoKind, NoiseAndSourceSampleAndHoldDrawFromTheRandomSource)
{
    pipe_t noise = makeSaw();
    lfo_set_waveform(&noise, LFO_WAVE_NOISE);
    pipe_set_byte6(&noise, 32);
    PipeRig rig(noise);
    // Only the low 15 bits count, so the scripted draws give top, bottom and top again; at depth
    // 32 that is 12288 and 4096, sent as 96, 32, 96. The first sample is drawn as well, not held
    // at the centre.
    rig.env().random().script({32767, 0, 0x10000 | 32767});
    EXPECT_EQ(valuesOf(run(rig, 1172), 3), (std::vector<int>{96, 32, 96}));

    // Sample & Hold takes a new random value when its pulse flips: twice a cycle.
    pipe_t hold = makeSaw();
    lfo_set_waveform(&hold, LFO_WAVE_SAMPLE_AND_HOLD);
    pipe_set_byte7(&hold, 128); // a little over half the cycle high
    pipe_set_byte6(&hold, 32);
    PipeRig held(hold);
    held.env().random().script({32767, 0});
    // Two seconds give four flips of the pulse, each with one draw: four values from four calls,
    // alternating between the two scripted draws.
    EXPECT_EQ(valuesOf(run(held, 2 * kOneSecond), 3), (std::vector<int>{96, 32, 96, 32}));
    EXPECT_EQ(held.env().random().calls(), 4);
}

TEST(LfoKind, OneShotStopsAfterOneCycle)
{
    pipe_t p = makeSaw();
    lfo_set_one_shot(&p, 1);
    PipeRig rig(p);
    // The eighth sample, at the end of the second, completes the cycle.
    EXPECT_EQ(valuesOf(run(rig, kOneSecond), 3).size(), 7u);
    // Ending the one shot clears started (parameter 8), which is why the next second is silent.
    EXPECT_EQ(rig.getParam(8), 0);
    EXPECT_TRUE(run(rig, kOneSecond).empty());
    // Started again, it begins a fresh cycle.
    rig.setParam(8, 1);
    EXPECT_EQ(valuesOf(run(rig, kOneSecond), 3).size(), 7u);
}

TEST(LfoKind, StoppedBypassedOrOutputOffSendsNothing)
{
    PipeRig stopped(makeSaw());
    stopped.setParam(8, 0);
    EXPECT_TRUE(run(stopped, kOneSecond).empty());

    PipeRig bypassed(makeSaw());
    bypassed.setParam(0, 1);
    EXPECT_TRUE(run(bypassed, kOneSecond).empty());

    PipeRig silent(makeSaw());
    silent.setParam(9, 0);
    EXPECT_TRUE(run(silent, kOneSecond).empty());
    silent.setParam(9, 1);
    EXPECT_FALSE(run(silent, kOneSecond).empty());

    PipeRig mode3(makeSaw());
    // Mode 3 is stored, as the write test shows, but sends nothing.
    mode3.setParam(10, 3);
    EXPECT_TRUE(run(mode3, kOneSecond).empty());
}

TEST(LfoKind, ResolutionWrittenBeforeTheFirstTickKeepsTheInitialValues)
{
    // Active modulation with no controller yet modulates around the centre.
    pipe_t p = makeSaw(true);
    lfo_set_mode(&p, LFO_MODE_ACTIVE_MODULATION);
    lfo_set_resolution(&p, 1);
    PipeRig rig(p);
    // Resolution is back to 0 before the first tick, so the run samples at 8 Hz and repeats the
    // free-running saw's values.
    rig.setParam(2, 0);
    EXPECT_EQ(valuesOf(run(rig, kOneSecond), 3), (std::vector<int>{80, 96, 112, 0, 16, 32, 48}));
}

// ---- Synced rate ---------------------------------------------------------------------------

// A modifier Saw Up synced to incoming clocks (48 a second, 120 BPM) at 128 samples a second;
// gives how many times the saw wrapped over ten seconds.
int syncedWraps(int rate)
{
    // Sync is switched on before the rate is written, because switching sync sets its own rate of
    // 96 and stops; parameter 8 then starts the LFO.
    pipe_t p = makeSaw(true);
    lfo_set_resolution(&p, 3);
    lfo_set_14bit(&p, 1);
    PipeRig rig(p);
    rig.setParam(12, 1);
    rig.setParam(3, rate);
    rig.setParam(8, 1);
    int units = 0;
    int clocks = 0;
    int wraps = 0;
    int last = 64;
    // 400 ticks of 25 units cover ten seconds. Before each tick, clocks are pushed until clocks ×
    // 3125 exceeds units × 48: 48 clocks a second, 24 to a quarter note at 120 BPM.
    for (int i = 0; i < 10 * kOneSecond / 25; ++i) {
        units += 25;
        while (clocks * kOneSecond <= units * 48) {
            rig.process(realtime(0, 0xF8));
            ++clocks;
        }
        for (int v : valuesOf(rig.tick(25), 3)) {
            // Within a cycle the high part only rises at 128 Hz, so a fall of more than 64 is the
            // saw's wrap.
            if (v < last - 64)
                ++wraps;
            last = v;
        }
    }
    return wraps;
}

TEST(LfoKind, SyncedRateFollowsTheReceivedClocks)
{
    struct Case
    {
        const char *name;
        int rate;
        int wraps;
    };
    // The rate counts clocks per cycle. 24 clocks is half a second at 48 a second, so 20 cycles in
    // ten seconds. 96 gives 5. 144 gives 3.33 cycles, three whole wraps. 0 never moves.
    const Case cases[] = {
        {"a quarter note per cycle: 20 cycles in 10 s", 24, 20},
        {"a bar per cycle: 5 cycles", 96, 5},
        {"a bar and a half per cycle", 144, 3},
        {"rate 0 does not move", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(syncedWraps(c.rate), c.wraps);
    }
}

TEST(LfoKind, SyncedRateZeroKeepsThePhase)
{
    pipe_t p = makeSaw(true);
    lfo_set_14bit(&p, 1);
    lfo_set_sync_to_bpm(&p, 1);
    lfo_set_rate(&p, 0);
    PipeRig rig(p);
    // Clocks keep arriving, but a synced rate of 0 never moves the phase off the centre, so even
    // 14-bit output stays silent.
    for (int i = 0; i < 100; ++i) {
        rig.process(realtime(0, 0xF8));
        EXPECT_TRUE(rig.tick(255).empty());
    }
}

// ---- Modifier: events, retrigger, transport -------------------------------------------------

TEST(LfoKind, SourceTakesNoEvents)
{
    PipeRig rig(makeLfo(false));
    // A source LFO forwards nothing at all, not a note, not its own controller, not a Start.
    EXPECT_TRUE(rig.process({noteOn(0, 0, 60, 100), controlChange(0, 0, 3, 10), realtime(0, 0xFA)}).empty());
}

TEST(LfoKind, ModifierPassesWhatItDoesNotUse)
{
    struct Case
    {
        const char *name;
        midi_event_t event;
        bool forwarded;
    };
    // The modifier takes only controller 3 on channel 1 (channel index 0). Without 14-bit,
    // controller 35 passes like any other.
    const Case cases[] = {
        {"note on", noteOn(2, 4, 60, 100), true},
        {"the modulated controller on channel 1 is taken", controlChange(2, 0, 3, 100), false},
        {"the modulated controller on channel 2 passes", controlChange(2, 1, 3, 100), true},
        {"another controller on channel 1 passes", controlChange(2, 0, 7, 100), true},
        {"the low part without 14-bit passes", controlChange(2, 0, 35, 100), true},
        {"clock", realtime(2, 0xF8), true},
        {"pitch bend", packet(0x2E, 0xE0, 0x00, 0x40), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeLfo(true));
        rig.tick(1); // initialise
        rig.setParam(9, 0); // keep the controller output out of the way
        const std::vector<midi_event_t> sent = rig.process(c.event);
        EXPECT_EQ(sent, c.forwarded ? std::vector<midi_event_t>{c.event} : std::vector<midi_event_t>{});
    }

    // Bypassed or without a state record everything passes.
    PipeRig bypassed(makeLfo(true));
    bypassed.setParam(0, 1);
    EXPECT_EQ(bypassed.process(controlChange(0, 0, 3, 1)).size(), 1u);
    PipeRig editor(makeLfo(true));
    // Without a state record the modifier reports false and forwards even its own controller.
    EXPECT_FALSE(editor.impl()->process(editor.context(true, false), controlChange(0, 0, 3, 1)));
    EXPECT_EQ(editor.out().take().size(), 1u);
}

TEST(LfoKind, ModulationAddsTheLfoToTheIncomingController)
{
    struct Case
    {
        const char *name;
        uint8_t mode;
        uint8_t waveform;
        bool fourteenBit;
        std::vector<midi_event_t> input;
        Events sent;
    };
    // Passive mode at the centre adds 0, so input 100 goes out as 100 (0x64). A second 100 falls
    // in the band already sent, and nothing goes out. In 14-bit mode the low part 5 is held until
    // the high part arrives, then both are sent, high first.
    const Case cases[] = {
        {"passive: the controller passes at the LFO's centre", LFO_MODE_PASSIVE_MODULATION, LFO_WAVE_SAW_UP, false,
         {controlChange(0, 0, 3, 100)}, {"FB B0 03 64"}},
        {"passive: the same band sends nothing again", LFO_MODE_PASSIVE_MODULATION, LFO_WAVE_SAW_UP, false,
         {controlChange(0, 0, 3, 100), controlChange(0, 0, 3, 100)}, {"FB B0 03 64"}},
        {"passive 14-bit: the low part waits for the next high part", LFO_MODE_PASSIVE_MODULATION, LFO_WAVE_SAW_UP,
         true, {controlChange(0, 0, 35, 5), controlChange(0, 0, 3, 100)}, {"FB B0 03 64", "FB B0 23 05"}},
        {"sample and hold scales the input by the depth", LFO_MODE_ACTIVE_MODULATION, LFO_WAVE_SAMPLE_AND_HOLD,
         false, {controlChange(0, 0, 3, 100)}, {"FB B0 03 76"}},
        {"free running modifier sends its own value, here unchanged", LFO_MODE_FREE_RUNNING, LFO_WAVE_SAW_UP, false,
         {controlChange(0, 0, 3, 100)}, {}},
        {"free running sample and hold ignores the input", LFO_MODE_FREE_RUNNING, LFO_WAVE_SAMPLE_AND_HOLD, false,
         {controlChange(0, 0, 3, 100)}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pipe_t p = makeSaw(true);
        lfo_set_mode(&p, c.mode);
        lfo_set_waveform(&p, c.waveform);
        lfo_set_14bit(&p, c.fourteenBit);
        PipeRig rig(p);
        rig.tick(1); // initialise: last value and last sent at the centre
        std::vector<midi_event_t> sent;
        for (const midi_event_t &e : c.input) {
            for (const midi_event_t &out : rig.process(e))
                sent.push_back(out);
        }
        EXPECT_EQ(describe(sent), c.sent);
    }
}

TEST(LfoKind, PassiveModulationSendsOnlyWhenTheControllerArrivesActiveAlsoOnSamples)
{
    for (uint8_t mode : {LFO_MODE_PASSIVE_MODULATION, LFO_MODE_ACTIVE_MODULATION}) {
        SCOPED_TRACE(int(mode));
        pipe_t p = makeSaw(true);
        lfo_set_mode(&p, mode);
        PipeRig rig(p);
        rig.tick(1);
        rig.process(controlChange(0, 0, 3, 64)); // input 8192: the output is the LFO alone
        const std::vector<int> onTicks = valuesOf(run(rig, 1172), 3);
        // Passive mode sends only when a controller arrives, so the ticks send nothing. The later
        // input 40 is 5120, and with the saw's +4096 it becomes 9216, sent as 72 (0x48).
        if (mode == LFO_MODE_PASSIVE_MODULATION) {
            EXPECT_TRUE(onTicks.empty());
            // The controller brings the LFO's last value along: the saw was at a quarter (+4096).
            EXPECT_EQ(describe(rig.process(controlChange(0, 0, 3, 40))), Events{"FB B0 03 48"});
        } else {
            // Active mode also sends on each sample; with the input at the centre, the output is
            // the saw alone, 80 and 96.
            EXPECT_EQ(onTicks, (std::vector<int>{80, 96}));
        }
    }
}

TEST(LfoKind, NoteRetriggerRules)
{
    struct Case
    {
        const char *name;
        uint8_t retrigger;
        std::vector<midi_event_t> events;
        std::vector<bool> results;
    };
    // FIRST_NOTE retriggers only when no note is held. A note off or a velocity-0 note on releases
    // a key, even from another channel, and Control Change 123 on the second channel forgets every
    // held note. process reports true where the cycle restarted.
    const Case cases[] = {
        {"none", LFO_RETRIGGER_NONE, {noteOn(0, 0, 60, 100), noteOn(0, 0, 64, 100)}, {false, false}},
        {"every note", LFO_RETRIGGER_EVERY_NOTE, {noteOn(0, 0, 60, 100), noteOn(0, 0, 64, 100)}, {true, true}},
        {"first note of a chord", LFO_RETRIGGER_FIRST_NOTE,
         {noteOn(0, 0, 60, 100), noteOn(0, 0, 64, 100), noteOff(0, 0, 60), noteOff(0, 0, 64), noteOn(0, 0, 67, 90)},
         {true, false, false, false, true}},
        {"a note on with velocity 0 releases", LFO_RETRIGGER_FIRST_NOTE,
         {noteOn(0, 0, 60, 100), noteOn(0, 0, 60, 0), noteOn(0, 0, 62, 100)}, {true, false, true}},
        {"notes are held across channels", LFO_RETRIGGER_FIRST_NOTE,
         {noteOn(0, 0, 60, 100), noteOff(0, 5, 60), noteOn(0, 0, 62, 100)}, {true, false, true}},
        {"all notes off on channel 2 forgets the held notes", LFO_RETRIGGER_FIRST_NOTE,
         {noteOn(0, 0, 60, 100), controlChange(0, 1, 123, 0), noteOn(0, 0, 62, 100)}, {true, false, true}},
        {"all notes off on channel 1 is just another controller", LFO_RETRIGGER_FIRST_NOTE,
         {noteOn(0, 0, 60, 100), controlChange(0, 0, 123, 0), noteOn(0, 0, 62, 100)}, {true, false, false}},
        {"the engine's release packet forgets them", LFO_RETRIGGER_FIRST_NOTE,
         {noteOn(0, 0, 60, 100), packet(0x00, 0x80, 0x00, 0x01), noteOn(0, 0, 62, 100)}, {true, false, true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pipe_t p = makeSaw(true);
        lfo_set_retrigger(&p, c.retrigger);
        // Output is off, so the only events out are the forwarded inputs checked below.
        lfo_set_output_enabled(&p, 0);
        PipeRig rig(p);
        rig.tick(1);
        ASSERT_EQ(c.events.size(), c.results.size());
        for (size_t i = 0; i < c.events.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(rig.impl()->process(rig.context(), c.events[i]), c.results[i]);
            EXPECT_EQ(rig.out().take(), std::vector<midi_event_t>{c.events[i]});
        }
    }
}

TEST(LfoKind, NoteRetriggerRestartsTheCycle)
{
    pipe_t p = makeSaw(true);
    lfo_set_retrigger(&p, LFO_RETRIGGER_EVERY_NOTE);
    PipeRig rig(p);
    EXPECT_EQ(valuesOf(run(rig, 1172), 3), (std::vector<int>{80, 96}));
    rig.process(noteOn(0, 0, 60, 100));
    // The same first two values come again, so the note restarted the cycle from phase 0.
    EXPECT_EQ(valuesOf(run(rig, 1172), 3), (std::vector<int>{80, 96}));
}

TEST(LfoKind, TransportRules)
{
    struct Case
    {
        const char *name;
        bool startOnSysCommon;
        bool retriggerOnSysCommon;
        bool startedBefore;
        midi_event_t event;
        bool result;
        int startedAfter;
    };
    // Start and Continue start a stopped LFO only when start-on-system-common is set. While
    // running, Start restarts only with retrigger set, and Continue does nothing. Stop is followed
    // only with start-on-system-common set, and Song Position restarts only with retrigger set.
    // Song Select and Clock change nothing here, and every event is forwarded.
    const Case cases[] = {
        {"start starts a stopped LFO", true, false, false, realtime(0, 0xFA), true, 1},
        {"start while running without retrigger", true, false, true, realtime(0, 0xFA), false, 1},
        {"start while running with retrigger restarts", true, true, true, realtime(0, 0xFA), true, 1},
        {"start not followed", false, false, false, realtime(0, 0xFA), false, 0},
        {"continue starts a stopped LFO", true, true, false, realtime(0, 0xFB), true, 1},
        {"continue while running", true, true, true, realtime(0, 0xFB), false, 1},
        {"stop stops", true, true, true, realtime(0, 0xFC), true, 0},
        {"stop not followed", false, true, true, realtime(0, 0xFC), false, 1},
        {"song position restarts", false, true, true, packet(0x03, 0xF2, 0x00, 0x00), true, 1},
        {"song position without retrigger", true, false, true, packet(0x03, 0xF2, 0x00, 0x00), false, 1},
        {"song select is not a retrigger", true, true, true, packet(0x02, 0xF3, 0x01, 0x00), false, 1},
        {"clock only counts", true, true, false, realtime(0, 0xF8), false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pipe_t p = makeSaw(true);
        lfo_set_start_on_sys_common(&p, c.startOnSysCommon);
        lfo_set_retrigger_on_sys_common(&p, c.retriggerOnSysCommon);
        lfo_set_started(&p, c.startedBefore);
        PipeRig rig(p);
        EXPECT_EQ(rig.impl()->process(rig.context(), c.event), c.result);
        EXPECT_EQ(rig.out().take(), std::vector<midi_event_t>{c.event});
        EXPECT_EQ(rig.getParam(8), c.startedAfter);
    }
}

// ---- Mapped values -------------------------------------------------------------------------

TEST(LfoKind, MappedValues)
{
    struct Case
    {
        const char *name;
        bool synced;
        uint8_t param;
        uint8_t value;
        bool result;
        int readBack;
    };
    // Mapped values scale 0..127 into each field: resolution is value / 32 (127 gives 3, 32 the
    // stored 1), phase and depth are × 2, the free rate runs from 32 to 30720 and the synced rate
    // from 2 to 1536. The result is false when the stored value stays the same, except manual
    // retrigger, which reports true though its stored 0 stays.
    const Case cases[] = {
        {"controller", false, 1, 74, true, 74},
        {"controller unchanged", false, 1, 3, false, 3},
        {"resolution", false, 2, 127, true, 3},
        {"resolution unchanged", false, 2, 32, false, 1},
        {"free rate lowest", false, 3, 0, true, 32},
        {"free rate 1", false, 3, 1, true, 33},
        {"free rate middle", false, 3, 64, true, 7825},
        {"free rate highest", false, 3, 127, true, 30720},
        {"synced rate lowest", true, 3, 0, true, 2},
        {"synced rate a bar", true, 3, 87, true, 96},
        {"synced rate highest", true, 3, 127, true, 1536},
        {"phase", false, 4, 127, true, 254},
        {"depth", false, 5, 100, true, 200},
        {"depth unchanged", false, 5, 32, false, 64},
        {"waveform", false, 6, 127, true, 7},
        {"duty cycle", false, 7, 1, true, 2},
        {"stop", false, 8, 63, true, 0},
        {"started unchanged", false, 8, 64, false, 1},
        {"mode", false, 10, 127, true, 2},
        {"mode 1", false, 10, 43, true, 1},
        {"retrigger", false, 11, 86, true, 2},
        {"sync", false, 12, 100, true, 1},
        {"one shot", false, 16, 64, true, 1},
        {"14-bit off", false, 17, 0, false, 0},
        {"manual retrigger always reports a change", false, 15, 0, true, 0},
        {"index 18", false, 18, 127, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pipe_t p = makeLfo(false);
        // Sync is set on the record first, since the same value maps to a different rate when
        // synced.
        lfo_set_sync_to_bpm(&p, c.synced);
        PipeRig rig(p);
        EXPECT_EQ(rig.applyMapped(c.param, c.value), c.result);
        EXPECT_EQ(rig.getParam(c.param), c.readBack);
    }
}

TEST(LfoKind, MappedManualRetriggerRestarts)
{
    PipeRig rig(makeSaw());
    rig.setParam(8, 0);
    // On a stopped LFO the mapped manual retrigger starts it and begins a fresh cycle, so 80 and
    // 96 come again.
    EXPECT_TRUE(rig.applyMapped(15, 0));
    EXPECT_EQ(rig.getParam(8), 1);
    EXPECT_EQ(valuesOf(run(rig, 1172), 3), (std::vector<int>{80, 96}));
}

// ---- In a pipeline -------------------------------------------------------------------------

TEST(LfoKind, SourceRowSendsToItsOutput)
{
    PipelineRig rig;
    pipe_t out;
    // The output is initialised with 1, so the row's controller events carry 1B where the rig
    // alone showed FB.
    output_init(&out, 1);
    const std::vector<pipe_id_t> ids = rig.addRow({makeSaw(), out});
    ASSERT_NE(ids[1], 0);
    ASSERT_EQ(rig.reset(), 0);
    std::vector<midi_event_t> sent;
    for (int t = 0; t < kOneSecond / 125; ++t) {
        for (const midi_event_t &e : rig.tick(125))
            sent.push_back(e);
    }
    // The same seven values as the free-running saw in the rig alone.
    EXPECT_EQ(describe(sent), (Events{"1B B0 03 50", "1B B0 03 60", "1B B0 03 70", "1B B0 03 00", "1B B0 03 10",
                                      "1B B0 03 20", "1B B0 03 30"}));
}

} // namespace

} // namespace file_clocked_lfo_test
