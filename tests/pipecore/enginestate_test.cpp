/*
 * Exercises the engine's state helpers: the EntryRing and MidiEventQueue rings over storage the
 * caller owns, the 16- and 32-bit presence encodings and their table, the held-note table with its
 * release packets, the RPN/NRPN selection words and their lookup at the end of a pipe chain, and
 * small note, accent and mapping helpers. Release output is caught by a Recorder transport as
 * packed words and compared with word() of events built by ev. Each test builds its own storage,
 * so no state carries from one test to the next.
 */
#include "pipecore/enginestate.h"
#include "pipecore/mappedvalue.h"
#include "pipecore/records_basic.h"

#include <gtest/gtest.h>

#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_enginestate_test {

namespace {

// Transport that keeps the packed word of each sent event in send order, so emitted packets
// compare as plain integers.
struct Recorder : IMidiEventTransport
{
    std::vector<uint32_t> words;
    void send(midi_event_t e) override { words.push_back(e.word()); }
};

// Builds an event from its four bytes in order; the tests put the cable in the high nibble and the
// code in the low nibble of byte 0, and the status with its channel in byte 1.
midi_event_t ev(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) { return {{b0, b1, b2, b3}}; }

// Packed word of those bytes, the same form Recorder stores.
uint32_t word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) { return ev(b0, b1, b2, b3).word(); }

// Header followed by four slots; value-initialising it with {} starts front and back at zero.
struct SmallRing
{
    RingHeader header;
    uint16_t entries[4];
};

// Copies the entries front to back through forEach, so tests can compare order and content at
// once.
std::vector<uint16_t> contents(EntryRing<uint16_t> &ring)
{
    std::vector<uint16_t> out;
    ring.forEach([&](uint16_t &e) { out.push_back(e); });
    return out;
}

// One slot stays unused so that full and empty differ: with 4 slots three pushes fill the ring,
// and a fourth is refused at either end without changing size or contents.
TEST(EntryRing, HoldsOneLessThanItsSlots)
{
    SmallRing s{};
    EntryRing<uint16_t> ring(&s.header, s.entries, 4);
    EXPECT_TRUE(ring.empty());
    EXPECT_TRUE(ring.pushBack(1));
    EXPECT_TRUE(ring.pushBack(2));
    EXPECT_TRUE(ring.pushBack(3));
    EXPECT_TRUE(ring.full());
    EXPECT_FALSE(ring.pushBack(4));
    EXPECT_FALSE(ring.pushFront(4));
    EXPECT_EQ(ring.size(), 3);
    EXPECT_EQ(contents(ring), (std::vector<uint16_t>{1, 2, 3}));
}

TEST(EntryRing, BothEndsWrapAround)
{
    SmallRing s{};
    EntryRing<uint16_t> ring(&s.header, s.entries, 4);
    uint16_t v = 0;
    ASSERT_TRUE(ring.pushFront(7)); // front wraps to the last slot
    ASSERT_TRUE(ring.pushBack(8));
    // Putting 6 in front of 7 gives the order 6, 7, 8 even though 6 and 7 sit at the end of
    // storage and 8 at its start.
    ASSERT_TRUE(ring.pushFront(6));
    EXPECT_EQ(contents(ring), (std::vector<uint16_t>{6, 7, 8}));
    EXPECT_TRUE(ring.peekFront(&v));
    EXPECT_EQ(v, 6);
    EXPECT_TRUE(ring.peekBack(&v));
    EXPECT_EQ(v, 8);
    EXPECT_TRUE(ring.popBack(&v));
    EXPECT_EQ(v, 8);
    EXPECT_TRUE(ring.popFront(&v));
    EXPECT_EQ(v, 6);
    EXPECT_TRUE(ring.popFront(&v));
    EXPECT_EQ(v, 7);
    // After three pops the ring is empty, so both pops and peeks report false.
    EXPECT_FALSE(ring.popFront(&v));
    EXPECT_FALSE(ring.peekBack(&v));
}

TEST(EntryRing, RemoveIfKeepsOrderAndCounts)
{
    struct Ring8
    {
        RingHeader header;
        uint16_t entries[8];
    } s{};
    // With 8 slots, pushing 1..5 from slot 6 fills slots 6, 7, 0, 1 and 2, so removeIf has to walk
    // across the end of storage.
    s.header.front = s.header.back = 6; // start near the end so the entries wrap
    EntryRing<uint16_t> ring(&s.header, s.entries, 8);
    for (uint16_t i = 1; i <= 5; ++i)
        ASSERT_TRUE(ring.pushBack(i));
    std::vector<uint16_t> removed;
    // removeIf calls the predicate on entries front to back (hence removed is 2, 4), counts the
    // true results and closes the gaps without changing the order of the rest.
    const uint16_t count = ring.removeIf([&](uint16_t &e) {
        if (e == 2 || e == 4) {
            removed.push_back(e);
            return true;
        }
        return false;
    });
    EXPECT_EQ(count, 2);
    EXPECT_EQ(removed, (std::vector<uint16_t>{2, 4}));
    EXPECT_EQ(contents(ring), (std::vector<uint16_t>{1, 3, 5}));
}

TEST(EntryRing, FindEraseAndClear)
{
    struct Ring8
    {
        RingHeader header;
        uint16_t entries[8];
    } s{};
    EntryRing<uint16_t> ring(&s.header, s.entries, 8);
    for (uint16_t v : {10, 20, 10, 30})
        ring.pushBack(v);
    // Both finds return a slot index, or -1 when nothing matches; the two 10s give two different
    // indices, and erase then takes such an index.
    const int first = ring.findFromFront([](const uint16_t &e) { return e == 10; });
    const int last = ring.findFromBack([](const uint16_t &e) { return e == 10; });
    ASSERT_GE(first, 0);
    ASSERT_GE(last, 0);
    EXPECT_NE(first, last);
    EXPECT_EQ(ring.findFromFront([](const uint16_t &e) { return e == 99; }), -1);
    ring.erase(uint16_t(last));
    EXPECT_EQ(contents(ring), (std::vector<uint16_t>{10, 20, 30}));
    // The four entries occupy slots 0..3, so slot 7 lies outside them.
    ring.erase(7); // not in use: nothing happens
    EXPECT_EQ(ring.size(), 3);
    std::vector<uint16_t> seen;
    // clear hands every entry to the callback front to back before the ring is emptied.
    ring.clear([&](uint16_t &e) { seen.push_back(e); });
    EXPECT_EQ(seen, (std::vector<uint16_t>{10, 20, 30}));
    EXPECT_TRUE(ring.empty());
}

TEST(EntryRing, DamagedHeaderReadsAsEmpty)
{
    SmallRing s{};
    // front 9 points past the four slots; such a header is read as an empty ring and pushing still
    // works.
    s.header.front = 9;
    s.header.back = 2;
    EntryRing<uint16_t> ring(&s.header, s.entries, 4);
    EXPECT_TRUE(ring.empty());
    EXPECT_TRUE(ring.pushBack(1));
    EXPECT_EQ(ring.size(), 1);
}

// Pops until popFront fails, returning the words oldest first.
std::vector<uint32_t> drain(MidiEventQueue &q)
{
    std::vector<uint32_t> out;
    midi_event_t e;
    while (q.popFront(&e))
        out.push_back(e.word());
    return out;
}

// With 4 storage slots the queue holds 3, like EntryRing; pushing 1 at the front of 2 makes the
// drain order 1, 2, 3.
TEST(MidiEventQueue, BothEndsAndCapacity)
{
    midi_event_t storage[4];
    MidiEventQueue q(storage, 4);
    EXPECT_TRUE(q.pushBack(midi_event_t::fromWord(2)));
    EXPECT_TRUE(q.pushFront(midi_event_t::fromWord(1)));
    EXPECT_TRUE(q.pushBack(midi_event_t::fromWord(3)));
    EXPECT_FALSE(q.pushBack(midi_event_t::fromWord(4)));
    EXPECT_FALSE(q.pushFront(midi_event_t::fromWord(4)));
    EXPECT_EQ(q.size(), 3u);
    midi_event_t e;
    EXPECT_TRUE(q.peekBack(&e));
    EXPECT_EQ(e.word(), 3u);
    EXPECT_EQ(drain(q), (std::vector<uint32_t>{1, 2, 3}));

    // A default-constructed queue has no storage: every push fails and its size stays 0.
    MidiEventQueue none;
    EXPECT_FALSE(none.pushBack(midi_event_t::fromWord(1)));
    EXPECT_FALSE(none.pushFront(midi_event_t::fromWord(1)));
    EXPECT_EQ(none.size(), 0u);
}

TEST(MidiEventQueue, MoveBackToFrontKeepsOrder)
{
    midi_event_t storage[8];
    MidiEventQueue q(storage, 8);
    for (uint32_t w : {1, 2, 3, 4, 5})
        q.pushBack(midi_event_t::fromWord(w));
    // The last two entries, 4 and 5, move to the front while keeping their order.
    q.moveBackToFront(2);
    EXPECT_EQ(drain(q), (std::vector<uint32_t>{4, 5, 1, 2, 3}));
}

// The NonZero pops skip zero words at their end; once 7 and 8 are taken the remaining zero is
// discarded too, so the queue ends empty.
TEST(MidiEventQueue, SkipsZeroWordsAndDrops)
{
    midi_event_t storage[8];
    MidiEventQueue q(storage, 8);
    for (uint32_t w : {0, 7, 0, 8, 0})
        q.pushBack(midi_event_t::fromWord(w));
    midi_event_t e;
    EXPECT_TRUE(q.popFrontNonZero(&e));
    EXPECT_EQ(e.word(), 7u);
    EXPECT_TRUE(q.popBackNonZero(&e));
    EXPECT_EQ(e.word(), 8u);
    EXPECT_FALSE(q.popFrontNonZero(&e));
    EXPECT_TRUE(q.empty());

    for (uint32_t w : {1, 2, 3, 4})
        q.pushBack(midi_event_t::fromWord(w));
    EXPECT_EQ(q.dropFront(1), 1u);
    EXPECT_EQ(q.dropBack(1), 1u);
    EXPECT_EQ(drain(q), (std::vector<uint32_t>{2, 3}));
    // The queue is empty after drain, so there is nothing to drop.
    EXPECT_EQ(q.dropBack(5), 0u);
}

// Pushing 1..3 into slots 0..2 and dropping them leaves front and back at slot 3, so of 4..7 only
// 4 and 5 fit before the end of storage.
TEST(MidiEventQueue, LastSpansAcrossTheWrap)
{
    midi_event_t storage[5];
    MidiEventQueue q(storage, 5);
    for (uint32_t w : {1, 2, 3})
        q.pushBack(midi_event_t::fromWord(w));
    q.dropFront(3);
    for (uint32_t w : {4, 5, 6, 7}) // back wraps after 5
        q.pushBack(midi_event_t::fromWord(w));
    MidiEventSpans spans;
    // The newest three can lie in two pieces of storage; the test only needs first then second to
    // read 5, 6, 7.
    ASSERT_TRUE(q.lastSpans(3, &spans));
    std::vector<uint32_t> seen;
    for (uint32_t i = 0; i < spans.firstCount; ++i)
        seen.push_back(spans.first[i].word());
    for (uint32_t i = 0; i < spans.secondCount; ++i)
        seen.push_back(spans.second[i].word());
    EXPECT_EQ(seen, (std::vector<uint32_t>{5, 6, 7}));
    EXPECT_EQ(spans.firstCount + spans.secondCount, 3u);
    // Only four entries are queued, so asking for five fails.
    EXPECT_FALSE(q.lastSpans(5, &spans));
    // The newest entry lies in one piece of storage, so the second span is empty.
    ASSERT_TRUE(q.lastSpans(1, &spans));
    EXPECT_EQ(spans.first[0].word(), 7u);
    EXPECT_EQ(spans.secondCount, 0u);
}

// present16 sets bit 15 over a 15-bit value (5 gives 0x8005), so a present zero still differs from
// an absent entry; present32 sets bit 31, and a raw 9 lacks that bit.
TEST(PresenceValues, BitsAndTable)
{
    EXPECT_EQ(present16(5), 0x8005);
    EXPECT_TRUE(present16_has(present16(0)));
    EXPECT_EQ(present16_value(present16(0x7FFF)), 0x7FFF);
    EXPECT_EQ(present32(9), 0x80000009u);
    EXPECT_FALSE(present32_has(9));

    // Value-initialised, so no entry is present until one is set.
    PresentValueTable table{};
    uint16_t v = 0;
    EXPECT_FALSE(present_table_get(&table, 1, 3, &v));
    present_table_set(&table, 1, 3, 0);
    EXPECT_TRUE(present_table_get(&table, 1, 3, &v));
    EXPECT_EQ(v, 0);
    present_table_set(&table, 2, 3, 7); // row out of range: ignored
    present_table_set(&table, 0, 16, 7);
    EXPECT_FALSE(present_table_get(&table, 2, 3, &v));
    present_table_reset(&table, 1, 3);
    EXPECT_FALSE(present_table_get(&table, 1, 3, &v));
}

// Each mask holds one bit per channel for one note; note 64 starts at 0x0009, channels 0 and 3.
// Channel 3 is bit 3 (0x0008), so a note-off on 0x000A leaves 0x0002 and CC 123 takes bit 3 off
// every note (64 becomes 0x0001). A code-0 packet with status 0x83 clears channel 3 the same way,
// one ending in 1 clears every channel, and note 200 is ignored.
TEST(HeldNotes, TrackByEventKind)
{
    struct Case { const char *name; midi_event_t e; uint16_t before60; uint16_t after60; uint16_t after64; };
    const Case cases[] = {
        {"note on sets the channel", ev(0x09, 0x93, 60, 100), 0x0000, 0x0008, 0x0009},
        {"note on velocity 0 clears", ev(0x09, 0x93, 60, 0), 0x0008, 0x0000, 0x0009},
        {"note off clears", ev(0x08, 0x83, 60, 64), 0x000A, 0x0002, 0x0009},
        {"cc 123 clears the channel everywhere", ev(0x0B, 0xB3, 123, 0), 0x000A, 0x0002, 0x0001},
        {"release packet of one channel", ev(0x00, 0x83, 0, 0), 0x0008, 0x0000, 0x0001},
        {"release packet of all channels", ev(0x00, 0x80, 0, 1), 0x0008, 0x0000, 0x0000},
        {"other events change nothing", ev(0x0B, 0xB3, 7, 0), 0x0008, 0x0008, 0x0009},
        {"no note above 127", ev(0x09, 0x93, 200, 100), 0x0000, 0x0000, 0x0009},
    };
    // Each case starts from a fresh table.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HeldNoteTable t{};
        t.masks[60] = c.before60;
        t.masks[64] = 0x0009;
        held_notes_track(&t, c.e);
        EXPECT_EQ(t.masks[60], c.after60);
        EXPECT_EQ(t.masks[64], c.after64);
    }
}

// Channel 255 releases every held channel; notes go in ascending order and, within a note,
// channels ascending, each as a velocity-0 note-off on the given cable (cable 9 gives byte 0x98,
// channel 5 gives 0x85).
TEST(HeldNotes, ReleaseOrder)
{
    HeldNoteTable t{};
    t.masks[64] = (1 << 2) | (1 << 0);
    t.masks[60] = 1 << 5;
    Recorder all;
    held_notes_release(255, 9, &all, &t);
    EXPECT_EQ(all.words, (std::vector<uint32_t>{word(0x98, 0x85, 60, 0), word(0x98, 0x80, 64, 0),
                                                word(0x98, 0x82, 64, 0)}));
    Recorder one;
    t.masks[61] = 1 << 2;
    // Channel 2 on cable 3 releases only notes with bit 2 set: 61 and 64.
    held_notes_release(2, 3, &one, &t);
    EXPECT_EQ(one.words, (std::vector<uint32_t>{word(0x38, 0x82, 61, 0), word(0x38, 0x82, 64, 0)}));
    EXPECT_EQ(t.masks[64], 0x0005); // the table stays
    Recorder bad;
    // Channel 16 is past the sixteen channels, so nothing is sent.
    held_notes_release(16, 0, &bad, &t);
    EXPECT_TRUE(bad.words.empty());
}

// held_notes_channels ORs the masks of all notes: 0x0003 | 0x8000 gives 0x8003.
TEST(HeldNotes, ChannelsClearAndReleasePackets)
{
    HeldNoteTable t{};
    t.masks[1] = 0x0003;
    t.masks[100] = 0x8000;
    EXPECT_EQ(held_notes_channels(&t), 0x8003);
    EXPECT_EQ(held_notes_clear_channels(&t, 0x0001), 2);
    EXPECT_EQ(t.masks[1], 0x0002);
    held_notes_clear(&t);
    EXPECT_EQ(held_notes_channels(&t), 0);

    Recorder r;
    // One release packet per set bit from low to high (channels 0, 2 and 15 give 0x80, 0x82,
    // 0x8F), then send_release_all's single packet ending in 1, the all-channels form that
    // held_notes_track also recognises.
    send_channel_releases(0x8005, &r);
    send_release_all(&r);
    EXPECT_EQ(r.words, (std::vector<uint32_t>{word(0, 0x80, 0, 0), word(0, 0x82, 0, 0), word(0, 0x8F, 0, 0),
                                              word(0, 0x80, 0, 1)}));
    send_release_all(nullptr); // no transport: nothing to do
}

// Each 7-bit half is stored plus one, so 0 means unset: an empty word reads as the null parameter
// 0x3FFF and get reports false.
TEST(ParamSelect, SetGetAndNullParameter)
{
    uint32_t words[16] = {};
    uint16_t n = 0;
    EXPECT_FALSE(param_select_get(words, PARAM_SELECT_RPN, 0, &n));
    EXPECT_EQ(n, 0x3FFF);

    // 127 + 1 wraps to 0 in 7 bits, so an MSB of 127 is stored like an unset one and reads back as
    // 127; the LSB 5 is stored as 6.
    param_select_set(words, 0, uint16_t(127 << 7 | 5), PARAM_SELECT_NRPN);
    EXPECT_EQ((words[0] >> 7) & 0x7F, 0u); // MSB 127 + 1 kept to 7 bits
    EXPECT_EQ(words[0] & 0x7F, 6u);
    EXPECT_TRUE(param_select_get(words, PARAM_SELECT_NRPN, 0, &n));
    EXPECT_EQ(n, 127 << 7 | 5);
    EXPECT_EQ(param_select_last_kind(words, 0), PARAM_SELECT_NRPN);

    param_select_set(words, 0, 0x0102, PARAM_SELECT_RPN);
    EXPECT_EQ(param_select_last_kind(words, 0), PARAM_SELECT_RPN);
    EXPECT_TRUE(param_select_get(words, PARAM_SELECT_RPN, 0, &n));
    EXPECT_EQ(n, 0x0102);
    EXPECT_TRUE(param_select_get(words, PARAM_SELECT_NRPN, 0, &n)); // the other kind stays

    // 0x3FFF stores both halves as 0, which clears the RPN selection while the last kind stays
    // RPN.
    param_select_set(words, 0, 0x3FFF, PARAM_SELECT_RPN);
    EXPECT_FALSE(param_select_get(words, PARAM_SELECT_RPN, 0, &n));
    EXPECT_EQ(param_select_last_kind(words, 0), PARAM_SELECT_RPN);

    // Channel 16 and kind 2 are out of range and must leave the words unchanged.
    const uint32_t before = words[3];
    param_select_set(words, 16, 1, PARAM_SELECT_RPN);
    param_select_set(words, 3, 1, 2);
    EXPECT_EQ(words[3], before);
    EXPECT_EQ(param_select_last_kind(words, 16), 2);
}

// CC 101/100 set the RPN MSB/LSB and CC 99/98 the NRPN MSB/LSB in words[cable][channel], each
// recording the last kind used.
TEST(ParamSelect, TrackControlChangesPerCableAndChannel)
{
    ParamSelectTable table{};
    param_select_track(&table, ev(0x5B, 0xB2, 101, 0)); // cable 5, channel 2: RPN MSB 0
    param_select_track(&table, ev(0x5B, 0xB2, 100, 1)); // RPN LSB 1
    uint16_t n = 0;
    EXPECT_TRUE(param_select_get(table.words[5], PARAM_SELECT_RPN, 2, &n));
    EXPECT_EQ(n, 1);
    EXPECT_EQ(param_select_last_kind(table.words[5], 2), PARAM_SELECT_RPN);

    param_select_track(&table, ev(0x5B, 0xB2, 98, 9)); // NRPN LSB first: MSB stays unset
    EXPECT_TRUE(param_select_get(table.words[5], PARAM_SELECT_NRPN, 2, &n));
    EXPECT_EQ(n, 127 << 7 | 9);
    param_select_track(&table, ev(0x5B, 0xB2, 99, 3));
    EXPECT_TRUE(param_select_get(table.words[5], PARAM_SELECT_NRPN, 2, &n));
    EXPECT_EQ(n, 3 << 7 | 9);
    EXPECT_EQ(param_select_last_kind(table.words[5], 2), PARAM_SELECT_NRPN);

    param_select_track(&table, ev(0x5B, 0xB2, 7, 3)); // other controllers change nothing
    // A note-on on cable 5 carrying 99 is not a controller change and changes nothing.
    param_select_track(&table, ev(0x59, 0x92, 99, 3));
    // The low 14 bits hold the NRPN 3, 9 as its halves plus one: 4 and 10.
    EXPECT_EQ(table.words[5][2] & 0x3FFF, uint32_t(4 << 7 | 10));
    EXPECT_FALSE(param_select_get(table.words[4], PARAM_SELECT_NRPN, 2, &n));
}

// Gives each of ports 0..15 a selection table; the other environment hooks return null or zero.
struct TableEnvironment : IMidiEnvironment
{
    ParamSelectTable table{};
    const uint8_t *microtuning(uint8_t) override { return nullptr; }
    IMidiRandomSource *randomSource() override { return nullptr; }
    uint16_t clock() override { return 0; }
    uint16_t clockMs() override { return 0; }
    uint32_t *paramSelectTable(port_t port) override { return port < 16 ? table.words[port] : nullptr; }
};

// The chain runs CC in slot 1, Transpose in slot 2, Output to port 6 in slot 3;
// param_select_at_output follows the next links from ctx.pipe to the Output and reads that port's
// selection for the channel.
TEST(ParamSelect, SelectionAtTheOutputOfTheChain)
{
    pipe_t slots[4] = {};
    pipe_t cc;
    pipe_init(&cc, PIPE_TYPE_CC);
    pipe_set_next(&cc, 2);
    slots[1] = cc;
    transpose_init(&slots[2], 0);
    pipe_set_next(&slots[2], 3);
    output_init(&slots[3], 6);
    MidiPipes store(slots, 4, nullptr, nullptr);
    TableEnvironment env;
    param_select_set(env.table.words[6], 4, 0x0205, PARAM_SELECT_RPN);

    PipeContext ctx;
    ctx.pipes = &store;
    ctx.environment = &env;
    ctx.pipe = &slots[1];
    ctx.id = 1;
    int kind = -1;
    uint16_t number = 0;
    ASSERT_TRUE(param_select_at_output(ctx, 4, &kind, &number));
    EXPECT_EQ(kind, PARAM_SELECT_RPN);
    EXPECT_EQ(number, 0x0205);
    ASSERT_TRUE(param_select_at_output(ctx, 5, &kind, &number)); // nothing selected there
    EXPECT_EQ(number, 0x3FFF);

    // Starting at the Output itself fails because the search begins at the next pipe.
    ctx.pipe = &slots[3]; // no next pipe
    EXPECT_FALSE(param_select_at_output(ctx, 4, &kind, &number));
    ctx.pipe = &slots[1];
    transpose_init(&slots[3], 0); // chain no longer ends in an Output
    EXPECT_FALSE(param_select_at_output(ctx, 4, &kind, &number));
    pipe_set_next(&slots[3], 2); // a looped chain ends after count steps instead of hanging
    EXPECT_FALSE(param_select_at_output(ctx, 4, &kind, &number));
    ctx.environment = nullptr;
    EXPECT_FALSE(param_select_at_output(ctx, 4, &kind, &number));
}

// note_add_offset applies the offset only when the result stays within 0..127 and otherwise leaves
// the note as it was: 120 + 12 is refused, 5 - 5 gives 0, 5 - 6 is refused.
TEST(NoteOffsetAndAccent, Table)
{
    struct Case { uint8_t note; int offset; bool ok; uint8_t after; };
    const Case cases[] = {{120, 12, false, 120}, {60, 12, true, 72}, {5, -5, true, 0}, {5, -6, false, 5}, {127, 0, true, 127}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.note) * 1000 + c.offset);
        uint8_t n = c.note;
        EXPECT_EQ(note_add_offset(&n, c.offset), c.ok);
        EXPECT_EQ(n, c.after);
    }
    struct Accent { uint8_t accent; uint8_t velocity; uint8_t result; };
    // The accent sits in bytes[4]: 128 keeps the velocity, 64 halves 100 to 50, 0 gives 0 and 255
    // drives 64 to the cap of 127.
    const Accent accents[] = {{128, 100, 100}, {255, 127, 127}, {0, 127, 0}, {255, 64, 127}, {64, 100, 50}};
    for (const auto &a : accents) {
        SCOPED_TRACE(int(a.accent) * 1000 + a.velocity);
        pipe_t p = {};
        p.bytes[4] = a.accent;
        EXPECT_EQ(accent_velocity(&p, a.velocity), a.result);
    }
}

// Trigger 0 presses only at 127 and holds from 64 up; trigger 1 presses and holds on any nonzero
// value; trigger 2 presses on 5; trigger 3 does neither at 127.
TEST(MappedHelpers, PressAndHoldByTrigger)
{
    struct Case { uint8_t trigger; uint8_t value; bool press; bool hold; };
    const Case cases[] = {
        {0, 127, true, true}, {0, 126, false, true}, {0, 64, false, true}, {0, 63, false, false},
        {1, 1, true, true},   {1, 0, false, false},  {2, 5, true, true},   {3, 127, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.trigger) * 1000 + c.value);
        const uint32_t mapping1 = c.trigger | (0x20u << 0); // value mode bits do not matter
        EXPECT_EQ(midilib::mappedPress(mapping1, c.value), c.press);
        EXPECT_EQ(midilib::mappedHold(mapping1, c.value), c.hold);
    }
}

} // namespace

} // namespace file_enginestate_test
