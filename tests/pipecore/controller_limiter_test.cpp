/*
 * Tests two records that share kinds: the limiter, which holds one selected value of a message
 * inside [minimum, maximum], and the rescale, which first limits the value to its input range and
 * then maps it linearly onto an output range. Both keep the kind in byte 5 and use an id with an
 * anyId flag to select a controller or a channel. The cases cover editor writes and their
 * read-back masks, the effect on events, pass-through when bypassed or broken, and mapped
 * controller values, each on a fresh PipeRig.
 */
#include "pipecore/records_limiter.h"
#include "support/enginerig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_controller_limiter_test {

using namespace enginetest;

namespace {

using Events = std::vector<std::string>;

// Bounds go raw into bytes 0 and 1 and the kind into byte 5, bypassing the parameter masks, so
// bounds above 127 can be built. The id works as in the equalizer: given, it clears anyId.
pipe_t makeLimiter(uint8_t minimum, uint8_t maximum, uint8_t kind = LIMITER_KIND_NOTE_VELOCITY, int id = -1)
{
    pipe_t p;
    limiter_init(&p);
    pipe_set_byte0(&p, minimum);
    pipe_set_byte1(&p, maximum);
    pipe_set_byte5(&p, kind);
    if (id >= 0) {
        pipe_set_7bit4(&p, uint8_t(id));
        limiter_set_any_id(&p, 0);
    }
    return p;
}

// The four bytes go in as inLow, inHigh, outLow, outHigh. The default kind is control change, and
// anyId stays as rescale_init leaves it, which the mapped cases show is on.
pipe_t makeRescale(uint8_t inLow, uint8_t inHigh, uint8_t outLow, uint8_t outHigh,
                   uint8_t kind = LIMITER_KIND_CONTROL_CHANGE)
{
    pipe_t p;
    rescale_init(&p);
    const uint8_t ranges[4] = {inLow, inHigh, outLow, outHigh};
    rescale_set_ranges(&p, ranges);
    pipe_set_byte5(&p, kind);
    return p;
}

// Takes the cable as well, unlike the equalizer helper, so that cases can vary it.
midi_event_t channelPressure(uint8_t cable, uint8_t channel, uint8_t pressure)
{
    return midi_event_make(cable, 0xD, uint8_t(0xD0 | channel), pressure, 0);
}

// ---- Parameters ----------------------------------------------------------------------------

TEST(ControllerLimiter, ParameterWritesAndReads)
{
    struct Case
    {
        const char *name;
        pipe_t record;
        int param;
        int value;
        int readBack;
    };
    // Worked reads: the limiter kind is stored unchecked, so 7 stays 7, but only its low byte is
    // kept, so 0x105 reads 5. Minimum, inLow and outLow keep 7 bits: 200 reads 72, 130 reads 2 and
    // 255 reads 127. A channel-pressure id keeps its nibble, so 0x25 reads 5. Index 6 of the
    // limiter and index 8 of the rescale lie past the end and read 0.
    const Case cases[] = {
        {"limiter kind unchecked", makeLimiter(0, 127), 1, 7, 7},
        {"limiter kind keeps the low byte", makeLimiter(0, 127), 1, 0x105, 5},
        {"limiter minimum keeps 7 bits", makeLimiter(0, 127), 2, 200, 72},
        {"limiter maximum", makeLimiter(0, 127), 3, 20, 20},
        {"limiter id", makeLimiter(0, 127), 4, 0x25, 0x25},
        {"limiter id of channel pressure reads 4 bits", makeLimiter(0, 127, LIMITER_KIND_CHANNEL_PRESSURE), 4, 0x25, 5},
        {"limiter anyId off", makeLimiter(0, 127), 5, 0, 0},
        {"limiter anyId from any nonzero value", makeLimiter(0, 127, 0, 3), 5, 2, 1},
        {"limiter index 6 reads 0", makeLimiter(0, 127), 6, 9, 0},
        {"rescale kind", makeRescale(0, 127, 0, 127), 1, 2, 2},
        {"rescale inLow", makeRescale(0, 127, 0, 127), 2, 130, 2},
        {"rescale inHigh", makeRescale(0, 127, 0, 127), 3, 64, 64},
        {"rescale outLow", makeRescale(0, 127, 0, 127), 4, 255, 127},
        {"rescale outHigh", makeRescale(0, 127, 0, 127), 5, 1, 1},
        {"rescale id", makeRescale(0, 127, 0, 127), 6, 0xFF, 0x7F},
        {"rescale anyId", makeRescale(0, 127, 0, 127), 7, 0, 0},
        {"rescale index 8 reads 0", makeRescale(0, 127, 0, 127), 8, 3, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(c.record);
        rig.setParamAsEditor(c.param, c.value);
        EXPECT_EQ(rig.getParam(c.param), c.readBack);
    }
}

TEST(ControllerLimiter, IdWriteKeepsAnyIdAndAnyIdWriteKeepsTheId)
{
    // With id 9 and anyId off, writing 0xFF to the id must leave anyId off. Turning anyId on must
    // then leave the id, which reads 0x7F because only 7 bits were kept.
    PipeRig rig(makeLimiter(0, 127, LIMITER_KIND_CONTROL_CHANGE, 9));
    rig.setParamAsEditor(4, 0xFF);
    EXPECT_EQ(rig.getParam(5), 0);
    rig.setParamAsEditor(5, 1);
    EXPECT_EQ(rig.getParam(4), 0x7F);
}

// ---- Events --------------------------------------------------------------------------------

struct EventCase
{
    const char *name;
    pipe_t record;
    midi_event_t in;
    midi_event_t out;
};

void runEventCases(const EventCase *cases, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const EventCase &c = cases[i];
        SCOPED_TRACE(c.name);
        PipeRig rig(c.record);
        EXPECT_EQ(describe(rig.process(c.in)), Events{describe(c.out)});
    }
}

TEST(ControllerLimiter, KeepsTheSelectedValueInsideItsRange)
{
    // Bounds given high to low act as 20..100, and a single-value range forces every value to 64.
    // A velocity 0 note on is a note off, so it is not raised to the minimum. Kind 7 selects
    // nothing, and clock and SysEx packets carry no selectable value.
    const EventCase cases[] = {
        {"below the range", makeLimiter(20, 100), noteOn(1, 0, 60, 10), noteOn(1, 0, 60, 20)},
        {"above the range", makeLimiter(20, 100), noteOn(1, 0, 60, 120), noteOn(1, 0, 60, 100)},
        {"inside the range", makeLimiter(20, 100), noteOn(1, 0, 60, 50), noteOn(1, 0, 60, 50)},
        {"bounds given high to low", makeLimiter(100, 20), noteOn(1, 0, 60, 10), noteOn(1, 0, 60, 20)},
        {"bounds given high to low, top", makeLimiter(100, 20), noteOn(1, 0, 60, 127), noteOn(1, 0, 60, 100)},
        {"lower end equals the value", makeLimiter(20, 100), noteOn(1, 0, 60, 20), noteOn(1, 0, 60, 20)},
        {"a single value range", makeLimiter(64, 64), noteOn(1, 0, 60, 1), noteOn(1, 0, 60, 64)},
        {"velocity 0 is a note off and passes", makeLimiter(20, 100), noteOn(1, 0, 60, 0), noteOn(1, 0, 60, 0)},
        {"a note off passes", makeLimiter(20, 100), noteOff(1, 0, 60, 5), noteOff(1, 0, 60, 5)},
        {"controller of the id", makeLimiter(0, 64, LIMITER_KIND_CONTROL_CHANGE, 7), controlChange(0, 0, 7, 127),
         controlChange(0, 0, 7, 64)},
        {"controller of another id", makeLimiter(0, 64, LIMITER_KIND_CONTROL_CHANGE, 7), controlChange(0, 0, 8, 127),
         controlChange(0, 0, 8, 127)},
        {"poly aftertouch", makeLimiter(0, 10, LIMITER_KIND_POLY_AFTERTOUCH), polyPressure(0, 3, 40, 90),
         polyPressure(0, 3, 40, 10)},
        {"channel pressure on the id's channel", makeLimiter(0, 10, LIMITER_KIND_CHANNEL_PRESSURE, 0x25),
         channelPressure(0, 5, 90), channelPressure(0, 5, 10)},
        {"channel pressure on another channel", makeLimiter(0, 10, LIMITER_KIND_CHANNEL_PRESSURE, 0x25),
         channelPressure(0, 6, 90), channelPressure(0, 6, 90)},
        {"velocity kind leaves controllers alone", makeLimiter(0, 10), controlChange(0, 0, 7, 127),
         controlChange(0, 0, 7, 127)},
        {"a stored kind of 7 selects nothing", makeLimiter(0, 10, 7), noteOn(0, 0, 60, 100), noteOn(0, 0, 60, 100)},
        {"a clock passes", makeLimiter(0, 10, LIMITER_KIND_CONTROL_CHANGE), realtime(0, 0xF8), realtime(0, 0xF8)},
        {"a SysEx packet passes", makeLimiter(0, 10, LIMITER_KIND_CONTROL_CHANGE), packet(0x04, 0xF0, 0x7F, 0x7F),
         packet(0x04, 0xF0, 0x7F, 0x7F)},
    };
    runEventCases(cases, std::size(cases));
}

TEST(ControllerLimiter, BypassedOrBrokenPassesUnchanged)
{
    // Each flag is tried in its own record, so neither hides the other.
    for (const bool broken : {false, true}) {
        SCOPED_TRACE(broken ? "broken" : "bypassed");
        pipe_t record = makeLimiter(20, 100);
        if (broken)
            pipe_set_broken(&record, 1);
        else
            pipe_set_bypass(&record, 1);
        PipeRig rig(record);
        EXPECT_EQ(describe(rig.process(noteOn(0, 0, 60, 5))), Events{describe(noteOn(0, 0, 60, 5))});
    }
}

TEST(ControllerLimiter, DamagedBoundsNeverSetTheStatusBit)
{
    // Bounds above 127 cannot be written through the parameters but may come in with a record.
    PipeRig rig(makeLimiter(200, 250));
    // A value of 5 would be raised to 200, which does not fit a data byte; the expected 127 shows
    // the result is cut to 7 bits, so bit 7 stays clear.
    EXPECT_EQ(describe(rig.process(noteOn(0, 0, 60, 5))), Events{describe(noteOn(0, 0, 60, 127))});
}

TEST(ControllerRescale, MapsTheInputRangeOntoTheOutputRange)
{
    // Reversed output: 64 becomes 127-64 = 63. Halved: 1*64/127 ≈ 0.504 rounds to 1, and 127 gives
    // 64. With input 20..100 onto 0..127: 60 gives 40*127/80 = 63.5, sent as 64, and 10 is first
    // raised to 20, giving 0. With reversed input bounds, 100 (inLow) still gives outLow 0, and 5
    // is limited to 20 (inHigh), giving 127. Velocity onto 64..127: 1 gives 64 + 63/127 ≈ 64.496,
    // so 64.
    const EventCase cases[] = {
        {"reversed: bottom", makeRescale(0, 127, 127, 0), controlChange(0, 0, 1, 0), controlChange(0, 0, 1, 127)},
        {"reversed: middle", makeRescale(0, 127, 127, 0), controlChange(0, 0, 1, 64), controlChange(0, 0, 1, 63)},
        {"reversed: top", makeRescale(0, 127, 127, 0), controlChange(0, 0, 1, 127), controlChange(0, 0, 1, 0)},
        {"halved: 1 rounds up", makeRescale(0, 127, 0, 64), controlChange(0, 0, 1, 1), controlChange(0, 0, 1, 1)},
        {"halved: top", makeRescale(0, 127, 0, 64), controlChange(0, 0, 1, 127), controlChange(0, 0, 1, 64)},
        {"halved: bottom", makeRescale(0, 127, 0, 64), controlChange(0, 0, 1, 0), controlChange(0, 0, 1, 0)},
        {"below the input range is limited first", makeRescale(20, 100, 0, 127), controlChange(0, 0, 1, 10),
         controlChange(0, 0, 1, 0)},
        {"above the input range is limited first", makeRescale(20, 100, 0, 127), controlChange(0, 0, 1, 110),
         controlChange(0, 0, 1, 127)},
        {"inside the input range", makeRescale(20, 100, 0, 127), controlChange(0, 0, 1, 60),
         controlChange(0, 0, 1, 64)},
        {"input bounds reversed: inLow still maps to outLow", makeRescale(100, 20, 0, 127),
         controlChange(0, 0, 1, 100), controlChange(0, 0, 1, 0)},
        {"input bounds reversed: inHigh maps to outHigh", makeRescale(100, 20, 0, 127), controlChange(0, 0, 1, 5),
         controlChange(0, 0, 1, 127)},
        {"a single input value gives outLow", makeRescale(50, 50, 10, 90), controlChange(0, 0, 1, 127),
         controlChange(0, 0, 1, 10)},
        {"a single output value gives outLow", makeRescale(0, 127, 30, 30), controlChange(0, 0, 1, 3),
         controlChange(0, 0, 1, 30)},
        {"velocity kind", makeRescale(0, 127, 64, 127, LIMITER_KIND_NOTE_VELOCITY), noteOn(2, 9, 60, 127),
         noteOn(2, 9, 60, 127)},
        {"velocity kind, low end", makeRescale(0, 127, 64, 127, LIMITER_KIND_NOTE_VELOCITY), noteOn(2, 9, 60, 1),
         noteOn(2, 9, 60, 64)},
        {"other messages pass", makeRescale(0, 127, 127, 0), noteOn(0, 0, 60, 100), noteOn(0, 0, 60, 100)},
    };
    runEventCases(cases, std::size(cases));
}

TEST(ControllerRescale, IdSelectsTheController)
{
    // The rescale clears its anyId through the limiter's setter; id 11 then matches only
    // controller 11.
    pipe_t record = makeRescale(0, 127, 127, 0);
    pipe_set_7bit4(&record, 11);
    limiter_set_any_id(&record, 0);
    PipeRig rig(record);
    EXPECT_EQ(describe(rig.process(controlChange(0, 0, 11, 0))), Events{describe(controlChange(0, 0, 11, 127))});
    EXPECT_EQ(describe(rig.process(controlChange(0, 0, 12, 0))), Events{describe(controlChange(0, 0, 12, 0))});
}

// ---- Mapped values -------------------------------------------------------------------------

TEST(ControllerLimiter, MappedValues)
{
    struct Case
    {
        const char *name;
        pipe_t record;
        uint8_t param;
        uint8_t value;
        bool changed;
        int readBack;
    };
    // The limiter kind takes four values, and its boundaries match value*4/128: 31 gives 0, 32
    // gives 1 and 127 gives 3. A channel id takes 127 to 15. The rescale's anyId starts on, so 10
    // turns it off and counts as a change. Parameter 0 is bypass, and 100 sets it.
    const Case cases[] = {
        {"limiter kind from 127", makeLimiter(0, 127), 1, 127, true, 3},
        {"limiter kind from 31", makeLimiter(0, 127), 1, 31, false, 0},
        {"limiter kind from 32", makeLimiter(0, 127), 1, 32, true, 1},
        {"limiter minimum", makeLimiter(0, 127), 2, 50, true, 50},
        {"limiter maximum unchanged", makeLimiter(0, 127), 3, 127, false, 127},
        {"limiter id", makeLimiter(0, 127), 4, 100, true, 100},
        {"limiter id of a channel", makeLimiter(0, 127, LIMITER_KIND_CHANNEL_PRESSURE), 4, 127, true, 15},
        {"limiter anyId from 63", makeLimiter(0, 127), 5, 63, true, 0},
        {"limiter anyId from 64", makeLimiter(0, 127), 5, 64, false, 1},
        {"limiter index 6 is not mappable", makeLimiter(0, 127), 6, 64, false, 0},
        {"rescale kind from 127", makeRescale(0, 127, 0, 127), 1, 127, true, 3},
        {"rescale outLow", makeRescale(0, 127, 0, 127), 4, 90, true, 90},
        {"rescale outHigh unchanged", makeRescale(0, 127, 0, 127), 5, 127, false, 127},
        {"rescale id of a channel", makeRescale(0, 127, 0, 127, LIMITER_KIND_CHANNEL_PRESSURE), 6, 127, true, 15},
        {"rescale anyId from 10", makeRescale(0, 127, 0, 127), 7, 10, true, 0},
        {"rescale index 8 is not mappable", makeRescale(0, 127, 0, 127), 8, 64, false, 0},
        {"bypass", makeRescale(0, 127, 0, 127), 0, 100, true, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(c.record);
        EXPECT_EQ(rig.applyMapped(c.param, c.value), c.changed);
        EXPECT_EQ(rig.getParam(c.param), c.readBack);
    }
}

} // namespace

} // namespace file_controller_limiter_test
