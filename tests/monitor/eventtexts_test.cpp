/*
 * Tests the monitor's text functions. midiEventText gives decoded and hex forms of a packet.
 * systemCommonText and realTimeText are tested on their own, as are eventTimeText,
 * eventCsvTimeText and eventTicksToMs, which turn ticks into times. midiEventPassesFilter is
 * checked against its kind and channel masks. A NoteStyle object fixes note naming for the scope
 * in which it lives.
 */
#include "monitor/eventtexts.h"
#include "monitortestsupport.h"

#include "pipes/valuetypes.h"
#include "uicommon/displayflags.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using monitortest::NoteStyle;
using monitortest::packet;

// The channel is the status byte's low nibble plus one; 0x93 reads Ch. 4 whatever the cable. A
// Note On with velocity 0 still reads Note On. A note number past 127 is named as 127. MTC 35
// splits into nibbles 3 and 5. A two-byte common with no known kind shows hex in both modes.
// Undefined single-byte commons read as SysEx, and undefined real time as Unknown. Channel resets
// read the same decoded or raw. An empty packet and code index 1 give empty text.
TEST(EventTexts, DecodedAndRawTextsOfPackets)
{
    const NoteStyle style(2); // middle C (60) is C4
    struct Case
    {
        const char *name;
        midi_event_t event;
        const char *decoded;
        const char *raw;
    };
    const Case cases[] = {
        {"note on", packet(9, 0x90, 0x3C, 0x64), "Ch. 1 Note On C4 100", "90 3c 64"},
        {"note on, cable 3", packet(9, 0x93, 0x3C, 0x64, 3), "Ch. 4 Note On C4 100", "93 3c 64"},
        {"note on velocity 0 reads On", packet(9, 0x90, 0x3C, 0), "Ch. 1 Note On C4 0", "90 3c 00"},
        {"note off", packet(8, 0x8F, 0x3D, 0x40), "Ch. 16 Note Off C#4 64", "8f 3d 40"},
        {"note past 127 is named as 127", packet(9, 0x90, 0xFF, 1), "Ch. 1 Note On G9 1", "90 ff 01"},
        {"aftertouch", packet(10, 0xA1, 0x3C, 0x20), "Ch. 2 Aftertouch C4 32", "a1 3c 20"},
        {"control change", packet(11, 0xB2, 7, 100), "Ch. 3 CC 7 100", "b2 07 64"},
        {"program change as sent", packet(12, 0xC0, 0), "Ch. 1 PgmChg 0", "c0 00"},
        {"channel pressure", packet(13, 0xD1, 0x40), "Ch. 2 Pressure 64", "d1 40"},
        {"pitch bend centre", packet(14, 0xE0, 0x00, 0x40), "Ch. 1 Pitch Bend 0", "e0 00 40"},
        {"pitch bend top", packet(14, 0xE0, 0x7F, 0x7F), "Ch. 1 Pitch Bend 8191", "e0 7f 7f"},
        {"pitch bend bottom", packet(14, 0xE0, 0x00, 0x00), "Ch. 1 Pitch Bend -8192", "e0 00 00"},
        {"song position", packet(3, 0xF2, 0x10, 0x00), "SongPosPtr. 16 (2:1)", "f2 10 00"},
        {"song position, beat 4 of bar 3", packet(3, 0xF2, 0x2C, 0x00), "SongPosPtr. 44 (3:4)", "f2 2c 00"},
        {"song position past 7 bits", packet(3, 0xF2, 0x00, 0x01), "SongPosPtr. 128 (9:1)", "f2 00 01"},
        {"time code", packet(2, 0xF1, 0x35), "MTC 3 5", "f1 35"},
        {"song select", packet(2, 0xF3, 5), "SongSel. 5", "f3 05"},
        {"tune request", packet(5, 0xF6), "Tune Req.", "f6"},
        {"two-byte common of no kind", packet(2, 0xF6, 1), "f6 01", "f6 01"},
        {"single byte sysex end", packet(5, 0xF7), "SysEx f7", "f7"},
        {"undefined single byte common", packet(5, 0xF4), "SysEx f4", "f4"},
        {"sysex start", packet(4, 0xF0, 0x43, 0x10), "SysEx f0 43 10", "f0 43 10"},
        {"sysex end of two", packet(6, 0x12, 0xF7), "SysEx 12 f7", "12 f7"},
        {"sysex end of three", packet(7, 0x01, 0x02, 0xF7), "SysEx 01 02 f7", "01 02 f7"},
        {"clock", packet(15, 0xF8), "Clock", "f8"},
        {"start", packet(15, 0xFA), "Start", "fa"},
        {"continue", packet(15, 0xFB), "Continue", "fb"},
        {"stop", packet(15, 0xFC), "Stop", "fc"},
        {"active sensing", packet(15, 0xFE), "Active Sensing", "fe"},
        {"reset", packet(15, 0xFF), "Reset", "ff"},
        {"undefined real time", packet(15, 0xF9), "Unknown f9", "f9"},
        {"undefined real time fd", packet(15, 0xFD), "Unknown fd", "fd"},
        {"channel reset, channel 16", midi_event_release_packet(15, false), "All notes off on Ch. 16",
         "All notes off on Ch. 16"},
        {"channel reset, channel 1", midi_event_release_packet(0, false), "All notes off on Ch. 1",
         "All notes off on Ch. 1"},
        {"channel reset, all channels", midi_event_release_packet(3, true), "All notes off on all Ch.",
         "All notes off on all Ch."},
        {"empty packet", packet(0, 0), "", ""},
        {"reserved code index 1", packet(1, 0x90, 1, 2), "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(midiEventText(c.event, true), QString::fromLatin1(c.decoded));
        EXPECT_EQ(midiEventText(c.event, false), QString::fromLatin1(c.raw));
    }
}

// Every style gives NoteValue's own name for note 60. Style 0 gives the plain number.
TEST(EventTexts, NoteNamesFollowTheDisplayStyle)
{
    const midi_event_t on = packet(9, 0x90, 60, 100);
    for (int s : {0, 1, 2, 3}) {
        const NoteStyle style(s);
        SCOPED_TRACE(s);
        EXPECT_EQ(midiEventText(on, true),
                  QStringLiteral("Ch. 1 Note On %1 100").arg(NoteValue(60, 0, 127).toString()));
    }
    const NoteStyle numbers(0);
    EXPECT_EQ(midiEventText(on, true), QStringLiteral("Ch. 1 Note On 60 100"));
}

// The first argument is the packet's byte count. A count that does not match the status gives
// empty text: 0xF2 with 2, 0xF6 with 3, 0xF4 with 1. MTC 0xFF reads 7 15, the high nibble cut to 3
// bits.
TEST(EventTexts, SystemCommonAndRealTimeTexts)
{
    EXPECT_EQ(systemCommonText(1, 0xF6, 0, 0), QStringLiteral("Tune Req."));
    EXPECT_EQ(systemCommonText(2, 0xF1, 0xFF, 0), QStringLiteral("MTC 7 15"));
    EXPECT_EQ(systemCommonText(3, 0xF2, 0xFF, 0xFF), QStringLiteral("SongPosPtr. 32767 (1024:4)"));
    EXPECT_TRUE(systemCommonText(2, 0xF2, 0x10, 0).isEmpty());
    EXPECT_TRUE(systemCommonText(3, 0xF6, 0, 0).isEmpty());
    EXPECT_TRUE(systemCommonText(1, 0xF4, 0, 0).isEmpty());
    EXPECT_EQ(realTimeText(0x00), QStringLiteral("Unknown 00"));
}

// At 3125 ticks per second one tick is 0.32 ms, and milliseconds are truncated: 1 tick reads 0, 4
// ticks (1.28 ms) read 1. 4'687'500 × 1000 exceeds 2^32, so the product needs 64 bits; the result
// is 1500 s, or 25:00. An hour, 3125 × 3600 ticks, reads 00:00.000 because minutes wrap at 60. The
// CSV text is the view text without its leading space.
TEST(EventTexts, TimesAreWholeMillisecondsInSixtyFourBits)
{
    struct Case
    {
        uint32_t ticks;
        const char *view;
    };
    const Case cases[] = {
        {0, " 00:00.000"},
        {1, " 00:00.000"},        // 0.32 ms
        {4, " 00:00.001"},        // 1.28 ms
        {3125, " 00:01.000"},
        {3125 * 61 + 3, " 01:01.000"}, // 0.96 ms
        // Past 23 minutes ticks × 1000 no longer fits 32 bits.
        {4'687'500, " 25:00.000"},
        {3125u * 3600, " 00:00.000"}, // hours are not shown
        {0xFFFFFFFFu, " 46:29.534"},  // 15 d 21:46:29.534, past the 24 h wrap
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ticks);
        EXPECT_EQ(eventTimeText(c.ticks), QString::fromLatin1(c.view));
        EXPECT_EQ(eventCsvTimeText(c.ticks), QString::fromLatin1(c.view + 1));
    }
    // 0xFFFFFFFF × 1000 / 3125 is 1'374'389'534.4, truncated to whole milliseconds.
    EXPECT_EQ(eventTicksToMs(0xFFFFFFFFu), 1'374'389'534);
}

// A set bit in the types mask hides that kind. Channel bit n hides channel n + 1, so 0x0001 is
// channel 1 and 0x8000 is channel 16. A velocity-0 Note On is filtered as a Note Off. Channel
// masks apply only to channel messages. Sysex continuation and end packets count as sysex. Packets
// of no kind and channel resets pass even all-ones masks. The last two cases pin reset to bit 17
// and song position to bit 9.
TEST(EventTexts, FilterByKindAndChannel)
{
    const uint32_t noteOnBit = 1u << MIDI_KIND_NOTE_ON;
    const uint32_t noteOffBit = 1u << MIDI_KIND_NOTE_OFF;
    const uint32_t sysExBit = 1u << MIDI_KIND_SYSEX;
    const uint32_t clockBit = 1u << MIDI_KIND_CLOCK;
    struct Case
    {
        const char *name;
        midi_event_t event;
        uint32_t types;
        uint16_t channels;
        bool passes;
    };
    const Case cases[] = {
        {"nothing hidden", packet(9, 0x90, 60, 100), 0, 0, true},
        {"note on hidden", packet(9, 0x90, 60, 100), noteOnBit, 0, false},
        {"note on not hidden by the off bit", packet(9, 0x90, 60, 100), noteOffBit, 0, true},
        {"velocity 0 hidden by the off bit", packet(9, 0x90, 60, 0), noteOffBit, 0, false},
        {"velocity 0 not hidden by the on bit", packet(9, 0x90, 60, 0), noteOnBit, 0, true},
        {"channel 1 hidden", packet(11, 0xB0, 7, 1), 0, 0x0001, false},
        {"channel 2 shown while 1 is hidden", packet(11, 0xB1, 7, 1), 0, 0x0001, true},
        {"channel 16 hidden", packet(14, 0xEF, 0, 0x40), 0, 0x8000, false},
        {"clock ignores channels", packet(15, 0xF8), 0, 0xFFFF, true},
        {"sysex ignores channels", packet(4, 0xF0, 0x40, 0x00), 0, 0xFFFF, true},
        {"clock hidden", packet(15, 0xF8), clockBit, 0, false},
        {"sysex start hidden", packet(4, 0xF0, 1, 2), sysExBit, 0, false},
        {"sysex end hidden with sysex", packet(6, 0x01, 0xF7), sysExBit, 0, false},
        {"single byte sysex end hidden with sysex", packet(5, 0xF7), sysExBit, 0, false},
        {"sysex end shown otherwise", packet(7, 1, 2, 0xF7), ~sysExBit, 0, true},
        {"no kind always passes", packet(15, 0xF9), 0xFFFFFFFF, 0xFFFF, true},
        {"channel reset always passes", midi_event_release_packet(0, false), 0xFFFFFFFF, 0xFFFF, true},
        {"reset (bit 17)", packet(15, 0xFF), 1u << 17, 0, false},
        {"song position (bit 9)", packet(3, 0xF2, 0, 0), 1u << 9, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(midiEventPassesFilter(c.event, c.types, c.channels), c.passes);
    }
}

} // namespace
