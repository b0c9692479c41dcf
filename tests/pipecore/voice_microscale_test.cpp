/*
 * Checks a pipe that retunes incoming notes against a microtuning stored in the rig's environment:
 * each note on comes out as a nearby MIDI note on one of the enabled output channels, preceded by
 * a pitch bend that supplies the remaining cents, while a ChannelVoiceTable state remembers which
 * key sounds on which channel. The helpers build the pipe record and the textual form of expected
 * events. Each test feeds events through a fresh PipeRig and compares descriptions of what comes
 * out. The tests cover event handling, release requests, unusable tunings, inactive setups, and
 * parameter reads, writes and mapped values.
 */
#include "pipecore/channelvoicetable.h"
#include "pipecore/enginestate.h"
#include "pipecore/floatbits.h"
#include "pipecore/records_microscale.h"
#include "support/enginerig.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_voice_microscale_test {

using namespace enginetest;

namespace {

using Events = std::vector<std::string>;

// Bit i of the channel mask enables output channel index i: 0x0001 is channel 1 only, 0x0006
// channels 2 and 3. Slot 0 is the slot the tests fill with setMicrotuning(0, ...).
pipe_t makeMicroScale(uint16_t channels = 0xFFFF, uint8_t scale = 0, uint32_t depth = 2)
{
    pipe_t p;
    micro_scale_init(&p, scale, depth, channels);
    return p;
}

// Bit 7 of byte 8 reads back as parameter 21; with it set, a bend goes out before every note on,
// even when the channel already holds that bend.
pipe_t withAlwaysBend(pipe_t p)
{
    pipe_set_bit8_7(&p, 1);
    return p;
}

// The float's bit pattern is stored, which is also the form parameter 20 reads and writes.
pipe_t withBaseFrequency(pipe_t p, float hz)
{
    pipe_set_dword4(&p, float_to_bits(hz));
    return p;
}

// The byte holds the depth minus one in eight bits, so 255 wraps and reads back as depth 0.
pipe_t withDepthByte(pipe_t p, uint8_t byte)
{
    p.bytes[3] = byte;
    return p;
}

// Twelve equal steps of 100 cents; the second form raises degree 1 by a quarter tone only.
const std::vector<float> equal12 = {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200};
// Worked value: note 61 is degree 1 above base note 60, so it lies 25 cents above note 60. With a
// bend range of depth semitones, depth 2 gives 25/200 of 8192, which is 1024, so bend 9216. Depth
// 1 gives 2048, so bend 10240.
const std::vector<float> quarterUp1 = {25, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200};

// The 14-bit value is split into two 7-bit data bytes, low bits first. For example, 9216 becomes
// 0x00 and 0x48.
std::string bend(uint8_t channel, uint16_t value, uint8_t cable = 0)
{
    return describe(midi_event_make(cable, 0xE, uint8_t(0xE0 | channel), uint8_t(value & 0x7F), uint8_t(value >> 7)));
}
std::string on(uint8_t channel, uint8_t note, uint8_t velocity, uint8_t cable = 0)
{
    return describe(noteOn(cable, channel, note, velocity));
}
// Velocity defaults to 0, the velocity of the note offs the pipe itself generates when it releases
// voices.
std::string off(uint8_t channel, uint8_t note, uint8_t velocity = 0, uint8_t cable = 0)
{
    return describe(noteOff(cable, channel, note, velocity));
}

// Outputs of all inputs are joined in order, so one event's output can't be told apart here; tests
// needing that call rig.process directly.
std::vector<midi_event_t> run(PipeRig &rig, const std::vector<midi_event_t> &in)
{
    std::vector<midi_event_t> sent;
    for (const auto &e : in)
        for (const auto &o : rig.process(e))
            sent.push_back(o);
    return sent;
}

// ---- Events --------------------------------------------------------------------------------

TEST(MicroScalePipe, NotesBecomeTunedNotesWithPitchBends)
{
    struct Case
    {
        const char *name;
        pipe_t record;
        std::vector<float> cents;
        std::vector<midi_event_t> in;
        Events out;
    };
    // The output channel ignores the input channel and keeps the cable. When no enabled channel is
    // free, the oldest voice is stolen with a note off first. A bend is sent only when the
    // channel's bend changes. Unmatched note offs pass, while unmatched poly pressure and all
    // incoming pitch bends are dropped.
    const Case cases[] = {
        {"equal steps: note 64 stays 64, bend centre", makeMicroScale(), equal12, {noteOn(2, 0, 64, 90)},
         {bend(0, 8192, 2), on(0, 64, 90, 2)}},
        {"a quarter tone up: 61 becomes 60 bent by 1024", makeMicroScale(), quarterUp1, {noteOn(0, 0, 61, 90)},
         {bend(0, 9216), on(0, 60, 90)}},
        {"below the base note the period below: 59 is -100 cents", makeMicroScale(), equal12,
         {noteOn(0, 0, 59, 90)}, {bend(0, 8192), on(0, 59, 90)}},
        {"two periods down", makeMicroScale(), equal12, {noteOn(0, 0, 36, 90)}, {bend(0, 8192), on(0, 36, 90)}},
        {"depth 1 doubles the bend", makeMicroScale(0xFFFF, 0, 1), quarterUp1, {noteOn(0, 0, 61, 90)},
         {bend(0, 10240), on(0, 60, 90)}},
        {"only channel 1: the second note steals the first", makeMicroScale(0x0001), quarterUp1,
         {noteOn(0, 0, 64, 90), noteOn(0, 0, 61, 80)},
         {bend(0, 8192), on(0, 64, 90), off(0, 64), bend(0, 9216), on(0, 60, 80)}},
        {"same bend on the channel is not sent again", makeMicroScale(0x0001), equal12,
         {noteOn(0, 0, 64, 90), noteOff(0, 0, 64), noteOn(0, 0, 62, 80)},
         {bend(0, 8192), on(0, 64, 90), off(0, 64), on(0, 62, 80)}},
        {"always send pitch bend", withAlwaysBend(makeMicroScale(0x0001)), equal12,
         {noteOn(0, 0, 64, 90), noteOff(0, 0, 64), noteOn(0, 0, 62, 80)},
         {bend(0, 8192), on(0, 64, 90), off(0, 64), bend(0, 8192), on(0, 62, 80)}},
        {"voices spread round robin over the enabled channels", makeMicroScale(0x0006), equal12,
         {noteOn(0, 0, 60, 1), noteOn(0, 0, 62, 2), noteOn(0, 0, 64, 3)},
         {bend(1, 8192), on(1, 60, 1), bend(2, 8192), on(2, 62, 2), off(1, 60), on(1, 64, 3)}},
        {"note off: tuned note on the voice's channel, velocity kept", makeMicroScale(0x0002), quarterUp1,
         {noteOn(0, 5, 61, 90), noteOff(0, 5, 61, 33)}, {bend(1, 9216), on(1, 60, 90), off(1, 60, 33)}},
        {"note on velocity 0 ends the voice", makeMicroScale(0x0002), quarterUp1,
         {noteOn(0, 5, 61, 90), noteOn(0, 5, 61, 0)}, {bend(1, 9216), on(1, 60, 90), off(1, 60, 0)}},
        {"one key struck twice: its note off ends both voices", makeMicroScale(0x0003), equal12,
         {noteOn(0, 0, 64, 1), noteOn(0, 0, 64, 2), noteOff(0, 0, 64)},
         {bend(0, 8192), on(0, 64, 1), bend(1, 8192), on(1, 64, 2), off(0, 64), off(1, 64)}},
        {"a note off ends only the voices of its own key", makeMicroScale(0x0003), quarterUp1,
         {noteOn(0, 1, 60, 1), noteOn(0, 0, 61, 2), noteOff(0, 0, 61), noteOff(0, 1, 60)},
         {bend(0, 8192), on(0, 60, 1), bend(1, 9216), on(1, 60, 2), off(1, 60), off(0, 60)}},
        {"a note off without a voice passes unchanged", makeMicroScale(), equal12, {noteOff(3, 4, 64, 7)},
         {describe(noteOff(3, 4, 64, 7))}},
        {"poly pressure follows its voice with the tuned note", makeMicroScale(0x0004), quarterUp1,
         {noteOn(0, 9, 61, 90), polyPressure(0, 9, 61, 44)},
         {bend(2, 9216), on(2, 60, 90), describe(polyPressure(0, 2, 60, 44))}},
        {"poly pressure without a voice is dropped", makeMicroScale(), equal12, {polyPressure(0, 9, 61, 44)}, {}},
        {"pitch bends are swallowed", makeMicroScale(), equal12, {midi_event_make(0, 0xE, 0xE3, 1, 2)}, {}},
        {"control changes pass", makeMicroScale(), equal12, {controlChange(0, 3, 7, 1)},
         {describe(controlChange(0, 3, 7, 1))}},
        {"no channel enabled: the note is dropped", makeMicroScale(0), equal12, {noteOn(0, 0, 64, 90)}, {}},
        {"depth byte 255 reads as 0: note 0, no bend", withDepthByte(makeMicroScale(), 255), equal12,
         {noteOn(0, 0, 64, 90)}, {on(0, 0, 90)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig per case starts with an empty voice table and no bends known on any channel.
        PipeRig rig(c.record);
        rig.env().setMicrotuning(0, c.cents);
        EXPECT_EQ(describe(run(rig, c.in)), c.out);
    }
}

TEST(MicroScalePipe, ReleaseRequestsEndEveryVoiceBendFirst)
{
    struct Case
    {
        const char *name;
        pipe_t record;
        std::vector<float> cents;
        Events out;
    };
    // Controller 123 on cable 1 acts as the release request and is itself passed on after the
    // generated events.
    const midi_event_t allOff = controlChange(1, 0, 123, 0);
    const Case cases[] = {
        {"bent channels are bent back before the note off", makeMicroScale(0x0003), quarterUp1,
         {bend(0, 8192, 1), off(0, 60, 0, 1), off(1, 64, 0, 1), describe(allOff)}},
        {"centre bends are sent only when always sending", withAlwaysBend(makeMicroScale(0x0003)), quarterUp1,
         {bend(0, 8192, 1), off(0, 60, 0, 1), bend(1, 8192, 1), off(1, 64, 0, 1), describe(allOff)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(c.record);
        rig.env().setMicrotuning(0, c.cents);
        // 61 tunes to 60 bent to 9216 on channel 1, and 64 stays 64 at centre on channel 2: bend,
        // on, bend, on.
        ASSERT_EQ(run(rig, {noteOn(1, 0, 61, 1), noteOn(1, 0, 64, 2)}).size(), 4u);
        // Only channel 1 is off centre, so it alone is bent back before its note off, unless
        // always sending. Here the bend comes first, unlike the parameter writes below, where the
        // note off precedes the bend.
        EXPECT_EQ(describe(rig.process(allOff)), c.out);
        // Everything starts over: the next note takes channel 1 again and sends its bend.
        EXPECT_EQ(describe(rig.process(noteOn(1, 0, 64, 3))), (Events{bend(0, 8192, 1), on(0, 64, 3, 1)}));
    }
}

TEST(MicroScalePipe, NoUsableMicrotuningPassesNotesUntuned)
{
    struct Case
    {
        const char *name;
        pipe_t record;
        bool slotFilled;
        std::vector<float> cents;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each case makes the tuning unusable in one way: an empty or different slot, no cents, a base
    // frequency that is zero, negative or not finite, or cents that are NaN or too large.
    const Case cases[] = {
        {"empty slot", makeMicroScale(), false, {}},
        {"another slot than the record's", makeMicroScale(0xFFFF, 3), true, equal12},
        {"a microtuning with no values", makeMicroScale(), true, {}},
        {"base frequency 0 Hz", withBaseFrequency(makeMicroScale(), 0.0f), true, equal12},
        {"negative base frequency", withBaseFrequency(makeMicroScale(), -261.0f), true, equal12},
        {"infinite base frequency", withBaseFrequency(makeMicroScale(), inf), true, equal12},
        {"NaN base frequency", withBaseFrequency(makeMicroScale(), nan), true, equal12},
        {"a NaN cent value", makeMicroScale(), true, {100, nan}},
        {"cents far beyond the float range", makeMicroScale(), true, {1.0e7f}},
    };
    const midi_event_t in = noteOn(1, 2, 64, 90);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(c.record);
        // Leaving the slot unfilled checks the case where the environment holds no microtuning at
        // all.
        if (c.slotFilled)
            rig.env().setMicrotuning(0, c.cents);
        EXPECT_EQ(describe(rig.process(in)), Events{describe(in)});
        // No voice may be recorded for an untuned note; otherwise its later note off would be
        // rewritten.
        EXPECT_EQ(pipe_state_as<ChannelVoiceTable>(&rig.state())->count(), 0);
        // Its note off finds no voice and passes unchanged too.
        EXPECT_EQ(describe(rig.process(noteOff(1, 2, 64))), Events{describe(noteOff(1, 2, 64))});
    }
}

TEST(MicroScalePipe, InactiveOrWithoutEnvironmentOrStateEverythingPasses)
{
    // The pitch bend is included because an active pipe would swallow it; here it must pass like
    // the notes.
    const std::vector<midi_event_t> in = {noteOn(1, 2, 61, 90), midi_event_make(1, 0xE, 0xE2, 0, 64),
                                          noteOff(1, 2, 61)};
    Events expected;
    for (const auto &e : in)
        expected.push_back(describe(e));
    struct Case
    {
        const char *name;
        bool environment;
        bool state;
        bool bypassed;
    };
    const Case cases[] = {
        {"no environment", false, true, false},
        {"no state", true, false, false},
        {"bypassed", true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pipe_t record = makeMicroScale();
        pipe_set_bypass(&record, c.bypassed);
        PipeRig rig(record);
        rig.env().setMicrotuning(0, quarterUp1);
        // c.state decides whether the context carries the state; the environment is removed
        // afterwards, so each case lacks exactly one thing.
        PipeContext ctx = rig.context(true, c.state);
        if (!c.environment)
            ctx.environment = nullptr;
        for (const auto &e : in)
            rig.impl()->process(ctx, e);
        EXPECT_EQ(describe(rig.out().take()), expected);
    }
}

// ---- Parameters ----------------------------------------------------------------------------

TEST(MicroScalePipe, ParameterReads)
{
    // Param 0 reads bypass, 1 the slot, 2 the depth, 3 to 18 the sixteen channel bits, 19 the base
    // note, 20 the base frequency bits and 21 the always-bend bit. Indices outside 0 to 21 read 0.
    pipe_t p = makeMicroScale(0x0005, 7, 12);
    pipe_set_bit8_7(&p, 1);
    PipeRig rig(p);
    struct Case
    {
        int param;
        int value;
    };
    const Case cases[] = {
        {0, 0}, {1, 7}, {2, 12}, {3, 1}, {4, 0}, {5, 1}, {18, 0}, {19, 60}, {20, int(float_to_bits(261.62558f))},
        {21, 1}, {22, 0}, {-1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.param);
        EXPECT_EQ(rig.getParam(c.param), c.value);
    }
    // Byte 2 holds the slot, read without sign, so 200 comes back as 200 rather than a negative
    // value.
    rig.record().bytes[2] = 200; // the slot reads unsigned
    EXPECT_EQ(rig.getParam(1), 200);
    rig.record().bytes[3] = 255; // depth 256 wraps to 0
    EXPECT_EQ(rig.getParam(2), 0);
}

TEST(MicroScalePipe, ParameterWritesAndTheVoicesTheyEnd)
{
    struct Case
    {
        const char *name;
        int param;
        int value;
        bool releases;
        int readBack;
    };
    // One voice sounds: note 61 tuned to 60 with bend 9216 on channel 1.
    const Case cases[] = {
        {"same slot", 1, 0, false, 0},
        {"another slot", 1, 3, true, 3},
        {"same depth", 2, 2, false, 2},
        {"another depth", 2, 12, true, 12},
        {"channel already enabled", 3, 1, false, 1},
        {"channel 2 enabled", 4, 1, true, 1},
        {"channel 1 disabled", 3, 0, true, 0},
        {"same base note", 19, 60, false, 60},
        {"another base note", 19, 48, true, 48},
        {"same base frequency", 20, int(float_to_bits(261.62558f)), false, int(float_to_bits(261.62558f))},
        {"another base frequency", 20, int(float_to_bits(440.0f)), true, int(float_to_bits(440.0f))},
        {"always send pitch bend never releases", 21, 1, false, 1},
        {"bypass on", 0, 1, true, 1},
        {"bypass stays off", 0, 0, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeMicroScale(0x0001));
        rig.env().setMicrotuning(0, quarterUp1);
        // The note on produces its bend and the tuned note, so one voice is on record.
        ASSERT_EQ(rig.process(noteOn(0, 0, 61, 90)).size(), 2u);
        // A change that can alter tuning or routing ends the sounding voice: its note off goes
        // first, then the channel is bent back to centre. Writing the value already stored, or
        // only the always-bend flag, sends nothing.
        const Events expected = c.releases ? Events{off(0, 60), bend(0, 8192)} : Events{};
        // setParam returns what the write sent, so an empty list means the voice keeps sounding.
        EXPECT_EQ(describe(rig.setParam(c.param, c.value)), expected);
        EXPECT_EQ(rig.getParam(c.param), c.readBack);
        EXPECT_EQ(pipe_state_as<ChannelVoiceTable>(&rig.state())->count(), c.releases ? 0 : 1);
    }
}

TEST(MicroScalePipe, NewBaseFrequencyTakesEffectThroughItsParameter)
{
    PipeRig rig(makeMicroScale(0x0001));
    rig.env().setMicrotuning(0, equal12);
    EXPECT_EQ(describe(rig.process({noteOn(0, 0, 64, 1), noteOff(0, 0, 64)})),
              (Events{bend(0, 8192), on(0, 64, 1), off(0, 64)}));
    // A quarter tone higher base: every note sounds a quarter tone up.
    rig.setParam(20, int(float_to_bits(261.62558f * 1.0145453f)));
    EXPECT_EQ(describe(rig.process(noteOn(0, 0, 64, 1))), (Events{bend(0, 9216), on(0, 64, 1)}));
}

TEST(MicroScalePipe, WritesWithoutTransportOnlyStore)
{
    PipeRig rig(makeMicroScale(0x0001));
    rig.env().setMicrotuning(0, equal12);
    rig.process(noteOn(0, 0, 64, 1));
    // Editor writes to the base note and depth would release the voice through setParam, but here
    // they only store.
    rig.setParamAsEditor(19, 50);
    rig.setParamAsEditor(2, 7);
    EXPECT_TRUE(rig.out().take().empty());
    EXPECT_EQ(rig.getParam(19), 50);
    EXPECT_EQ(rig.getParam(2), 7);
    // The voice from the earlier note on is still on record because nothing was released.
    EXPECT_EQ(pipe_state_as<ChannelVoiceTable>(&rig.state())->count(), 1);
}

TEST(MicroScalePipe, MappedValues)
{
    struct Case
    {
        const char *name;
        uint8_t param;
        uint8_t value;
        bool applied;
        int readBack;
    };
    // From slot 0, depth 2, channels 1 and 2, base note 60 at 261.62558 Hz, no forced bends.
    const Case cases[] = {
        {"slot 127 is 7", 1, 127, true, 7},
        {"slot 15 is 0, unchanged", 1, 15, false, 0},
        {"depth 5 is 2, unchanged", 2, 5, false, 2},
        {"depth 24 is 12", 2, 24, true, 12},
        {"channel 3 at 64", 5, 64, true, 1},
        {"channel 1 at 64 already enabled", 3, 64, false, 1},
        {"channel 2 at 63", 4, 63, true, 0},
        {"base note", 19, 69, true, 69},
        {"base note unchanged", 19, 60, false, 60},
        {"base frequency 127 is 1000 Hz", 20, 127, true, int(float_to_bits(1000.0f))},
        {"base frequency 0 is 0 Hz", 20, 0, true, 0},
        {"always send pitch bend", 21, 64, true, 1},
        {"always send pitch bend unchanged", 21, 10, false, 0},
        {"index 22 is rejected", 22, 127, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeMicroScale(0x0003));
        EXPECT_EQ(rig.applyMapped(c.param, c.value), c.applied);
        EXPECT_EQ(rig.getParam(c.param), c.readBack);
    }
    // Bypass uses the same threshold of 64 as the other on/off parameters.
    PipeRig rig(makeMicroScale());
    EXPECT_TRUE(rig.applyMapped(0, 64));
    EXPECT_EQ(rig.getParam(0), 1);
}

} // namespace

} // namespace file_voice_microscale_test
