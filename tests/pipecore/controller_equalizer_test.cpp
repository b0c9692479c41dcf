/*
 * Tests the three-band equalizer record: editor writes to its parameters and the masks seen when
 * they are read back, values from mapped controllers, and how one value of a message is scaled by
 * a gain curve through the low, medium and high band values. The cases show that a band of 64 is
 * unity gain, 32 halves and 128 doubles. Each case builds a record with makeEqualizer and wraps it
 * in a fresh PipeRig. It then compares describe() of what process() emits with the expected event,
 * so a value that is changed, dropped or duplicated all fail.
 */
#include "pipecore/records_equalizer.h"
#include "support/enginerig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_controller_equalizer_test {

using namespace enginetest;

namespace {

using Events = std::vector<std::string>;

// Bands go in at indices 0, 1 and 2, then the kind. When an id is given it is stored in the 7-bit
// field and anyId is cleared, so only the matching controller, or for channel pressure the channel
// in the id's low nibble, is shaped. Without an id the record keeps init's anyId, which the mapped
// cases show is on.
pipe_t makeEqualizer(uint8_t low, uint8_t medium, uint8_t high, uint8_t kind = EQUALIZER_KIND_VELOCITY_BY_NOTE,
                     int id = -1)
{
    pipe_t p;
    equalizer_init(&p);
    equalizer_set_band(&p, 0, low);
    equalizer_set_band(&p, 1, medium);
    equalizer_set_band(&p, 2, high);
    equalizer_set_kind(&p, kind);
    if (id >= 0) {
        pipe_set_7bit4(&p, uint8_t(id));
        equalizer_set_any_id(&p, 0);
    }
    return p;
}

midi_event_t channelPressure(uint8_t channel, uint8_t pressure)
{
    // 0xD is the code index placed before the MIDI status; status 0xD0 | channel is channel
    // pressure, with the pressure as the only data byte and a zero third byte.
    return midi_event_make(0, 0xD, uint8_t(0xD0 | channel), pressure, 0);
}

// A pitch bend of -8192..8191 around the centre.
midi_event_t pitchBend(uint8_t channel, int bend)
{
    // Shifts the signed bend onto 0..16383 and splits it into the LSB (low 7 bits) and then the
    // MSB: -8192 gives 0, sent as 00 00; 0 gives 8192, sent as 00 40; 8191 gives 16383, sent as 7F
    // 7F.
    const unsigned raw = unsigned(bend + 8192);
    return midi_event_make(0, 0xE, uint8_t(0xE0 | channel), uint8_t(raw & 0x7F), uint8_t((raw >> 7) & 0x7F));
}

// ---- Parameters ----------------------------------------------------------------------------

TEST(ControllerEqualizer, ParameterWritesAndReads)
{
    // One editor write followed by a read. The kind is fixed when the record is built because the
    // id read-back depends on it.
    struct Case
    {
        const char *name;
        uint8_t kind;
        int param;
        int value;
        int readBack;
    };
    // Worked reads: 0x12C keeps its low byte 0x2C; 13 is 0b1101, so three bits leave 5; a stored 6
    // is no known kind and reads 0; under kind 4, id 0x25 reads its channel nibble 5; under kind 0
    // there is no id to read, so 255.
    const Case cases[] = {
        {"low band takes the whole byte", 0, 1, 200, 200},
        {"medium band keeps the low byte", 0, 2, 0x12C, 0x2C},
        {"high band", 0, 3, 0, 0},
        {"kind", 0, 4, 5, 5},
        {"kind keeps 3 bits", 0, 4, 13, 5},
        {"a stored kind of 6 reads 0", 0, 4, 6, 0},
        {"anyId off", 0, 5, 0, 0},
        {"anyId on from any nonzero value", 0, 5, 4, 1},
        {"id under kind 2 reads 7 bits", 2, 6, 0xFF, 0x7F},
        {"id under kind 4 reads the channel", 4, 6, 0x25, 5},
        {"id under kind 0 reads 255", 0, 6, 9, 255},
        {"index 7 reads 0", 0, 7, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record per case, so an earlier write cannot leak into a later read.
        PipeRig rig(makeEqualizer(64, 64, 64, c.kind));
        rig.setParamAsEditor(c.param, c.value);
        EXPECT_EQ(rig.getParam(c.param), c.readBack);
    }
}

// ---- Curves --------------------------------------------------------------------------------

struct EventCase
{
    const char *name;
    pipe_t record;
    midi_event_t in;
    midi_event_t out;
};

// Every case expects exactly one emitted event.
void runEventCases(const EventCase *cases, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const EventCase &c = cases[i];
        SCOPED_TRACE(c.name);
        PipeRig rig(c.record);
        EXPECT_EQ(describe(rig.process(c.in)), Events{describe(c.out)});
    }
}

TEST(ControllerEqualizer, UnityGainsChangeNothing)
{
    const midi_event_t events[] = {noteOn(0, 0, 0, 1),      noteOn(0, 0, 24, 100),     noteOn(0, 0, 127, 127),
                                   controlChange(0, 0, 7, 1), polyPressure(0, 0, 60, 64), channelPressure(3, 127)};
    // With all bands at 64, every kind from 0 to 4 must leave each event untouched, whether or not
    // that kind selects the event.
    for (uint8_t kind = 0; kind < 5; ++kind) {
        for (const auto &e : events) {
            SCOPED_TRACE("kind " + std::to_string(kind) + " " + describe(e));
            PipeRig rig(makeEqualizer(64, 64, 64, kind));
            EXPECT_EQ(describe(rig.process(e)), Events{describe(e)});
        }
    }
}

TEST(ControllerEqualizer, CurvesThroughTheThreeBands)
{
    // Notes 24, 60 and 96 sit on the low, medium and high points, and controller values use the
    // same three points. Velocity 64 with low band 127 gives 64*127/64 = 127. Velocity 100 with
    // high band 32 gives 50, and with high band 0 it is held at 1, since velocity 0 would be a
    // note off. Controller 24 with low band 32 gives 12, and 96 with high band 128 gives 192,
    // capped at 127. The velocity kind reads the curve at the velocity itself: 60 with medium band
    // 127 gives about 119.
    const EventCase cases[] = {
        {"velocity by note: low band doubles at note 24", makeEqualizer(127, 64, 64), noteOn(0, 0, 24, 64),
         noteOn(0, 0, 24, 127)},
        {"velocity by note: note 60 keeps its velocity", makeEqualizer(127, 64, 64), noteOn(0, 0, 60, 64),
         noteOn(0, 0, 60, 64)},
        {"velocity by note: high band halves at note 96", makeEqualizer(64, 64, 32), noteOn(0, 0, 96, 100),
         noteOn(0, 0, 96, 50)},
        {"velocity by note: never below 1", makeEqualizer(64, 64, 0), noteOn(0, 0, 96, 100), noteOn(0, 0, 96, 1)},
        {"velocity by note: a note off passes", makeEqualizer(0, 0, 0), noteOn(0, 0, 60, 0), noteOn(0, 0, 60, 0)},
        {"velocity by itself: a negative curve gives 1", makeEqualizer(0, 127, 0, EQUALIZER_KIND_VELOCITY),
         noteOn(0, 0, 60, 10), noteOn(0, 0, 60, 1)},
        {"velocity by itself: read at the velocity", makeEqualizer(0, 127, 0, EQUALIZER_KIND_VELOCITY),
         noteOn(0, 0, 60, 60), noteOn(0, 0, 60, 119)},
        {"control change at the low point", makeEqualizer(32, 64, 128, EQUALIZER_KIND_CONTROL_CHANGE),
         controlChange(0, 0, 1, 24), controlChange(0, 0, 1, 12)},
        {"control change at the middle point", makeEqualizer(32, 64, 128, EQUALIZER_KIND_CONTROL_CHANGE),
         controlChange(0, 0, 1, 60), controlChange(0, 0, 1, 60)},
        {"control change at the high point is capped", makeEqualizer(32, 64, 128, EQUALIZER_KIND_CONTROL_CHANGE),
         controlChange(0, 0, 1, 96), controlChange(0, 0, 1, 127)},
        {"control change may reach 0", makeEqualizer(0, 64, 64, EQUALIZER_KIND_CONTROL_CHANGE),
         controlChange(0, 0, 1, 24), controlChange(0, 0, 1, 0)},
        {"control change of the id", makeEqualizer(0, 0, 0, EQUALIZER_KIND_CONTROL_CHANGE, 7),
         controlChange(0, 0, 7, 60), controlChange(0, 0, 7, 0)},
        {"control change of another id", makeEqualizer(0, 0, 0, EQUALIZER_KIND_CONTROL_CHANGE, 7),
         controlChange(0, 0, 8, 60), controlChange(0, 0, 8, 60)},
        {"poly aftertouch", makeEqualizer(32, 32, 32, EQUALIZER_KIND_POLY_AFTERTOUCH), polyPressure(0, 0, 60, 100),
         polyPressure(0, 0, 60, 50)},
        {"channel pressure on the id's channel", makeEqualizer(32, 32, 32, EQUALIZER_KIND_CHANNEL_PRESSURE, 0x23),
         channelPressure(3, 100), channelPressure(3, 50)},
        {"channel pressure on another channel", makeEqualizer(32, 32, 32, EQUALIZER_KIND_CHANNEL_PRESSURE, 3),
         channelPressure(4, 100), channelPressure(4, 100)},
        {"a stored kind of 6 works as kind 0", makeEqualizer(127, 64, 64, 6), noteOn(0, 0, 24, 64),
         noteOn(0, 0, 24, 127)},
        {"the kind's message only", makeEqualizer(0, 0, 0, EQUALIZER_KIND_CONTROL_CHANGE), noteOn(0, 0, 60, 64),
         noteOn(0, 0, 60, 64)},
    };
    runEventCases(cases, std::size(cases));
}

TEST(ControllerEqualizer, PitchBendIsShapedAroundTheCentre)
{
    // The distance from the centre is scaled: half gain takes -8192 to -4096. Gain 255 is about
    // four times, so ±4000 runs past the ends and is held at 8191 and -8192. Zero gain pulls
    // everything to the centre, and with id 2 a bend on channel 1 passes.
    const EventCase cases[] = {
        {"unity: centre", makeEqualizer(64, 64, 64, EQUALIZER_KIND_PITCH_BEND), pitchBend(0, 0), pitchBend(0, 0)},
        {"unity: lowest", makeEqualizer(64, 64, 64, EQUALIZER_KIND_PITCH_BEND), pitchBend(0, -8192),
         pitchBend(0, -8192)},
        {"unity: highest", makeEqualizer(64, 64, 64, EQUALIZER_KIND_PITCH_BEND), pitchBend(0, 8191),
         pitchBend(0, 8191)},
        {"half gain: lowest", makeEqualizer(32, 32, 32, EQUALIZER_KIND_PITCH_BEND), pitchBend(0, -8192),
         pitchBend(0, -4096)},
        {"zero gain: everything to the centre", makeEqualizer(0, 0, 0, EQUALIZER_KIND_PITCH_BEND),
         pitchBend(0, 5000), pitchBend(0, 0)},
        {"high gain is limited at the top", makeEqualizer(255, 255, 255, EQUALIZER_KIND_PITCH_BEND),
         pitchBend(0, 4000), pitchBend(0, 8191)},
        {"high gain is limited at the bottom", makeEqualizer(255, 255, 255, EQUALIZER_KIND_PITCH_BEND),
         pitchBend(0, -4000), pitchBend(0, -8192)},
        {"another channel", makeEqualizer(0, 0, 0, EQUALIZER_KIND_PITCH_BEND, 2), pitchBend(1, 5000),
         pitchBend(1, 5000)},
    };
    runEventCases(cases, std::size(cases));
}

TEST(ControllerEqualizer, PitchBendIsSymmetric)
{
    // Unequal bands make the curve uneven, so EXPECT_NE shows the bend really changes. The
    // tolerance of 2 allows for rounding, since 0..16383 is not symmetric around 8192.
    PipeRig rig(makeEqualizer(20, 100, 40, EQUALIZER_KIND_PITCH_BEND));
    for (const int bend : {100, 1000, 3000, 4096}) {
        SCOPED_TRACE(bend);
        const midi_event_t up = rig.process(pitchBend(0, bend)).at(0);
        const midi_event_t down = rig.process(pitchBend(0, -bend)).at(0);
        // Rebuilds the signed bend from MSB byte 3 and LSB byte 2, the reverse of pitchBend.
        const int shapedUp = (up.bytes[3] << 7 | up.bytes[2]) - 8192;
        const int shapedDown = (down.bytes[3] << 7 | down.bytes[2]) - 8192;
        EXPECT_NE(shapedUp, bend);
        EXPECT_NEAR(shapedUp, -shapedDown, 2);
    }
}

TEST(ControllerEqualizer, WithoutStateOrWhilePassingThroughNothingChanges)
{
    PipeRig rig(makeEqualizer(0, 0, 0));
    const midi_event_t in = noteOn(0, 0, 60, 100);
    // Drives the implementation directly with a context built from (true, false), the stateless
    // case in the test's name, and collects the output from rig.out().
    rig.impl()->process(rig.context(true, false), in);
    EXPECT_EQ(describe(rig.out().take()), Events{describe(in)});
    pipe_set_bypass(&rig.record(), 1);
    EXPECT_EQ(describe(rig.process(in)), Events{describe(in)});
    // Bypass is cleared before broken is set, so the third check shows the broken flag on its own.
    pipe_set_bypass(&rig.record(), 0);
    pipe_set_broken(&rig.record(), 1);
    EXPECT_EQ(describe(rig.process(in)), Events{describe(in)});
}

TEST(ControllerEqualizer, BandWriteRecomputesTheCurve)
{
    // A band write must rebuild the curve. Controller 60 sits on the medium point, so medium band
    // 32 gives 30 and medium band 128 gives 120.
    PipeRig rig(makeEqualizer(64, 64, 64, EQUALIZER_KIND_CONTROL_CHANGE));
    EXPECT_EQ(describe(rig.process(controlChange(0, 0, 1, 60))), Events{describe(controlChange(0, 0, 1, 60))});
    rig.setParam(2, 32);
    EXPECT_EQ(describe(rig.process(controlChange(0, 0, 1, 60))), Events{describe(controlChange(0, 0, 1, 30))});
    rig.setParam(2, 128);
    EXPECT_EQ(describe(rig.process(controlChange(0, 0, 1, 60))), Events{describe(controlChange(0, 0, 1, 120))});
}

// ---- Mapped values -------------------------------------------------------------------------

TEST(ControllerEqualizer, MappedValues)
{
    struct Case
    {
        const char *name;
        uint8_t kind;
        uint8_t param;
        uint8_t value;
        bool changed;
        int readBack;
    };
    // Mapped 0..127 is scaled onto each field. The kind boundaries match value*6/128: 21 gives 0,
    // which is the current kind, so nothing changes, while 22 gives 1 and 127 gives 5. anyId turns
    // on from 64, and since init leaves it on, 63 is a change and 64 is not. A channel id takes
    // 127 to 15. Under kind 0 an id write still counts as a change even though it reads 255.
    const Case cases[] = {
        {"band takes the value", 0, 1, 100, true, 100},
        {"band unchanged", 0, 3, 64, false, 64},
        {"kind from 127", 0, 4, 127, true, 5},
        {"kind from 21", 0, 4, 21, false, 0},
        {"kind from 22", 0, 4, 22, true, 1},
        {"anyId from 63", 0, 5, 63, true, 0},
        {"anyId from 64", 0, 5, 64, false, 1},
        {"id under kind 4 from 127", 4, 6, 127, true, 15},
        {"id under kind 2", 2, 6, 90, true, 90},
        {"id under kind 0 is always written", 0, 6, 0, true, 255},
        {"index 7 is not mappable", 0, 7, 127, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeEqualizer(64, 64, 64, c.kind));
        EXPECT_EQ(rig.applyMapped(c.param, c.value), c.changed);
        EXPECT_EQ(rig.getParam(c.param), c.readBack);
    }
}

} // namespace

} // namespace file_controller_equalizer_test
