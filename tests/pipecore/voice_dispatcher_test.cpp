/*
 * Tests the voice dispatcher pipe, which spreads incoming notes over a set of output channels, and
 * the ChannelVoiceTable that holds its voices. Table cases call allocate, release, arrangeChord
 * and releaseAll directly. Pipe cases build a record with makeDispatcher, run events and timer
 * ticks through a PipeRig, and compare the described output. The table lives in the rig's pipe
 * state, reached through voices(), so tests can read busy, countdown and rotation after each
 * event. Parameter cases cover writes, reads, mapped controller values and which changes end the
 * held voices.
 */
#include "pipecore/channelvoicetable.h"
#include "pipecore/enginestate.h"
#include "pipecore/records_basic.h"
#include "pipecore/records_dispatcher.h"
#include "support/enginerig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_voice_dispatcher_test {

using namespace enginetest;

namespace {

using Events = std::vector<std::string>;

// Bits of MIDI channels 1-16 as the records store them.
constexpr uint16_t ch(int midiChannel) { return uint16_t(1u << (midiChannel - 1)); }

// Builds a dispatcher record. word0 holds the enabled channel bits and word4 the grace time in
// tick units, 156 by default. A surplus of -1 means no overflow channel, so a full table takes
// over its oldest voice instead.
pipe_t makeDispatcher(uint16_t channels, uint8_t algorithm, int surplus = -1, uint16_t grace = 156)
{
    pipe_t p;
    dispatcher_init(&p);
    pipe_set_word0(&p, channels);
    dispatcher_set_algorithm(&p, algorithm);
    dispatcher_set_surplus_ch(&p, surplus);
    pipe_set_word4(&p, grace);
    return p;
}

// Views the rig's pipe state as the dispatcher's voice table; this is only meaningful for a rig
// built from a dispatcher record.
ChannelVoiceTable &voices(PipeRig &rig) { return *pipe_state_as<ChannelVoiceTable>(&rig.state()); }

// Described note on and note off for the expected lists; cable defaults to 0, and so does the note
// off's velocity.
std::string on(uint8_t channel, uint8_t note, uint8_t velocity = 100, uint8_t cable = 0)
{
    return describe(noteOn(cable, channel, note, velocity));
}
std::string off(uint8_t channel, uint8_t note, uint8_t velocity = 0, uint8_t cable = 0)
{
    return describe(noteOff(cable, channel, note, velocity));
}

// Sends note ons (velocity 100, channel 0, cable 0) and gives the output channel each went to,
// -1 when nothing was sent for it; each note is released again when `release` is set.
std::vector<int> channelsFor(PipeRig &rig, std::vector<uint8_t> notes, bool release)
{
    std::vector<int> out;
    for (uint8_t n : notes) {
        const auto sent = rig.process(noteOn(0, 0, n, 100));
        // The low nibble of bytes[1], the status byte, is the output channel. back() is used
        // because a take over sends the old voice's note off before the new note on.
        out.push_back(sent.empty() ? -1 : sent.back().bytes[1] & 0x0F);
        if (release)
            rig.process(noteOff(0, 0, n));
    }
    return out;
}

// ---- Channel choice ------------------------------------------------------------------------

TEST(ChannelVoiceTable, ChannelChoiceOfEachAlgorithm)
{
    struct Case
    {
        const char *name;
        uint16_t channels;
        uint8_t algorithm;
        std::vector<uint32_t> random;
        bool release; // each note is released before the next
        std::vector<uint8_t> notes;
        std::vector<int> outputs;
    };
    // With channels 1, 3 and 5 the outputs are 0, 2 and 4. In the first random case all three are
    // free each time: 7 % 3 = 1 picks output 2, 3 % 3 = 0 picks 0, and 2 % 3 = 2 picks 4. In the
    // second the notes are held: 1 % 3 picks 2, then 1 % 2 over the free {0, 4} picks 4, then 1 %
    // 1 leaves 0.
    const Case cases[] = {
        {"round robin over 1, 3, 5, released", ch(1) | ch(3) | ch(5), 0, {}, true, {60, 61, 62, 63}, {0, 2, 4, 0}},
        {"round robin over 1, 3, 5, held", ch(1) | ch(3) | ch(5), 0, {}, false, {60, 61, 62}, {0, 2, 4}},
        {"round robin skips busy channels", ch(1) | ch(2) | ch(3), 0, {}, false, {60, 61}, {0, 1}},
        {"random: the value modulo the free channels", ch(1) | ch(3) | ch(5), 1, {7, 3, 2}, true, {60, 61, 62},
         {2, 0, 4}},
        {"random among the free channels only", ch(1) | ch(3) | ch(5), 1, {1, 1, 1}, false, {60, 61, 62},
         {2, 4, 0}},
        {"ping pong turns at both ends", ch(1) | ch(2) | ch(3), 2, {}, true, {60, 61, 62, 63, 64, 65, 66},
         {0, 1, 2, 1, 0, 1, 2}},
        {"ping pong over a gap", ch(2) | ch(5), 2, {}, true, {60, 61, 62, 63}, {1, 4, 1, 4}},
        {"chord: round robin within the grace time", ch(1) | ch(2) | ch(3), 3, {}, false, {60, 61}, {0, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh rig, so the rotation begins at the first enabled channel.
        // The scripted list is what the environment's random source returns, one value per choice.
        PipeRig rig(makeDispatcher(c.channels, c.algorithm));
        rig.env().random().script(c.random);
        EXPECT_EQ(channelsFor(rig, c.notes, c.release), c.outputs);
    }
}

TEST(ChannelVoiceTable, AllocateReleaseAndTakeOver)
{
    // Calls the table with no environment. Of the arguments, the sixth and seventh are the note
    // and the source channel that channelsOf and release read back.
    ChannelVoiceTable t{};
    VoiceAllocation a = t.allocate(nullptr, ch(1) | ch(2), 0, 10, -1, 60, 3, 90);
    EXPECT_EQ(a.result, 0);
    a = t.allocate(nullptr, ch(1) | ch(2), 0, 10, -1, 62, 3, 91);
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(t.busy, 0x0003);
    EXPECT_EQ(t.count(), 2);
    // All busy, surplus -1: the oldest voice (60 on channel 0) gives up its channel.
    a = t.allocate(nullptr, ch(1) | ch(2), 0, 10, -1, 64, 3, 92);
    EXPECT_TRUE(a.tookOver);
    EXPECT_EQ(a.takenNote, 60);
    EXPECT_EQ(a.takenChannel, 0);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(t.count(), 2);
    EXPECT_EQ(t.voice(0).note, 62);
    EXPECT_EQ(t.voice(1).note, 64);
    EXPECT_EQ(t.voice(1).outputChannel, 0);
    // A surplus channel takes the note without entering it.
    a = t.allocate(nullptr, ch(1) | ch(2), 0, 10, 9, 65, 3, 93);
    EXPECT_FALSE(a.tookOver);
    EXPECT_EQ(a.result, 9);
    EXPECT_EQ(t.count(), 2);
    // channelsOf gives the bit mask of output channels holding note 64 from source 3; from source
    // 4 there are none.
    EXPECT_EQ(t.channelsOf(64, 3), 0x0001);
    EXPECT_EQ(t.channelsOf(64, 4), 0);
    // The surplus note 65 was never entered, so releasing it finds no voice. The other two give
    // back their output channels, 1 and 0, and busy drops to zero.
    EXPECT_EQ(t.release(65, 3, 0), VOICE_NONE);
    EXPECT_EQ(t.release(62, 3, 0), 1);
    EXPECT_EQ(t.release(64, 3, 0), 0);
    EXPECT_EQ(t.busy, 0);
    EXPECT_EQ(t.count(), 0);
}

TEST(ChannelVoiceTable, NoteThatFindsNoPlace)
{
    struct Case
    {
        const char *name;
        uint16_t channels;
        uint8_t algorithm;
        int surplus;
        uint8_t result;
    };
    // Nothing is sent or stored when no channel is enabled, even with a surplus channel given. The
    // same holds for algorithm numbers 6 and 7, which lie past chord descending, 5.
    const Case cases[] = {
        {"no channel enabled, empty table", 0, 0, 5, VOICE_NOT_SENT},
        {"unknown algorithm 6", 0xFFFF, 6, -1, VOICE_NOT_SENT},
        {"unknown algorithm 7", 0xFFFF, 7, 3, VOICE_NOT_SENT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChannelVoiceTable t{};
        // int8_t(c.surplus) hands the surplus over as a signed channel, with -1 meaning none.
        EXPECT_EQ(t.allocate(nullptr, c.channels, c.algorithm, 10, int8_t(c.surplus), 60, 0, 1).result, c.result);
        EXPECT_EQ(t.count(), 0);
        EXPECT_EQ(t.busy, 0);
    }
}

TEST(ChannelVoiceTable, DamagedStateStaysInBounds)
{
    ChannelVoiceTable t;
    // Fills every byte with 0xFF, as a damaged state would look, and resets only busy and
    // countdown. count() then comes back as CHANNEL_VOICE_MAX rather than the raw byte value.
    std::memset(&t, 0xFF, sizeof t);
    t.busy = 0;
    t.countdown = 0;
    EXPECT_EQ(t.count(), CHANNEL_VOICE_MAX);
    // With the table full and no surplus channel the new note takes over, and it lands in the last
    // slot, still inside the table. arrangeChord and releaseAll likewise stop at CHANNEL_VOICE_MAX
    // entries.
    const VoiceAllocation a = t.allocate(nullptr, 0x0001, 0, 10, -1, 60, 0, 1);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(t.count(), CHANNEL_VOICE_MAX);
    EXPECT_EQ(t.voice(CHANNEL_VOICE_MAX - 1).note, 60);
    const ChordList list = t.arrangeChord(VOICE_ALGORITHM_CHORD_ASCENDING);
    EXPECT_EQ(list.count, CHANNEL_VOICE_MAX);
    RecordingTransport out;
    t.releaseAll(&out);
    EXPECT_EQ(out.events.size(), size_t(CHANNEL_VOICE_MAX));
}

// ---- Dispatcher events ---------------------------------------------------------------------

TEST(DispatcherPipe, EventSequences)
{
    struct Case
    {
        const char *name;
        pipe_t record;
        std::vector<midi_event_t> in;
        Events out;
    };
    // Two channels, round robin and no surplus are enough to force a take over on the third held
    // note.
    const pipe_t two = makeDispatcher(ch(1) | ch(2), 0);
    // Note ons keep their cable and velocity but move to the chosen output channel. Poly pressure
    // gives one event per voice of its note, in voice order. All notes off (controller 123) and a
    // release packet first end every voice with note offs and are then passed on.
    const Case cases[] = {
        {"note on moves to the chosen channel, cable kept", two, {noteOn(3, 5, 60, 77)}, {on(0, 60, 77, 3)}},
        {"note off follows its voice", two, {noteOn(3, 5, 60, 77), noteOff(3, 5, 60, 40)},
         {on(0, 60, 77, 3), off(0, 60, 40, 3)}},
        {"note on velocity 0 ends the voice as a note off", two, {noteOn(3, 5, 60, 77), noteOn(3, 5, 60, 0)},
         {on(0, 60, 77, 3), off(0, 60, 0, 3)}},
        {"take over: note off for the oldest first", two,
         {noteOn(0, 0, 60, 1), noteOn(0, 0, 62, 2), noteOn(0, 0, 64, 3)},
         {on(0, 60, 1), on(1, 62, 2), off(0, 60), on(0, 64, 3)}},
        {"a taken-over note's own note off is dropped", two,
         {noteOn(0, 0, 60, 1), noteOn(0, 0, 62, 2), noteOn(0, 0, 64, 3), noteOff(0, 0, 60)},
         {on(0, 60, 1), on(1, 62, 2), off(0, 60), on(0, 64, 3)}},
        {"surplus channel 10 takes the note on and its note off", makeDispatcher(ch(1), 0, 9),
         {noteOn(0, 0, 60, 1), noteOn(0, 0, 62, 2), noteOff(0, 0, 62)}, {on(0, 60, 1), on(9, 62, 2), off(9, 62)}},
        {"one note struck twice: one note off ends both voices", two,
         {noteOn(0, 4, 60, 1), noteOn(0, 4, 60, 2), noteOff(0, 4, 60)},
         {on(0, 60, 1), on(1, 60, 2), off(0, 60), off(1, 60)}},
        {"same note from another source channel is another voice", two,
         {noteOn(0, 4, 60, 1), noteOn(0, 5, 60, 2), noteOff(0, 5, 60)}, {on(0, 60, 1), on(1, 60, 2), off(1, 60)}},
        {"poly pressure goes to the voices of its note", two,
         {noteOn(0, 4, 60, 1), noteOn(0, 4, 60, 2), polyPressure(0, 4, 60, 9)},
         {on(0, 60, 1), on(1, 60, 2), describe(polyPressure(0, 0, 60, 9)), describe(polyPressure(0, 1, 60, 9))}},
        {"poly pressure without a voice is dropped with surplus -1", two, {polyPressure(0, 4, 60, 9)}, {}},
        {"poly pressure without a voice goes to the surplus channel", makeDispatcher(ch(1), 0, 5),
         {polyPressure(0, 4, 60, 9)}, {describe(polyPressure(0, 5, 60, 9))}},
        {"note off without a voice is dropped with surplus -1", two, {noteOff(0, 0, 60)}, {}},
        {"all notes off ends every voice, then passes", two,
         {noteOn(0, 0, 60, 1), noteOn(0, 0, 62, 2), controlChange(0, 7, 123, 0), noteOn(0, 0, 64, 3)},
         {on(0, 60, 1), on(1, 62, 2), off(0, 60), off(1, 62), describe(controlChange(0, 7, 123, 0)), on(0, 64, 3)}},
        {"release packet ends every voice, then passes", two,
         {noteOn(0, 0, 60, 1), midi_event_release_packet(3, false)},
         {on(0, 60, 1), off(0, 60), describe(midi_event_release_packet(3, false))}},
        {"start restarts the rotation", two,
         {noteOn(0, 0, 60, 1), noteOff(0, 0, 60), realtime(0, 0xFA), noteOn(0, 0, 61, 1)},
         {on(0, 60, 1), off(0, 60), describe(realtime(0, 0xFA)), on(0, 61, 1)}},
        {"without start the rotation goes on", two, {noteOn(0, 0, 60, 1), noteOff(0, 0, 60), noteOn(0, 0, 61, 1)},
         {on(0, 60, 1), off(0, 60), on(1, 61, 1)}},
        {"other events pass unchanged", two, {controlChange(2, 9, 7, 100), realtime(2, 0xF8)},
         {describe(controlChange(2, 9, 7, 100)), describe(realtime(2, 0xF8))}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(c.record);
        std::vector<midi_event_t> sent;
        for (const auto &e : c.in)
            for (const auto &o : rig.process(e))
                sent.push_back(o);
        EXPECT_EQ(describe(sent), c.out);
    }
}

TEST(DispatcherPipe, ChordsAreSentInNoteOrder)
{
    struct Case
    {
        const char *name;
        uint8_t algorithm;
        Events out;
    };
    // Chord algorithms 4 and 5 hold back note ons until there is one per enabled channel, then
    // send them sorted, each with its own velocity. Notes 64, 60 and 67, struck in that order, go
    // out as 60, 64, 67 on channels 0, 1, 2 when ascending, or as 67, 64, 60 when descending.
    const Case cases[] = {
        {"ascending", 4, {on(0, 60, 2), on(1, 64, 1), on(2, 67, 3)}},
        {"descending", 5, {on(0, 67, 3), on(1, 64, 1), on(2, 60, 2)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeDispatcher(ch(1) | ch(2) | ch(3), c.algorithm));
        // The first two notes of the chord are held back and send nothing.
        EXPECT_TRUE(rig.process(noteOn(4, 0, 64, 1)).empty());
        EXPECT_TRUE(rig.process(noteOn(4, 0, 60, 2)).empty());
        EXPECT_EQ(describe(rig.process(noteOn(4, 0, 67, 3))), c.out);
        // Sending the full chord stops the grace countdown.
        EXPECT_EQ(voices(rig).countdown, 0);
        // The chord is closed: a fourth note takes over the oldest voice, now on channel 2 (asc).
        const auto more = rig.process(noteOn(4, 0, 72, 4));
        // Two events come out: a note off for the taken-over voice, then the new note on.
        ASSERT_EQ(more.size(), 2u);
        // A low nibble of 0x8 in bytes[0] is the USB-MIDI code index of a note off. Note 64 was
        // struck first, so its voice is the oldest.
        EXPECT_EQ(more[0].bytes[0] & 0x0F, 0x8);
        EXPECT_EQ(more[0].bytes[2], 64);
    }
}

TEST(DispatcherPipe, IncompleteChordIsSentWhenTheGraceTimeEnds)
{
    PipeRig rig(makeDispatcher(ch(1) | ch(2) | ch(3), 4, -1, 156));
    EXPECT_TRUE(rig.process({noteOn(0, 0, 64, 1), noteOn(0, 0, 60, 2)}).empty());
    // With grace 156, after 100 ticks the countdown stands at 56. The next 56 ticks send the two
    // held notes sorted, even though the third channel never filled.
    EXPECT_TRUE(rig.tick(100).empty());
    EXPECT_EQ(voices(rig).countdown, 56);
    EXPECT_EQ(describe(rig.tick(56)), (Events{on(0, 60, 2), on(1, 64, 1)}));
    // Once the chord has been sent, further ticks send nothing.
    EXPECT_TRUE(rig.tick(255).empty());
    // Releasing the chord frees the channels and restarts the rotation for the next chord.
    EXPECT_EQ(describe(rig.process({noteOff(0, 0, 60), noteOff(0, 0, 64)})), (Events{off(0, 60), off(1, 64)}));
    // A rotation back at 0 means the next chord starts again at the first channel.
    EXPECT_EQ(voices(rig).rotation, 0);
}

TEST(DispatcherPipe, PlainChordClosesAfterTheGraceTime)
{
    // Algorithm 3 sends each note at once by round robin. Its grace time of 10 ticks only marks
    // when the chord closes.
    PipeRig rig(makeDispatcher(ch(1) | ch(2) | ch(3), 3, -1, 10));
    EXPECT_EQ(describe(rig.process({noteOn(0, 0, 60, 1), noteOn(0, 0, 64, 2)})), (Events{on(0, 60, 1), on(1, 64, 2)}));
    EXPECT_TRUE(rig.tick(10).empty()); // the grace time ends; algorithm 3 sends nothing itself
    // Channel 3 is free, but the chord is closed: the oldest voice is taken over.
    EXPECT_EQ(describe(rig.process(noteOn(0, 0, 67, 3))), (Events{off(0, 60), on(0, 67, 3)}));
}

TEST(DispatcherPipe, PassesEverythingWithoutStateOrWhenInactive)
{
    const midi_event_t in = noteOn(1, 2, 60, 100);
    PipeRig rig(makeDispatcher(ch(5), 0));
    // context(true, false) has a transport but no pipe state. The note on then passes through
    // unchanged, on its own cable and channel.
    rig.impl()->process(rig.context(true, false), in);
    EXPECT_EQ(describe(rig.out().take()), Events{describe(in)});
    pipe_t bypassed = makeDispatcher(ch(5), 0);
    // Bypassed, the note passes unchanged and no voice is entered in the table.
    pipe_set_bypass(&bypassed, 1);
    PipeRig rig2(bypassed);
    EXPECT_EQ(describe(rig2.process(in)), Events{describe(in)});
    EXPECT_EQ(voices(rig2).count(), 0);
}

TEST(DispatcherPipe, RandomWithoutEnvironmentFallsBackToRoundRobin)
{
    struct Case
    {
        const char *name;
        bool environment;
        bool randomSource;
        std::vector<int> outputs;
    };
    const Case cases[] = {
        {"environment and random source", true, true, {2, 2, 2}},
        {"no environment", false, false, {0, 1, 2}},
        {"environment without random source", true, false, {0, 1, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeDispatcher(ch(1) | ch(2) | ch(3), 1));
        // Script {2} with three free channels gives 2 % 3 = 2, so output 2 every time, because
        // each note is released before the next. With no environment, or no random source, the
        // algorithm falls back to round robin: 0, 1, 2.
        rig.env().random().script({2});
        rig.env().setRandomAvailable(c.randomSource);
        PipeContext ctx = rig.context();
        if (!c.environment)
            ctx.environment = nullptr;
        std::vector<int> outputs;
        for (uint8_t n : {60, 61, 62}) {
            // Calls the implementation directly so that the changed context is the one used.
            rig.impl()->process(ctx, noteOn(0, 0, n, 1));
            rig.impl()->process(ctx, noteOff(0, 0, n));
            const auto sent = rig.out().take();
            ASSERT_EQ(sent.size(), 2u);
            outputs.push_back(sent[0].bytes[1] & 0x0F);
        }
        EXPECT_EQ(outputs, c.outputs);
    }
}

// ---- Dispatcher parameters -----------------------------------------------------------------

TEST(DispatcherPipe, ParameterWritesAndReads)
{
    struct Case
    {
        const char *name;
        int param;
        int value;
        int readBack;
    };
    // Parameter 0 is bypass, 1-16 the channels, 17 the algorithm clamped to 0-5, 18 the surplus,
    // and 19 the grace time clamped to 1-65535; 20 is past the last. Surplus 20 reads back as -12:
    // its low 5 bits, 10100, read as a signed 5-bit value give 20 - 32 = -12.
    const Case cases[] = {
        {"channel 4 on", 4, 1, 1},
        {"channel 1 off", 1, 0, 0},
        {"algorithm", 17, 2, 2},
        {"algorithm clamped high", 17, 9, 5},
        {"algorithm clamped low", 17, -3, 0},
        {"surplus channel", 18, 9, 9},
        {"surplus negative", 18, -1, -1},
        {"surplus takes the low 5 bits", 18, 20, -12},
        {"grace period", 19, 3125, 3125},
        {"grace period at least 1", 19, 0, 1},
        {"grace period at most 65535", 19, 70000, 65535},
        {"index 20 is ignored", 20, 5, 0},
        {"bypass", 0, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeDispatcher(ch(1), 0, -1, 156));
        rig.setParamAsEditor(c.param, c.value);
        EXPECT_EQ(rig.getParam(c.param), c.readBack);
    }
}

TEST(DispatcherPipe, ChangesThatReleaseTheVoices)
{
    struct Case
    {
        const char *name;
        bool bypassed;
        int param;
        int value;
        bool releases;
    };
    // Enabling or removing a channel, or switching bypass either way, ends both held voices with
    // note offs. Writing the value already set, changing channels while bypassed, and changing
    // algorithm, surplus or grace all keep them.
    const Case cases[] = {
        {"a new channel", false, 3, 1, true},
        {"a channel removed", false, 2, 0, true},
        {"a channel already set", false, 1, 1, false},
        {"bypass on", false, 0, 1, true},
        {"bypass stays off", false, 0, 0, false},
        {"bypass off", true, 0, 0, true},
        {"channel change while bypassed", true, 3, 1, false},
        {"algorithm", false, 17, 1, false},
        {"surplus", false, 18, 3, false},
        {"grace period", false, 19, 10, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeDispatcher(ch(1) | ch(2), 0));
        rig.process({noteOn(0, 0, 60, 1), noteOn(0, 0, 62, 1)});
        if (c.bypassed)
            pipe_set_bypass(&rig.record(), 1);
        const Events expected = c.releases ? Events{off(0, 60), off(1, 62)} : Events{};
        EXPECT_EQ(describe(rig.setParam(c.param, c.value)), expected);
        EXPECT_EQ(voices(rig).count(), c.releases ? 0 : 2);
    }
    // Without a transport nothing is released and the table stays.
    PipeRig rig(makeDispatcher(ch(1) | ch(2), 0));
    rig.process(noteOn(0, 0, 60, 1));
    rig.impl()->setParam(rig.context(false, true), 3, 1);
    EXPECT_EQ(voices(rig).count(), 1);
    // The channel write itself is still stored.
    EXPECT_EQ(rig.getParam(3), 1);
}

TEST(DispatcherPipe, MappedValues)
{
    struct Case
    {
        const char *name;
        uint8_t param;
        uint8_t value;
        bool applied;
        int readBack;
    };
    // Starting from channel 1 only, round robin, surplus -1, grace 156.
    const Case cases[] = {
        {"channel 2 at 64", 2, 64, true, 1},
        {"channel 1 at 64 already set", 1, 64, false, 1},
        {"channel 1 at 63", 1, 63, true, 0},
        {"algorithm 21 is round robin", 17, 21, false, 0},
        {"algorithm 22 is random", 17, 22, true, 1},
        {"algorithm 110 is chord descending", 17, 110, true, 5},
        {"algorithm 127 is chord descending", 17, 127, true, 5},
        {"surplus 7 takes over", 18, 7, false, -1},
        {"surplus 8 is channel 1", 18, 8, true, 0},
        {"surplus 14 is channel 1", 18, 14, true, 0},
        {"surplus 15 is channel 2", 18, 15, true, 1},
        {"surplus 127 is channel 16", 18, 127, true, 15},
        {"grace 0 is 4 units", 19, 0, true, 4},
        {"grace 64", 19, 64, true, 796},
        {"grace 127 is one second", 19, 127, true, 3125},
        {"index 20 is rejected", 20, 127, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PipeRig rig(makeDispatcher(ch(1), 0, -1, 156));
        EXPECT_EQ(rig.applyMapped(c.param, c.value), c.applied);
        EXPECT_EQ(rig.getParam(c.param), c.readBack);
    }
}

TEST(DispatcherPipe, ChordThroughAPipelineTick)
{
    pipe_t input, output;
    input_init(&input, 0);
    output_init(&output, 4);
    PipelineRig rig;
    // A row of input, dispatcher and output pipes. output_init with 4 puts every sent event on
    // cable 4, and ids[2] must be nonzero before the row is reset and pushed.
    const auto ids = rig.addRow({input, makeDispatcher(ch(1) | ch(2) | ch(3), 4, -1, 20), output});
    ASSERT_NE(ids[2], 0);
    ASSERT_EQ(rig.reset(), 0);
    EXPECT_TRUE(rig.push({noteOn(0, 0, 67, 1), noteOn(0, 0, 60, 2)}).empty());
    // Grace 20: 19 pipeline ticks leave the chord held, and the 20th sends it sorted, on the
    // output's cable 4.
    EXPECT_TRUE(rig.tick(19).empty());
    EXPECT_EQ(describe(rig.tick(1)), (Events{on(0, 60, 2, 4), on(1, 67, 1, 4)}));
}

} // namespace

} // namespace file_voice_dispatcher_test
