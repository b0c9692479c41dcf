// The simulated hub's probe stream: what the encoder writes decodes back, through the editor's
// ProbeDecoder, into exactly the events it was given, in both formats and in any split.

#include "device/probedecoder.h"
#include "simhub/probeencoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_probeencoder_test {

namespace {

using Bytes = std::vector<uint8_t>;
using Form = ProbeEncoder::EventForm;

// Puts the four bytes in order; in the constants below, the high nibble of the first byte is the
// cable, as the comments on CC_PORT3 and FIRST_BYTE_FF say.
midi_event_t ev(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) { return {{b0, b1, b2, b3}}; }

const midi_event_t NOTE_ON = ev(0x09, 0x90, 0x3C, 0x64);
// Differs from NOTE_ON only in the note, so an expected list shows which event was received and
// which was sent.
const midi_event_t NOTE_ON_UP = ev(0x09, 0x90, 0x40, 0x64);
const midi_event_t CC_PORT3 = ev(0x3B, 0xB1, 0x07, 0x50); // cable 3: only the raw form keeps it
const midi_event_t PROGRAM = ev(0x0C, 0xC0, 0x05, 0x00);
const midi_event_t CLOCK = ev(0x0F, 0xF8, 0x00, 0x00);
const midi_event_t FIRST_BYTE_FF = ev(0xFF, 0xFF, 0x01, 0xFF); // cable 15 single byte: doubled first byte

// Prints the ticks, type, direction and all eight payload bytes in hex, so the tests compare
// strings and a failing EXPECT_EQ shows which field differs.
std::string describe(const event_t &e)
{
    char text[96];
    std::snprintf(text, sizeof text, "t%u k%u s%u %02X%02X%02X%02X %02X%02X%02X%02X", e.ticks, e.type, e.direction,
                  e.payload.raw[0], e.payload.raw[1], e.payload.raw[2], e.payload.raw[3], e.payload.raw[4],
                  e.payload.raw[5], e.payload.raw[6], e.payload.raw[7]);
    return text;
}

struct Decoded
{
    std::vector<std::string> events; // committed, in order
    std::vector<uint8_t> slots;      // the slot of each committed event
    // Bytes still buffered when decoding stopped; every case expects 0, so any leftover is a
    // record that never decoded whole.
    size_t unconsumed = 0;
};

// Feeds the stream in pieces of `step` bytes (0: all at once), keeping unconsumed bytes for the
// next piece as the hub mirror does.
Decoded decode(const Bytes &stream, bool extended, size_t step = 0)
{
    ProbeDecoder decoder;
    // Set before the first feed: in the extended format the sent events follow a count byte, as
    // ExtendedGroupsAnnounceTheirCount shows, so the same bytes read differently.
    decoder.setExtended(extended);
    Bytes buffer;
    size_t offered = 0;
    const size_t chunk = step == 0 ? stream.size() : step;
    // Keeps looping after the whole stream is offered while bytes remain buffered, which gives a
    // record split over pieces another feed.
    while (offered < stream.size() || !buffer.empty()) {
        const size_t n = std::min(chunk, stream.size() - offered);
        buffer.insert(buffer.end(), stream.begin() + ptrdiff_t(offered), stream.begin() + ptrdiff_t(offered + n));
        offered += n;
        // feed tells how many leading bytes it used; with step 3 and a 7-byte record, the unused
        // bytes stay at the front of the buffer and go out again with the next piece.
        const size_t used = decoder.feed(buffer.data(), buffer.size());
        buffer.erase(buffer.begin(), buffer.begin() + ptrdiff_t(used));
        // Nothing new was offered and nothing was used, so further feeds change nothing; the loop
        // ends and the leftover shows in unconsumed instead of looping forever.
        if (n == 0 && used == 0)
            break;
    }
    Decoded result;
    result.unconsumed = buffer.size();
    for (const ProbeDecoder::CommittedSpan &span : decoder.committedSpans()) {
        for (const event_t *e = span.begin; e != span.end; ++e) {
            result.events.push_back(describe(*e));
            result.slots.push_back(span.slot);
        }
    }
    return result;
}

// Expected text for one event; in uses direction 1 and out uses direction 2, and kind is the
// record kind the decoder reports.
std::string in(uint32_t t, uint16_t kind, midi_event_t m) { return describe(event_make_midi(t, kind, 1, m)); }
std::string out(uint32_t t, uint16_t kind, midi_event_t m) { return describe(event_make_midi(t, kind, 2, m)); }

struct Case
{
    const char *name;
    // Writes into one byte vector through one encoder, so consecutive records see the encoder's
    // state, such as the type of the previous record.
    std::function<void(ProbeEncoder &, Bytes &)> write;
    std::vector<std::string> expected;
    std::vector<uint8_t> slots = {}; // empty: all slot 0
};

std::vector<Case> cases()
{
    return {
        {"event with two sent events",
         [](ProbeEncoder &e, Bytes &b) { e.event(b, 0, ProbeEncoder::RECORD_EVENT, 16, NOTE_ON, {NOTE_ON_UP, PROGRAM}); },
         {in(16, 0, NOTE_ON), out(16, 0, NOTE_ON_UP), out(16, 0, PROGRAM)}},
        {"event with nothing sent",
         [](ProbeEncoder &e, Bytes &b) { e.event(b, 0, ProbeEncoder::RECORD_EVENT, 5, NOTE_ON, {}); },
         {in(5, 0, NOTE_ON)}},
        {"raw events keep their cable and a first byte FF",
         [](ProbeEncoder &e, Bytes &b) { e.event(b, 0, ProbeEncoder::RECORD_EVENT, 300, CC_PORT3, {FIRST_BYTE_FF, CLOCK}); },
         {in(300, 0, CC_PORT3), out(300, 0, FIRST_BYTE_FF), out(300, 0, CLOCK)}},
        {"mapping and mapped drop records",
         [](ProbeEncoder &e, Bytes &b) {
             e.event(b, 0, ProbeEncoder::RECORD_MAPPING, 7, CC_PORT3, {NOTE_ON});
             e.event(b, 0, ProbeEncoder::RECORD_MAPPED_DROP, 8, NOTE_ON, {});
         },
         {in(7, 2, CC_PORT3), out(7, 2, NOTE_ON), in(8, 5, NOTE_ON)}},
        {"the short form for a second record of the same type",
         [](ProbeEncoder &e, Bytes &b) {
             // The second record of the same type takes the short opening that
             // StandardEventHasTheDocumentedBytes checks byte by byte.
             e.event(b, 0, ProbeEncoder::RECORD_EVENT, 10, NOTE_ON, {NOTE_ON_UP});
             e.event(b, 0, ProbeEncoder::RECORD_EVENT, 20, PROGRAM, {PROGRAM});
         },
         {in(10, 0, NOTE_ON), out(10, 0, NOTE_ON_UP), in(20, 0, PROGRAM), out(20, 0, PROGRAM)}},
        {"timed output between events",
         [](ProbeEncoder &e, Bytes &b) {
             e.timed(b, 0, 40, {CLOCK, CLOCK});
             e.event(b, 0, ProbeEncoder::RECORD_EVENT, 41, NOTE_ON, {});
             e.timed(b, 0, 42, {NOTE_ON_UP});
         },
         {out(40, 1, CLOCK), out(40, 1, CLOCK), in(41, 0, NOTE_ON), out(42, 1, NOTE_ON_UP)}},
        {"parameter change with a value holding FF bytes",
         [](ProbeEncoder &e, Bytes &b) { e.paramChange(b, 0, 50, 3, 0xFFFF00FF, {}); },
         {describe(event_make_param(50, 1, 3, 0xFFFF00FF))}},
        {"slots switch between records",
         [](ProbeEncoder &e, Bytes &b) {
             // Slot 2, then 3, then back to 2: the expected slots 2, 2, 3, 2 follow each record's
             // events, and NOTE_ON_UP shares its input's slot.
             e.event(b, 2, ProbeEncoder::RECORD_EVENT, 1, NOTE_ON, {NOTE_ON_UP});
             e.event(b, 3, ProbeEncoder::RECORD_EVENT, 2, NOTE_ON, {});
             e.timed(b, 2, 3, {CLOCK});
         },
         {in(1, 0, NOTE_ON), out(1, 0, NOTE_ON_UP), in(2, 0, NOTE_ON), out(3, 1, CLOCK)},
         {2, 2, 3, 2}},
        {"behind and caught up markers",
         [](ProbeEncoder &e, Bytes &b) {
             e.event(b, 0, ProbeEncoder::RECORD_EVENT, 60, NOTE_ON, {});
             // A behind marker carries no time of its own; it decodes with 60, the time of the
             // record before it.
             e.behind(b);
             e.caughtUp(b, 0x7FF0, 0x01FF, 0xFF000002);
             e.event(b, 0, ProbeEncoder::RECORD_EVENT, 0x7FF1, NOTE_ON, {});
         },
         {in(60, 0, NOTE_ON), describe(event_make_behind(60)), describe(event_make_caught_up(0x7FF0, 0x01FF, 0xFF000002)),
          in(0x7FF1, 0, NOTE_ON)}},
        {"times wrap at 15 bits and unwrap again",
         [](ProbeEncoder &e, Bytes &b) {
             // As a 15-bit time, 0x8003 would read 3, which is below 0x7FFE; only carrying the
             // wrap gives 0x8003 back.
             e.event(b, 0, ProbeEncoder::RECORD_EVENT, 0x7FFE, NOTE_ON, {});
             e.event(b, 0, ProbeEncoder::RECORD_EVENT, 0x8003, NOTE_ON, {});
         },
         {in(0x7FFE, 0, NOTE_ON), in(0x8003, 0, NOTE_ON)}},
    };
}

TEST(ProbeEncoder, EveryRecordDecodesBackInEveryFormatAndSplit)
{
    for (const bool extended : {false, true}) {
        for (const Form form : {Form::Compact, Form::Raw}) {
            for (const Case &c : cases()) {
                SCOPED_TRACE(std::string(c.name) + (extended ? " extended" : " standard")
                             + (form == Form::Raw ? " raw" : " compact"));
                // Each case gets a fresh encoder, so no case starts with a previous record type
                // left behind by another case.
                ProbeEncoder encoder(extended, form);
                Bytes stream;
                c.write(encoder, stream);
                // Step 0 feeds the stream all at once; steps 1, 3 and 7 cut the records at many
                // different offsets.
                for (const size_t step : {size_t(0), size_t(1), size_t(3), size_t(7)}) {
                    SCOPED_TRACE("pieces of " + std::to_string(step));
                    const Decoded decoded = decode(stream, extended, step);
                    EXPECT_EQ(decoded.events, c.expected);
                    EXPECT_EQ(decoded.unconsumed, 0u);
                    if (!c.slots.empty()) {
                        EXPECT_EQ(decoded.slots, c.slots);
                    }
                }
            }
        }
    }
}

TEST(ProbeEncoder, StandardEventHasTheDocumentedBytes)
{
    ProbeEncoder encoder;
    Bytes stream;
    encoder.event(stream, 0, ProbeEncoder::RECORD_EVENT, 16, NOTE_ON, {});
    // Time 16 is written as 00 10, and the note on as its three compact bytes 90 3C 64, without
    // its first byte 09.
    EXPECT_EQ(stream, (Bytes{0xFF, 0x81, 0x00, 0x10, 0x90, 0x3C, 0x64}));
    // The next record of the same type opens with FF and its time only.
    encoder.event(stream, 0, ProbeEncoder::RECORD_EVENT, 17, PROGRAM, {});
    // The second record starts at byte 7, after the first record's 7 bytes; its time 17 is 00 11,
    // and PROGRAM needs two compact bytes.
    EXPECT_EQ(Bytes(stream.begin() + 7, stream.end()), (Bytes{0xFF, 0x00, 0x11, 0xC0, 0x05}));
}

TEST(ProbeEncoder, ExtendedGroupsAnnounceTheirCount)
{
    ProbeEncoder encoder(true);
    Bytes stream;
    encoder.event(stream, 0, ProbeEncoder::RECORD_EVENT, 1, NOTE_ON, {NOTE_ON_UP, NOTE_ON_UP});
    // The first 7 bytes match the standard record; then come the count 02 and the two sent events,
    // three compact bytes each.
    EXPECT_EQ(stream, (Bytes{0xFF, 0x81, 0x00, 0x01, 0x90, 0x3C, 0x64, 0x02, 0x90, 0x40, 0x64, 0x90, 0x40, 0x64}));

    // 200 sent events take a two-byte count.
    Bytes big;
    ProbeEncoder second(true);
    second.event(big, 0, ProbeEncoder::RECORD_EVENT, 1, NOTE_ON, std::vector<midi_event_t>(200, CLOCK));
    // Byte 7 follows the 7-byte opening; 81 48 matches 200 split into seven-bit parts, 1 and 72,
    // with the top bit set on the first byte.
    EXPECT_EQ(big[7], 0x81);
    EXPECT_EQ(big[8], 0x48);
    EXPECT_EQ(decode(big, true).events.size(), 201u);
}

TEST(ProbeEncoder, CompactFormOnlyWhereTheParserGivesTheSamePacket)
{
    // Inside this test, the local Form hides the file's alias Form for ProbeEncoder::EventForm.
    struct Form
    {
        const char *name;
        midi_event_t event;
        Bytes bytes;
    };
    // An empty byte list expects compactBytes to give no compact form at all for that event.
    const Form forms[] = {
        {"note on", NOTE_ON, {0x90, 0x3C, 0x64}},
        {"program change", PROGRAM, {0xC0, 0x05}},
        {"clock", CLOCK, {0xF8}},
        {"another cable", CC_PORT3, {}},
        {"code index disagrees with the status", ev(0x08, 0x90, 0x3C, 0x64), {}},
        {"system reset byte FF", ev(0x0F, 0xFF, 0, 0), {}},
        {"sysex start", ev(0x04, 0xF0, 0x01, 0x02), {}},
        {"data byte as status", ev(0x09, 0x10, 0x3C, 0x64), {}},
    };
    for (const Form &f : forms) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(ProbeEncoder::compactBytes(f.event), f.bytes);
    }
}

} // namespace

} // namespace file_probeencoder_test
