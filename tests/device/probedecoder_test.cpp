// The probe event decoder: records, escapes, times, the extended format's groups, spans by
// probe slot, commit and release. Streams and expected events are written out by hand.

#include "device/probedecoder.h"
#include "hubcomtestsupport.h"

#include <gtest/gtest.h>

#include <ostream>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_probedecoder_test {

namespace {

using Events = std::vector<event_t>;

// Turns four hex bytes into a MIDI payload; `at` throws on a shorter string instead of reading
// past it.
midi_event_t midi(const char *bytesHex)
{
    const Bytes b = unhex(bytesHex);
    return {{b.at(0), b.at(1), b.at(2), b.at(3)}};
}

// Expected incoming MIDI event of the given type at the given tick count; `out` is the same with
// the outgoing direction.
event_t in(uint32_t ticks, uint16_t type, const char *midiHex)
{
    return event_make_midi(ticks, type, EVENT_DIRECTION_INPUT, midi(midiHex));
}

event_t out(uint32_t ticks, uint16_t type, const char *midiHex)
{
    return event_make_midi(ticks, type, EVENT_DIRECTION_OUTPUT, midi(midiHex));
}

// `feed` may run several decode calls on the bytes; `decode` below is one call, which is how the
// tests tell the two apart.
size_t feed(ProbeDecoder &decoder, const std::string &streamHex)
{
    const Bytes bytes = unhex(streamHex);
    return decoder.feed(bytes.data(), bytes.size());
}

size_t decode(ProbeDecoder &decoder, const std::string &streamHex)
{
    const Bytes bytes = unhex(streamHex);
    return decoder.decode(bytes.data(), bytes.size());
}

} // namespace

// Printed by GoogleTest in failure messages.
void PrintTo(const event_t &e, std::ostream *os)
{
    *os << "{" << e.ticks << " type " << e.type << " dir " << e.direction << " [" << hex(e.payload.raw, 8) << "]}";
}

namespace {

// `consumed` is what `feed` returned; `committed` is compared with `committedCount`, which may be
// below the number of events held.
struct Case
{
    const char *name;
    bool extended;
    const char *stream;
    size_t consumed; // by feed
    Events events;
    size_t committed;
    ProbeDecoder::State state;
};

// A fresh decoder per case, so no time, record type, running status or slot carries from one case
// to the next.
void runCases(const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProbeDecoder decoder;
        decoder.setExtended(c.extended);
        EXPECT_EQ(feed(decoder, c.stream), c.consumed);
        EXPECT_EQ(decoder.events(), c.events);
        EXPECT_EQ(decoder.committedCount(), c.committed);
        EXPECT_EQ(decoder.state(), c.state);
    }
}

TEST(ProbeDecoder, StandardRecords)
{
    using S = ProbeDecoder::State;
    // FF 80 to FF 84 start a record whose next two bytes are the time (00 10 gives 16). The first
    // MIDI message is the incoming event; further ones are sent events at the same time. The code
    // sets the type: 81 gives 0, 80 gives 5, 83 gives 2, 82 gives 1 with outgoing events only, and
    // 84 a parameter change whose four big-endian bytes are the value (00 00 01 2C is 300),
    // followed by 05. FF 00 starts a record of the current type with a new time, and FF 85 adds
    // another incoming item.
    runCases({
        {"an event", false, "FF 81 00 10 90 3C 64", 7, {in(16, 0, "09 90 3C 64")}, 1, S::Sent},
        {"an event and what was sent", false, "FF 81 00 10 90 3C 64 90 3E 64", 10,
         {in(16, 0, "09 90 3C 64"), out(16, 0, "09 90 3E 64")}, 2, S::Sent},
        {"a mapped event dropped", false, "FF 80 00 20 B0 07 64 B0 07 65", 10,
         {in(32, 5, "0B B0 07 64"), out(32, 5, "0B B0 07 65")}, 2, S::Sent},
        {"a mapping event", false, "FF 83 00 20 B0 07 64", 7, {in(32, 2, "0B B0 07 64")}, 1, S::Sent},
        {"a timed pipe's output", false, "FF 82 00 10 90 3C 64", 7, {out(16, 1, "09 90 3C 64")}, 1, S::Sent},
        {"a parameter change", false, "FF 84 00 10 00 00 01 2C 05", 9,
         {event_make_param(16, EVENT_DIRECTION_INPUT, 5, 300)}, 1, S::Sent},
        {"FF bytes in a parameter value", false, "FF 84 00 10 FF FF FF FF 05", 9,
         {event_make_param(16, EVENT_DIRECTION_INPUT, 5, 0xFFFFFFFF)}, 1, S::Sent},
        {"monitor behind", false, "FF 86 01 00 FF 8F", 6, {event_make_behind(256)}, 1, S::Idle},
        {"monitor caught up", false, "FF 8E 00 20 00 00 00 05 00 00 00 07", 12, {event_make_caught_up(32, 5, 7)}, 1,
         S::Idle},
        {"another item at the same time", false, "FF 81 00 10 90 3C 64 FF 85 40 64", 11,
         {in(16, 0, "09 90 3C 64"), in(16, 0, "09 90 40 64")}, 2, S::Sent},
        {"a new record of the current type", false, "FF 81 00 10 90 3C 64 FF 00 20 90 3E 64", 13,
         {in(16, 0, "09 90 3C 64"), in(32, 0, "09 90 3E 64")}, 2, S::Sent},
        {"an item without a record type", false, "FF 85 90 3C 64", 5,
         {event_make_midi(0, ProbeDecoder::UNKNOWN_KIND, EVENT_DIRECTION_OUTPUT, midi("09 90 3C 64"))}, 1, S::Sent},
        {"idle bytes are skipped", false, "00 01 FF 8F", 4, {event_make_behind(0)}, 1, S::Idle},
    });
}

TEST(ProbeDecoder, Escapes)
{
    using S = ProbeDecoder::State;
    // FF FF stands for a data byte FF, decoded as a one-byte message with the prefix 0F. FF 87
    // copies the next four bytes as a raw event, or skips them outside a record. An unknown code
    // such as FF 99 drops to Idle, and the bytes after it make no event. FF 86 sets a new time for
    // the sent events that follow.
    runCases({
        {"FF FF in the incoming item is the byte FF", false, "FF 81 00 10 FF FF", 6, {in(16, 0, "0F FF 00 00")}, 1,
         S::Sent},
        {"FF FF among the sent events", false, "FF 81 00 10 90 3C 64 FF FF", 9,
         {in(16, 0, "09 90 3C 64"), out(16, 0, "0F FF 00 00")}, 2, S::Sent},
        {"a raw incoming event", false, "FF 81 00 10 FF 87 19 90 3C 64", 10, {in(16, 0, "19 90 3C 64")}, 1, S::Sent},
        {"a raw sent event", false, "FF 81 00 10 90 3C 64 FF 87 29 80 3C 00", 13,
         {in(16, 0, "09 90 3C 64"), out(16, 0, "29 80 3C 00")}, 2, S::Sent},
        {"a raw event outside an item is skipped", false, "FF 87 01 02 03 04 FF 8F", 8, {event_make_behind(0)}, 1,
         S::Idle},
        {"an unknown code starts over", false, "FF 81 00 10 90 3C 64 FF 99 90 3E 64", 12,
         {in(16, 0, "09 90 3C 64")}, 1, S::Idle},
        {"a time after FF 86", false, "FF 81 00 10 90 3C 64 FF 86 00 30 90 3E 64", 14,
         {in(16, 0, "09 90 3C 64"), out(48, 0, "09 90 3E 64")}, 2, S::Sent},
    });
}

TEST(ProbeDecoder, TheClockWrapsEvery32768Ticks)
{
    ProbeDecoder decoder;
    // 7F F0 is 32752; the next time, 00 10, is below it, so the decoder counts a wrap and adds
    // 32768, giving 32784.
    EXPECT_EQ(feed(decoder, "FF 81 7F F0 90 3C 64"), 7u);
    EXPECT_EQ(decoder.time(), 32752u);
    EXPECT_EQ(feed(decoder, "FF 00 10 90 3E 64"), 6u);
    EXPECT_EQ(decoder.time(), 32784u);
    EXPECT_EQ(decoder.events().back(), in(32784, 0, "09 90 3E 64"));
    // The top bit of a time does not count.
    EXPECT_EQ(feed(decoder, "FF 86 80 20"), 4u);
    // 80 20 loses its top bit, leaving 32; since 32 is past the current 16 within the wrap, there
    // is no new wrap: 32768 + 32.
    EXPECT_EQ(decoder.time(), 32768u + 32u);
}

TEST(ProbeDecoder, ATimeOfSentEventsEndsADecodeCall)
{
    ProbeDecoder decoder;
    // One call stops right after FF 82 and its two time bytes, in state Sent, before the event
    // that follows.
    EXPECT_EQ(decode(decoder, "FF 82 00 10 90 3C 64"), 4u);
    EXPECT_EQ(decoder.state(), ProbeDecoder::Sent);
    EXPECT_EQ(decoder.time(), 16u);

    // feed goes on while a call takes 4 bytes or more, and stops after a shorter one.
    ProbeDecoder fed;
    EXPECT_EQ(feed(fed, "FF 82 00 10 90 3C 64"), 7u);
    // The first call takes FF 00 20, only 3 bytes, so `feed` stops there. The event arrives with
    // the next feed at time 32.
    EXPECT_EQ(feed(fed, "FF 00 20 90 3E 64"), 3u);
    EXPECT_EQ(feed(fed, "90 3E 64"), 3u);
    EXPECT_EQ(fed.events(), (Events{out(16, 1, "09 90 3C 64"), out(32, 1, "09 90 3E 64")}));
}

TEST(ProbeDecoder, IncompleteRecordsWaitForMoreBytes)
{
    struct Short
    {
        const char *name;
        const char *stream;
        size_t consumed;
    };
    // `consumed` is what a single decode call could use. A record start and its whole time are
    // taken (2 or 4 bytes), but a lone FF, a slot escape, or a caught-up marker short of its two
    // 4-byte values take nothing.
    const Short cases[] = {
        {"a lone FF", "FF", 0},
        {"half a time", "FF 81 00", 2},
        {"a raw escape without its event", "FF 81 00 10 FF 87 19 90", 4},
        {"a slot escape without its slot", "FF 88", 0},
        {"a caught-up marker cut short", "FF 8E 00 20 00 00 00 05 00 00 00", 0},
        {"a parameter change cut short", "FF 84 00 10 00 00 01 2C", 4},
    };
    for (const Short &c : cases) {
        SCOPED_TRACE(c.name);
        ProbeDecoder decoder;
        EXPECT_EQ(decode(decoder, c.stream), c.consumed);
        EXPECT_TRUE(decoder.events().empty());
    }

    // The rest of a record arrives with the next poll.
    ProbeDecoder decoder;
    // "FF 81" is taken and "00" waits; the next poll supplies the whole time again from that
    // point.
    EXPECT_EQ(feed(decoder, "FF 81 00"), 2u);
    EXPECT_EQ(feed(decoder, "00 10 90 3C 64"), 5u);
    EXPECT_EQ(decoder.events(), Events{in(16, 0, "09 90 3C 64")});
}

TEST(ProbeDecoder, ExtendedGroups)
{
    using S = ProbeDecoder::State;
    // In the extended format, a count follows the incoming event, and that many sent events follow
    // the count. A full group is committed, and the state waits for the next count. Count 0
    // commits the incoming event alone, and each later group starts with a repeat of it. A message
    // past the announced count leaves only the incoming event, uncommitted, in Idle. A count that
    // is cut short, or five continuation bytes, is not consumed.
    runCases({
        {"a group of two", true, "FF 81 00 10 90 3C 64 02 90 3E 64 90 40 64", 14,
         {in(16, 0, "09 90 3C 64"), out(16, 0, "09 90 3E 64"), out(16, 0, "09 90 40 64")}, 3, S::GroupCount},
        {"a group still open", true, "FF 81 00 10 90 3C 64 02 90 3E 64", 11,
         {in(16, 0, "09 90 3C 64"), out(16, 0, "09 90 3E 64")}, 0, S::Sent},
        {"count 0 commits and the next group repeats the incoming event", true,
         "FF 81 00 10 90 3C 64 00 01 90 3E 64", 12,
         {in(16, 0, "09 90 3C 64"), in(16, 0, "09 90 3C 64"), out(16, 0, "09 90 3E 64")}, 3, S::GroupCount},
        {"the group after a full one repeats the incoming event", true,
         "FF 81 00 10 90 3C 64 01 90 3E 64 FF 86 00 20 01 90 40 64", 19,
         {in(16, 0, "09 90 3C 64"), out(16, 0, "09 90 3E 64"), in(32, 0, "09 90 3C 64"), out(32, 0, "09 90 40 64")},
         4, S::GroupCount},
        {"more sent events than announced drop what the byte added", true, "FF 81 00 10 90 3C 64 01 F0 01 90", 11,
         {in(16, 0, "09 90 3C 64")}, 0, S::Idle},
        {"a timed pipe's group", true, "FF 82 00 10 01 90 3C 64", 8, {out(16, 1, "09 90 3C 64")}, 1, S::GroupCount},
        {"a parameter change with no sent events", true, "FF 84 00 10 00 00 01 2C 05 00", 10,
         {event_make_param(16, EVENT_DIRECTION_INPUT, 5, 300)}, 1, S::GroupCount},
        {"a count cut short waits", true, "FF 81 00 10 90 3C 64 81", 7, {in(16, 0, "09 90 3C 64")}, 0, S::GroupCount},
        {"five continuation bytes are never a count", true, "FF 81 00 10 90 3C 64 80 80 80 80 80 00", 7,
         {in(16, 0, "09 90 3C 64")}, 0, S::GroupCount},
    });
}

TEST(ProbeDecoder, GroupCountsAreSevenBitsABytes)
{
    struct CountCase
    {
        const char *bytes;
        size_t used; // 0: incomplete
        uint32_t count;
    };
    // Seven bits a byte, most significant first, with the top bit meaning that more bytes follow.
    // 81 00 is 1×128 = 128 and 81 80 00 is 128×128 = 16384. A value above 32 bits, such as 90 80
    // 80 80 00 = 2^32, becomes 0xFFFFFFFF. A missing final byte, or a fifth byte that still
    // continues, returns 0.
    const CountCase cases[] = {
        {"00", 1, 0},
        {"7F", 1, 127},
        {"81 00", 2, 128},
        {"81 80 00", 3, 16384},
        {"8F FF FF FF 7F", 5, 0xFFFFFFFF},
        {"90 80 80 80 00", 5, 0xFFFFFFFF}, // 2^32 does not fit
        {"81 80", 0, 0},
        {"80 80 80 80 80 00", 0, 0},
        {"", 0, 0},
    };
    for (const CountCase &c : cases) {
        SCOPED_TRACE(c.bytes);
        const Bytes bytes = unhex(c.bytes);
        uint32_t count = 0;
        EXPECT_EQ(ProbeDecoder::readGroupCount(bytes.data(), bytes.size(), count), c.used);
        EXPECT_EQ(count, c.count);
    }
}

TEST(ProbeDecoder, SlotsMakeSpans)
{
    ProbeDecoder decoder;
    // FF 88 nn sets the slot for the events that follow. Slot 1 gets two events, slot 2 one, then
    // slot 1 the event that FF 8F makes.
    const char *stream = "FF 88 01 FF 81 00 10 90 3C 64 90 3E 64 FF 88 02 FF 81 00 20 90 3C 64 FF 88 01 FF 8F";
    EXPECT_EQ(feed(decoder, stream), unhex(stream).size());
    EXPECT_EQ(decoder.slot(), 1);
    using Span = ProbeDecoder::Span;
    // A span is slot, begin index, end index into `events`, with a new span at each slot change.
    EXPECT_EQ(decoder.spans(), (std::vector<Span>{{1, 0, 2}, {2, 2, 3}, {1, 3, 4}}));

    auto spans = decoder.committedSpans();
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0].slot, 1);
    EXPECT_EQ(spans[0].end - spans[0].begin, 2);
    EXPECT_EQ(*spans[1].begin, in(32, 0, "09 90 3C 64"));
    EXPECT_EQ(spans[2].begin->type, EVENT_TYPE_MONITOR_BEHIND);

    // `release` counts spans, not events: dropping the first span removes its two events and
    // shifts the other spans' indices down by 2.
    decoder.release(1);
    EXPECT_EQ(decoder.committedCount(), 2u);
    EXPECT_EQ(decoder.spans(), (std::vector<Span>{{2, 0, 1}, {1, 1, 2}}));
    EXPECT_EQ(decoder.events().front(), in(32, 0, "09 90 3C 64"));

    // A count beyond the spans held releases all of them.
    decoder.release(5);
    EXPECT_TRUE(decoder.events().empty());
    EXPECT_TRUE(decoder.spans().empty());
    EXPECT_EQ(decoder.committedCount(), 0u);
    EXPECT_TRUE(decoder.committedSpans().empty());
}

TEST(ProbeDecoder, OnlyCommittedEventsAreHandedOut)
{
    ProbeDecoder decoder;
    decoder.setExtended(true);
    // The incoming event is committed by count 0; the repeat and one of two sent events are not.
    EXPECT_EQ(feed(decoder, "FF 81 00 10 90 3C 64 00 02 90 3E 64"), 12u);
    EXPECT_EQ(decoder.events().size(), 3u);
    auto spans = decoder.committedSpans();
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].end - spans[0].begin, 1);

    decoder.release(1);
    EXPECT_EQ(decoder.committedCount(), 0u);
    // After the committed span is gone, the open group remains as a slot 0 span over indices 0 to
    // 2, and it is not handed out.
    EXPECT_EQ(decoder.spans(), (std::vector<ProbeDecoder::Span>{{0, 0, 2}}));
    EXPECT_TRUE(decoder.committedSpans().empty());

    EXPECT_EQ(feed(decoder, "90 40 64"), 3u);
    // The second sent event completes the group, committing the repeat and both sent events.
    EXPECT_EQ(decoder.committedCount(), 3u);
    EXPECT_EQ(decoder.events(),
              (Events{in(16, 0, "09 90 3C 64"), out(16, 0, "09 90 3E 64"), out(16, 0, "09 90 40 64")}));
}

TEST(ProbeDecoder, ResetKeepsTheFormat)
{
    ProbeDecoder decoder;
    decoder.setExtended(true);
    // Sets a slot, a record type and a time, and commits one event with count 0, so that `reset`
    // has state to clear.
    feed(decoder, "FF 88 03 FF 81 00 10 90 3C 64 00");
    ASSERT_FALSE(decoder.events().empty());
    decoder.reset();
    EXPECT_TRUE(decoder.extended());
    EXPECT_TRUE(decoder.events().empty());
    EXPECT_TRUE(decoder.spans().empty());
    EXPECT_EQ(decoder.committedCount(), 0u);
    EXPECT_EQ(decoder.state(), ProbeDecoder::Idle);
    EXPECT_EQ(decoder.recordType(), 0);
    EXPECT_EQ(decoder.time(), 0u);
    EXPECT_EQ(decoder.slot(), 0);
    // Running status is gone: a data byte alone makes no event.
    EXPECT_EQ(feed(decoder, "FF 81 00 10 3C 64"), 6u);
    EXPECT_TRUE(decoder.events().empty());
}

} // namespace

TEST(ProbeDecoder, UncommittedEventsAreBounded)
{
    constexpr size_t LIMIT = ProbeDecoder::MAX_UNCOMMITTED_EVENTS;
    struct BoundCase
    {
        const char *name;
        Bytes head;    // once
        Bytes repeat;  // then this, over and over
        size_t times;
    };
    // Each record without a count leaves its incoming event uncommitted when the next record
    // starts.
    const Bytes incoming = unhex("FF 81 00 10 90 3C 64");
    const BoundCase cases[] = {
        // A group announced far larger than the bound, whose events never end.
        {"one endless group", unhex("FF 81 00 10 90 3C 64 86 8D 20"), unhex("90 3E 64"), LIMIT + 10},
        // Groups abandoned before their count: each new record leaves its incoming event waiting.
        {"abandoned groups", {}, incoming, LIMIT + 10},
    };
    for (const BoundCase &c : cases) {
        SCOPED_TRACE(c.name);
        ProbeDecoder decoder;
        decoder.setExtended(true);
        Bytes stream = c.head;
        for (size_t i = 0; i < c.times; ++i)
            stream.insert(stream.end(), c.repeat.begin(), c.repeat.end());
        size_t consumed = 0;
        size_t most = 0;
        // In polls, as the hub mirror feeds it.
        while (consumed < stream.size()) {
            // Chunks of 200 bytes, so the bound is checked after each poll and not just at the
            // end.
            const size_t chunk = std::min<size_t>(200, stream.size() - consumed);
            consumed += decoder.feed(stream.data() + consumed, chunk);
            most = std::max(most, decoder.uncommittedCount());
        }
        // Between polls the uncommitted events may pass the bound by at most 3. At the end they
        // are back below it, nothing is committed, and every event held is uncommitted.
        EXPECT_LE(most, LIMIT + 3);
        EXPECT_LT(decoder.uncommittedCount(), LIMIT);
        EXPECT_EQ(decoder.committedCount(), 0u);
        EXPECT_EQ(decoder.events().size(), decoder.uncommittedCount());
    }

    // A group within the bound is kept whole and committed.
    ProbeDecoder decoder;
    decoder.setExtended(true);
    // 87 68 is 7×128 + 104 = 1000.
    Bytes stream = unhex("FF 81 00 10 90 3C 64 87 68"); // 1000 sent events
    for (int i = 0; i < 1000; ++i) {
        const Bytes event = unhex("90 3E 64");
        stream.insert(stream.end(), event.begin(), event.end());
    }
    EXPECT_EQ(decoder.feed(stream.data(), stream.size()), stream.size());
    // The incoming event plus 1000 sent events, all committed at once when the count is reached.
    EXPECT_EQ(decoder.committedCount(), 1001u);
    EXPECT_EQ(decoder.uncommittedCount(), 0u);
}

TEST(ProbeDecoder, DroppingUncommittedEventsKeepsTheCommittedOnesAndDecodesOn)
{
    ProbeDecoder decoder;
    decoder.setExtended(true);
    // One committed group first, then a group that runs past the bound.
    Bytes stream = unhex("FF 81 00 10 90 3C 64 01 90 3E 64 FF 86 00 20 86 8D 20");
    const Bytes sent = unhex("90 40 64");
    for (size_t i = 0; i < ProbeDecoder::MAX_UNCOMMITTED_EVENTS + 1; ++i)
        stream.insert(stream.end(), sent.begin(), sent.end());
    size_t consumed = 0;
    while (consumed < stream.size())
        consumed += decoder.feed(stream.data() + consumed, std::min<size_t>(200, stream.size() - consumed));
    // Passing the bound drops only the uncommitted events, so the first group's two stay, and the
    // decoder returns to Idle.
    EXPECT_EQ(decoder.committedCount(), 2u);
    EXPECT_EQ(decoder.state(), ProbeDecoder::Idle);
    EXPECT_EQ(decoder.events(), (Events{in(16, 0, "09 90 3C 64"), out(16, 0, "09 90 3E 64")}));

    // The next record decodes as usual.
    EXPECT_EQ(feed(decoder, "FF 81 00 30 90 3C 64 00"), 8u);
    EXPECT_EQ(decoder.committedCount(), 3u);
    EXPECT_EQ(decoder.events().back(), in(48, 0, "09 90 3C 64"));
}

} // namespace file_probedecoder_test
