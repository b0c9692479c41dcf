/*
 * Checks the input, output, transpose, velocity amp and sustain pipe kinds through PipeRig. The
 * tests cover how each parameter is masked or rejected, that index 0 is bypass for all of them,
 * and how each kind rewrites or drops events. They also cover which note offs or release packets a
 * parameter write sends while notes are held. The held-note state is read back as a HeldNoteTable,
 * whose masks give each note a bit for every channel that holds it. Outputs are compared as
 * four-byte hex strings with the cable in the first byte's high nibble, so "49 90 3C 64" is a note
 * on, cable 4, note 60, velocity 100.
 */
#include "pipecore/enginestate.h"
#include "pipecore/records_basic.h"
#include "support/enginerig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_engine_basic_test {

using namespace enginetest;

namespace {

using Events = std::vector<std::string>;

pipe_t makeInput(port_t port)
{
    pipe_t p;
    input_init(&p, port);
    return p;
}

pipe_t makeOutput(port_t port)
{
    pipe_t p;
    output_init(&p, port);
    return p;
}

pipe_t makeTranspose(int8_t semitones)
{
    pipe_t p;
    transpose_init(&p, semitones);
    return p;
}

pipe_t makeVelocityAmp(uint16_t amplification)
{
    pipe_t p;
    velocity_amp_init(&p, amplification);
    return p;
}

// sustain_init leaves the mode to pipe_set_byte1. Going by the test names, 0 is all notes, 1
// chord, 2 semi-sostenuto and 3 sostenuto.
pipe_t makeSustain(uint8_t mode = 0)
{
    pipe_t p;
    sustain_init(&p);
    pipe_set_byte1(&p, mode);
    return p;
}

// Casts the rig's state bytes to the table. masks[note] is a channel bitmask, so note 60 held on
// channels 0 and 1 reads 3.
HeldNoteTable &held(PipeRig &rig) { return *pipe_state_as<HeldNoteTable>(&rig.state()); }

// ---- Parameters ----------------------------------------------------------------------------

TEST(BasicKinds, ParameterReadsAndStoredForms)
{
    struct Case
    {
        const char *name;
        pipe_t record;
        int param;
        int value;
        int readBack;
    };
    // Ports and sustain values reject out-of-range writes rather than masking them: ports 16 and
    // −1 keep 3, pedal value 2 reads 0 and mode 4 keeps 1. Transpose keeps the low 8 bits
    // sign-extended, so 200 reads 200 − 256 = −56. Velocity amp keeps 16 bits, so 0x12345 reads
    // 0x2345.
    const Case cases[] = {
        {"input port", makeInput(0), 1, 9, 9},
        {"input port above 15 ignored", makeInput(3), 1, 16, 3},
        {"input negative port ignored", makeInput(3), 1, -1, 3},
        {"output port", makeOutput(0), 1, 15, 15},
        {"output port above 15 ignored", makeOutput(2), 1, 200, 2},
        {"transpose sign-extended", makeTranspose(0), 1, -12, -12},
        {"transpose keeps the low 8 bits", makeTranspose(0), 1, 200, -56},
        {"velocity amp keeps 16 bits", makeVelocityAmp(256), 1, 0x12345, 0x2345},
        {"sustain pedal down", makeSustain(), 1, 1, 1},
        {"sustain pedal other values ignored", makeSustain(), 1, 2, 0},
        {"sustain mode", makeSustain(), 2, 3, 3},
        {"sustain mode 4 ignored", makeSustain(1), 2, 4, 1},
        {"unknown index reads 0", makeTranspose(5), 7, 3, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(c.record);
        rig.setParamAsEditor(c.param, c.value);
        EXPECT_EQ(rig.getParam(c.param), c.readBack);
    }
}

TEST(BasicKinds, BypassIsParameterZeroOfEveryKind)
{
    // The record's type number goes into the trace, so a failure names the kind. The
    // pipe_get_bypass check shows that the write reached the record itself.
    for (const pipe_t &record : {makeInput(0), makeOutput(0), makeTranspose(0), makeVelocityAmp(256), makeSustain()}) {
        SCOPED_TRACE(int(pipe_get_type(&record)));
        PipeRig rig(record);
        rig.setParam(0, 1);
        EXPECT_EQ(rig.getParam(0), 1);
        EXPECT_TRUE(pipe_get_bypass(&rig.record()));
        rig.setParam(0, 0);
        EXPECT_EQ(rig.getParam(0), 0);
    }
}

TEST(BasicKinds, EditorWritesSendNothing)
{
    // Compare PortChangeAndBypassReleaseEverything: there the same writes made through setParam
    // send releases. As editor writes they send nothing and leave note 60 in the table.
    PipeRig rig(makeInput(0));
    rig.process(noteOn(0, 0, 60, 100));
    rig.setParamAsEditor(0, 1);
    EXPECT_EQ(rig.getParam(0), 1);
    EXPECT_TRUE(rig.out().events.empty());
    EXPECT_EQ(held(rig).masks[60], 1); // no state was given, so the table stays
    rig.setParamAsEditor(1, 5);
    EXPECT_EQ(rig.getParam(1), 5);
    EXPECT_TRUE(rig.out().events.empty());
}

// ---- Input ---------------------------------------------------------------------------------

TEST(InputPipe, PassesItsPortOnly)
{
    // Only the configured port passes, and passing notes are recorded, as 60 is afterwards. While
    // bypassed the input passes nothing from any port and does not record 61. Marked broken, it
    // passes nothing either.
    PipeRig rig(makeInput(4));
    EXPECT_EQ(describe(rig.process(noteOn(4, 0, 60, 100))), (Events{"49 90 3C 64"}));
    EXPECT_TRUE(rig.process(noteOn(5, 0, 60, 100)).empty());
    rig.setParamAsEditor(0, 1);
    EXPECT_TRUE(rig.process(noteOn(4, 0, 61, 100)).empty());
    EXPECT_TRUE(rig.process(noteOn(5, 0, 61, 100)).empty());
    rig.setParamAsEditor(0, 0);
    pipe_set_broken(&rig.record(), 1);
    EXPECT_TRUE(rig.process(noteOn(4, 0, 62, 100)).empty());
    EXPECT_EQ(held(rig).masks[60], 1);
    EXPECT_EQ(held(rig).masks[61], 0);
}

TEST(InputPipe, PortChangeAndBypassReleaseEverything)
{
    // A real port change or bypass on sends one packet, the same bytes for the note held on
    // channel 2, and empties the table. Writing the same port again, or bypass again, sends
    // nothing.
    PipeRig rig(makeInput(4));
    rig.process(noteOn(4, 2, 60, 100));
    EXPECT_EQ(describe(rig.setParam(1, 4)), Events{}); // same port: nothing
    EXPECT_EQ(describe(rig.setParam(1, 6)), (Events{"00 80 00 01"}));
    EXPECT_EQ(rig.getParam(1), 6);
    EXPECT_EQ(held_notes_channels(&held(rig)), 0);

    rig.process(noteOn(6, 2, 60, 100));
    EXPECT_EQ(describe(rig.setParam(0, 1)), (Events{"00 80 00 01"}));
    EXPECT_EQ(held_notes_channels(&held(rig)), 0);
    EXPECT_EQ(describe(rig.setParam(0, 1)), Events{}); // already bypassed
}

// ---- Output --------------------------------------------------------------------------------

TEST(OutputPipe, RewritesTheCable)
{
    // The cable nibble is replaced by the port, so cable 2 becomes 9 in "99", for notes and
    // controllers alike. Notes that pass are recorded.
    PipeRig rig(makeOutput(9));
    EXPECT_EQ(describe(rig.process(noteOn(2, 0, 60, 100))), (Events{"99 90 3C 64"}));
    EXPECT_EQ(describe(rig.process(controlChange(0, 3, 7, 1))), (Events{"9B B3 07 01"}));
    EXPECT_EQ(held(rig).masks[60], 1);
}

TEST(OutputPipe, ReleasePacketsBecomeNoteOffsOfItsPort)
{
    // A release packet for a channel becomes note offs for that channel's held notes on cable 5,
    // in rising note order, although 64 arrived before 60. Other channels stay recorded. The
    // packet built with true then releases what is left, here 62 on channel 2.
    PipeRig rig(makeOutput(5));
    rig.process({noteOn(0, 1, 64, 100), noteOn(0, 1, 60, 100), noteOn(0, 2, 62, 100)});
    EXPECT_EQ(describe(rig.process(midi_event_release_packet(1, false))),
              (Events{"58 81 3C 00", "58 81 40 00"}));
    EXPECT_EQ(held(rig).masks[60], 0);
    EXPECT_EQ(held(rig).masks[62], 1 << 2);
    EXPECT_EQ(describe(rig.process(midi_event_release_packet(0, true))), (Events{"58 82 3E 00"}));
    EXPECT_EQ(held_notes_channels(&held(rig)), 0);

    // Bypassed, the packet only clears the table.
    rig.process(noteOn(0, 1, 60, 100));
    rig.setParamAsEditor(0, 1);
    EXPECT_TRUE(rig.process(midi_event_release_packet(1, false)).empty());
    EXPECT_EQ(held(rig).masks[60], 0);
}

TEST(OutputPipe, PortChangeAndBypassReleaseHeldNotesOnTheOldPort)
{
    // A port change sends note offs on the old port 5, one per channel that holds note 60, and
    // keeps the table. Bypass then releases the notes on the new port 7. Port 16 is ignored:
    // nothing is sent and the port stays 7.
    PipeRig rig(makeOutput(5));
    rig.process({noteOn(0, 1, 60, 100), noteOn(0, 0, 60, 100)});
    EXPECT_EQ(describe(rig.setParam(1, 7)), (Events{"58 80 3C 00", "58 81 3C 00"}));
    EXPECT_EQ(rig.getParam(1), 7);
    EXPECT_EQ(held(rig).masks[60], 3); // the table stays
    EXPECT_EQ(describe(rig.setParam(0, 1)), (Events{"78 80 3C 00", "78 81 3C 00"}));
    EXPECT_EQ(describe(rig.setParam(1, 16)), Events{});
    EXPECT_EQ(rig.getParam(1), 7);
}

// ---- Transpose -----------------------------------------------------------------------------

TEST(TransposePipe, ShiftsNotesAndDropsWhatLeavesTheRange)
{
    struct Case
    {
        const char *name;
        int8_t semitones;
        bool bypass;
        midi_event_t in;
        Events out;
    };
    // Worked sums: 60 + 12 = 72 (0x48). 120 + 12 = 132 and 5 − 12 = −7 leave 0–127 and are
    // dropped, while 120 + 7 = 127 (0x7F) is kept. Note offs and poly pressure shift too,
    // controllers do not, and a bypassed record passes 120 unshifted.
    const Case cases[] = {
        {"note on up an octave", 12, false, noteOn(0, 0, 60, 100), {"09 90 48 64"}},
        {"note off follows", 12, false, noteOff(0, 0, 60), {"08 80 48 00"}},
        {"poly pressure follows", 12, false, polyPressure(0, 0, 60, 5), {"0A A0 48 05"}},
        {"above 127 dropped", 12, false, noteOn(0, 0, 120, 100), {}},
        {"below 0 dropped", -12, false, noteOn(0, 0, 5, 100), {}},
        {"top of the range kept", 7, false, noteOn(0, 0, 120, 100), {"09 90 7F 64"}},
        {"control change unchanged", 12, false, controlChange(0, 0, 60, 1), {"0B B0 3C 01"}},
        {"bypassed passes", 12, true, noteOn(0, 0, 120, 100), {"09 90 78 64"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeTranspose(c.semitones));
        pipe_set_bypass(&rig.record(), c.bypass);
        EXPECT_EQ(describe(rig.process(c.in)), c.out);
    }
}

TEST(TransposePipe, ChangesReleaseChannelsThatHoldNotes)
{
    // Changing the amount or toggling bypass sends one release packet per channel that holds
    // notes, in rising channel order (1, then 3), and empties the table. Writing the same amount
    // sends nothing. With zero semitones, toggling bypass changes no note, so nothing is released.
    PipeRig rig(makeTranspose(12));
    rig.process({noteOn(0, 3, 60, 100), noteOn(0, 1, 61, 100)});
    EXPECT_EQ(held(rig).masks[60], 1 << 3); // recorded as it arrived
    EXPECT_EQ(describe(rig.setParam(1, 12)), Events{});
    EXPECT_EQ(describe(rig.setParam(1, 5)), (Events{"00 81 00 00", "00 83 00 00"}));
    EXPECT_EQ(held_notes_channels(&held(rig)), 0);

    rig.process(noteOn(0, 0, 60, 100));
    EXPECT_EQ(describe(rig.setParam(0, 1)), (Events{"00 80 00 00"}));
    rig.process(noteOn(0, 2, 60, 100));
    EXPECT_EQ(describe(rig.setParam(0, 0)), (Events{"00 82 00 00"}));

    // Zero semitones: bypass changes release nothing.
    rig.setParam(1, 0);
    rig.process(noteOn(0, 4, 60, 100));
    EXPECT_EQ(describe(rig.setParam(0, 1)), Events{});
    // Bypassed: a new amount is stored without releases.
    EXPECT_EQ(describe(rig.setParam(1, 3)), Events{});
    EXPECT_EQ(rig.getParam(1), 3);
}

// ---- Velocity Amp --------------------------------------------------------------------------

TEST(VelocityAmpPipe, ScalesNoteVelocities)
{
    struct Case
    {
        const char *name;
        uint16_t amplification;
        midi_event_t in;
        Events out;
    };
    // The factor is in 256ths: 100 × 128 / 256 = 50 (0x32), 1 × 128 / 256 rounds down to 0, and 50
    // × 512 / 256 = 100. 100 × 512 / 256 = 200 is capped at 127, as is 127 × 0xFFFF / 256. Note
    // off velocity scales too (64 to 32); controllers and poly pressure do not.
    const Case cases[] = {
        {"128 halves", 128, noteOn(0, 0, 60, 100), {"09 90 3C 32"}},
        {"128 turns 1 into 0", 128, noteOn(0, 0, 60, 1), {"09 90 3C 00"}},
        {"512 doubles", 512, noteOn(0, 0, 60, 50), {"09 90 3C 64"}},
        {"512 stops at 127", 512, noteOn(0, 0, 60, 100), {"09 90 3C 7F"}},
        {"note off velocity too", 128, noteOff(0, 0, 60, 64), {"08 80 3C 20"}},
        {"largest factor", 0xFFFF, noteOn(0, 0, 60, 127), {"09 90 3C 7F"}},
        {"control change unchanged", 128, controlChange(0, 0, 7, 100), {"0B B0 07 64"}},
        {"poly pressure unchanged", 128, polyPressure(0, 0, 60, 100), {"0A A0 3C 64"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeVelocityAmp(c.amplification));
        EXPECT_EQ(describe(rig.process(c.in)), c.out);
    }
    // A factor of 0 would turn every velocity into 0, so velocity 100 passing unchanged shows that
    // bypass skips the scaling.
    PipeRig bypassed(makeVelocityAmp(0));
    pipe_set_bypass(&bypassed.record(), 1);
    EXPECT_EQ(describe(bypassed.process(noteOn(0, 0, 60, 100))), (Events{"09 90 3C 64"}));
}

// ---- Sustain -------------------------------------------------------------------------------

TEST(SustainPipe, WithoutStateEverythingPasses)
{
    // Here the engine is called directly with rig.context(true, false) instead of through
    // rig.process, and the results are gathered with out().take(). The note off is then expected
    // to pass at once, even with the pedal down.
    PipeRig rig(makeSustain());
    rig.setParamAsEditor(1, 1);
    const midilib::IPipe *engine = rig.impl();
    engine->process(rig.context(true, false), noteOn(0, 0, 60, 100));
    engine->process(rig.context(true, false), noteOff(0, 0, 60));
    EXPECT_EQ(describe(rig.out().take()), (Events{"09 90 3C 64", "08 80 3C 00"}));
}

TEST(SustainPipe, AllModeHoldsUntilThePedalRises)
{
    // With the pedal down the note off is held and sent when the pedal rises. That late note off
    // comes out on cable 0 ("08"), while a note off sent with the pedal up keeps cable 3 ("38"). A
    // second pedal-up write sends nothing.
    PipeRig rig(makeSustain(0));
    rig.setParam(1, 1);
    EXPECT_EQ(describe(rig.process(noteOn(3, 0, 60, 100))), (Events{"39 90 3C 64"}));
    EXPECT_EQ(describe(rig.process(noteOff(3, 0, 60))), Events{});
    EXPECT_EQ(describe(rig.setParam(1, 0)), (Events{"08 80 3C 00"}));
    // Pedal up: notes end normally.
    rig.process(noteOn(3, 0, 62, 100));
    EXPECT_EQ(describe(rig.process(noteOff(3, 0, 62))), (Events{"38 80 3E 00"}));
    EXPECT_EQ(describe(rig.setParam(1, 0)), Events{});
}

TEST(SustainPipe, RepeatedNoteIsStruckAgainAndReleasedOnce)
{
    // Striking a held note again sends a note off before the new note on (velocity 90, 0x5A). Both
    // later note offs are held, and pedal up ends the note with a single note off.
    PipeRig rig(makeSustain(0));
    rig.setParam(1, 1);
    EXPECT_EQ(describe(rig.process(noteOn(0, 0, 60, 100))), (Events{"09 90 3C 64"}));
    EXPECT_EQ(describe(rig.process(noteOn(0, 0, 60, 90))), (Events{"08 80 3C 00", "09 90 3C 5A"}));
    EXPECT_EQ(describe(rig.process(noteOff(0, 0, 60))), Events{});
    EXPECT_EQ(describe(rig.process(noteOff(0, 0, 60))), Events{});
    EXPECT_EQ(describe(rig.setParam(1, 0)), (Events{"08 80 3C 00"}));
}

TEST(SustainPipe, SostenutoHoldsOnlyCapturedNotes)
{
    // In sostenuto mode only notes already down when the pedal goes down are captured. Note 64,
    // struck afterwards, ends normally, while the note off for 60 waits for pedal up.
    PipeRig rig(makeSustain(3));
    rig.process(noteOn(0, 0, 60, 100));
    rig.setParam(1, 1); // 60 is pressed: captured
    EXPECT_EQ(describe(rig.process(noteOn(0, 0, 64, 100))), (Events{"09 90 40 64"}));
    EXPECT_EQ(describe(rig.process(noteOff(0, 0, 64))), (Events{"08 80 40 00"}));
    EXPECT_EQ(describe(rig.process(noteOff(0, 0, 60))), Events{});
    EXPECT_EQ(describe(rig.setParam(1, 0)), (Events{"08 80 3C 00"}));
}

TEST(SustainPipe, SemiSostenutoRestrikeFreesTheNote)
{
    // After the capture, the restrike sends a note off followed by the new note on at velocity 80
    // (0x50).
    PipeRig rig(makeSustain(2));
    rig.process(noteOn(0, 0, 60, 100));
    rig.setParam(1, 1);
    rig.process(noteOff(0, 0, 60)); // captured: held
    // Striking it again clears the capture, so its next release ends it.
    EXPECT_EQ(describe(rig.process(noteOn(0, 0, 60, 80))), (Events{"08 80 3C 00", "09 90 3C 50"}));
    EXPECT_EQ(describe(rig.process(noteOff(0, 0, 60))), (Events{"08 80 3C 00"}));
}

TEST(SustainPipe, ChordModeReleasesTheOldChordOnANewOne)
{
    // Chord mode keeps the released chord sounding until a note on arrives with no key down. The
    // old notes 60 and 64 then end in rising order before 67 sounds.
    PipeRig rig(makeSustain(1));
    rig.setParam(1, 1);
    rig.process({noteOn(0, 0, 60, 100), noteOn(0, 0, 64, 100)});
    EXPECT_EQ(describe(rig.process({noteOff(0, 0, 60), noteOff(0, 0, 64)})), Events{});
    // Nothing is pressed any more: the next note on ends the sustained chord first.
    EXPECT_EQ(describe(rig.process(noteOn(0, 0, 67, 100))), (Events{"08 80 3C 00", "08 80 40 00", "09 90 43 64"}));
    // While 67 is down another note adds to the chord.
    EXPECT_EQ(describe(rig.process(noteOn(0, 0, 72, 100))), (Events{"09 90 48 64"}));
}

TEST(SustainPipe, ModeAndBypassWrites)
{
    // Before the mode switch, 60 has been released and 62 is still down. Sostenuto then holds the
    // note off for 62 as well, so bypass releases both, and a second bypass write finds nothing
    // left.
    PipeRig rig(makeSustain(0));
    rig.setParam(1, 1);
    rig.process({noteOn(0, 0, 60, 100), noteOff(0, 0, 60), noteOn(0, 0, 62, 100)});
    // Switching to sostenuto captures every entry, released or not.
    rig.setParam(2, 3);
    EXPECT_EQ(describe(rig.process(noteOff(0, 0, 62))), Events{});
    // Bypass on releases every released entry.
    EXPECT_EQ(describe(rig.setParam(0, 1)), (Events{"08 80 3C 00", "08 80 3E 00"}));
    EXPECT_EQ(describe(rig.setParam(0, 1)), Events{});
    // Bypassed, note offs pass.
    rig.process(noteOn(0, 0, 65, 100));
    EXPECT_EQ(describe(rig.process(noteOff(0, 0, 65))), (Events{"08 80 41 00"}));
}

TEST(SustainPipe, FullRingDropsNewNotes)
{
    // Channel i / 128 and note i % 128 make the 137 presses fill notes 0–127 on channel 0 and 0–8
    // on channel 1, each sent as one note on. A 138th distinct note is dropped. Restriking note 0
    // on channel 0 still sends its note off and note on.
    PipeRig rig(makeSustain(0));
    rig.setParam(1, 1);
    // 137 entries fit; each note on of a distinct (note, channel) takes one.
    int sent = 0;
    for (int i = 0; i < 137; ++i)
        sent += int(rig.process(noteOn(0, uint8_t(i / 128), uint8_t(i % 128), 100)).size());
    EXPECT_EQ(sent, 137);
    EXPECT_TRUE(rig.process(noteOn(0, 5, 1, 100)).empty());
    // A pressed entry still counts further presses without a new entry.
    EXPECT_EQ(rig.process(noteOn(0, 0, 0, 100)).size(), 2u);
}

TEST(SustainPipe, FifteenPressesThenANewEntry)
{
    // The pedal stays up here, and the first fifteen presses of note 60 share one entry. The
    // sixteenth press adds a second one, so the two 16-bit state words end up two apart.
    PipeRig rig(makeSustain(0));
    for (int i = 0; i < 15; ++i)
        rig.process(noteOn(0, 0, 60, 100));
    // The sixteenth press makes a second entry of the same note: still known.
    EXPECT_EQ(describe(rig.process(noteOn(0, 0, 60, 100))), (Events{"08 80 3C 00", "09 90 3C 64"}));
    const auto *s = reinterpret_cast<const uint16_t *>(rig.state().bytes);
    EXPECT_EQ(s[1] - s[0], 2); // back - front
}

} // namespace

} // namespace file_engine_basic_test
