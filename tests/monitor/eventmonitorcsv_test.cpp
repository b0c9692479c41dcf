/*
 * Tests the monitor's CSV export. csvField decides on quoting, csvLine joins fields into one
 * record, and csvMidiFields splits a raw cell value into a channel column and three byte columns.
 * writeEventCsv writes a whole proxy model to an output device. Each writeEventCsv test builds a
 * CsvRig whose proxy sits either directly on the EventModel tree or on an EventMonitorRowsModel
 * that flattens it, and expects identical lines from both. The file keeps decoded texts even when
 * the view shows hex, but it follows the view's filters and time origin. A write to a device that
 * refuses data is reported as false.
 */
#include "monitor/eventmodel.h"
#include "monitor/eventmonitorcsv.h"
#include "monitor/eventmonitorproxymodel.h"
#include "monitor/eventmonitorrowsmodel.h"
#include "monitortestsupport.h"

#include <QBuffer>

#include <gtest/gtest.h>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_eventmonitorcsv_test {

namespace {

using namespace monitortest;

// Quoting is set off by a blank, a double quote, a comma, CR or LF, but not by a tab. An empty
// field stays empty. Each inner quote is doubled, so a lone quote is written as four characters:
// the opening quote, the doubled pair, and the closing quote.
TEST(EventMonitorCsv, FieldsAreQuotedWhenTheyHoldABlankAQuoteACommaOrALineBreak)
{
    struct Case
    {
        const char *field;
        const char *written;
    };
    const Case cases[] = {
        {"", ""},
        {"00:01.000", "00:01.000"},
        {"3c", "3c"},
        {"Event", "Event"},
        {"Ch. 1 Note On C4 100", "\"Ch. 1 Note On C4 100\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"Cutoff,Env", "\"Cutoff,Env\""},
        {"a\nb", "\"a\nb\""},
        {"a\rb", "\"a\rb\""},
        {"tab\there", "tab\there"},
    };
    for (const Case &c : cases) {
        // One test runs every case, so the trace names the field that failed.
        SCOPED_TRACE(c.field);
        EXPECT_EQ(csvField(QString::fromLatin1(c.field)), QString::fromLatin1(c.written));
    }
    // A comma in one field keeps every later column where it belongs.
    EXPECT_EQ(csvLine({QStringLiteral("00:00.000"), QStringLiteral("Param Chg."), QStringLiteral("Rate,Fine"),
                       QString(), QStringLiteral("1")}),
              QStringLiteral("00:00.000,\"Param Chg.\",\"Rate,Fine\",,1\n"));
    // Even a record with no fields gets its line feed, so every record ends with one.
    EXPECT_EQ(csvLine({}), QStringLiteral("\n"));
}

// The four strings are the channel in 1-based decimal, then the status byte and up to two data
// bytes in two-digit lowercase hex. For example, status cf has low nibble 15, which gives channel
// 16. A clock or song position has no channel, so that column stays empty. A channel reset, an
// unsigned overflow count and an invalid QVariant all give four empty strings.
TEST(EventMonitorCsv, MidiFieldsOfARawValue)
{
    struct Case
    {
        const char *name;
        QVariant raw;
        QStringList fields;
    };
    const Case cases[] = {
        {"note on", QVariant::fromValue(noteOn(0x3C, 0x64)), {"1", "90", "3c", "64"}},
        {"channel 16 program change", QVariant::fromValue(packet(12, 0xCF, 5)), {"16", "cf", "05", ""}},
        {"clock has no channel", QVariant::fromValue(clockPacket()), {"", "f8", "", ""}},
        {"song position", QVariant::fromValue(packet(3, 0xF2, 0x10, 0)), {"", "f2", "10", "00"}},
        {"channel reset has no bytes", QVariant::fromValue(midi_event_release_packet(2, false)), {"", "", "", ""}},
        {"an overflow count", QVariant(5u), {"", "", "", ""}},
        {"nothing", QVariant(), {"", "", "", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(csvMidiFields(c.raw), c.fields);
    }
}

// Members are destroyed in reverse order of declaration, so proxy goes first, then rows, then
// model. No model outlives the one it reads from.
struct CsvRig
{
    explicit CsvRig(bool flatRows)
    {
        // With flatRows set, the proxy filters the rows model's flat list rather than the tree.
        // The tests expect the same CSV either way.
        if (flatRows) {
            rows.setSourceModel(&model);
            proxy.setSourceModel(&rows);
        } else {
            proxy.setSourceModel(&model);
        }
    }
    QStringList lines()
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        // gtest allows ASSERT_* only in functions returning void, so this helper, which returns a
        // list, uses EXPECT_TRUE.
        EXPECT_TRUE(writeEventCsv(buffer, proxy));
        // Because the last record ends with a line feed, splitting leaves one empty trailing
        // string; the next lines check it and drop it.
        QStringList out = QString::fromUtf8(buffer.data()).split(QLatin1Char('\n'));
        EXPECT_TRUE(out.last().isEmpty()); // every line ends with its line feed
        out.removeLast();
        return out;
    }
    EventModel model;
    EventMonitorRowsModel rows;
    EventMonitorProxyModel proxy;
};

// Column names with blanks are quoted like any other field.
const char *header = "Timestamp,\"Event Type\",Incoming,Outgoing,\"Incoming Channel\",\"Incoming Data 0\","
                     "\"Incoming Data 1\",\"Incoming Data 2\",\"Outgoing Channel\",\"Outgoing Data 0\","
                     "\"Outgoing Data 1\",\"Outgoing Data 2\"";

// With no events, both wirings write exactly the header and nothing else.
TEST(EventMonitorCsv, AnEmptyMonitorWritesTheHeaderOnly)
{
    for (const bool flatRows : {false, true}) {
        CsvRig rig(flatRows);
        EXPECT_EQ(rig.lines(), QStringList{QString::fromLatin1(header)});
    }
}

// With origin 3125 and 3125 ticks per second, the first group reads 00:00.000. The clock at 6250
// reads 1 s and the caught-up marker at 9375 reads 2 s. The pitch bend at 4'687'500 is 4'684'375
// ticks past the origin, which is 1499 s, or 24:59. The child at 3128 is 3 ticks in, less than a
// millisecond, so it reads 00:00.000. Its empty Event Type column marks it as a child line.
TEST(EventMonitorCsv, GroupAndChildLinesWithDecodedTextsWhateverTheViewShows)
{
    // Pins the note naming style for this scope so that note 60 reads C4.
    const NoteStyle style(2);
    for (const bool flatRows : {false, true}) {
        SCOPED_TRACE(flatRows ? "flat rows" : "tree");
        CsvRig rig(flatRows);
        rig.model.addEvents(Events{
            in(3125, noteOn(0x3C, 0x64)), out(3126, noteOn(0x40, 0x64, 1)), out(3127, packet(8, 0x81, 0x43, 0)),
            out(3128, clockPacket()),
            timed(6250, clockPacket()),
            in(7000, noteOn(0x3E, 0x10)), // hidden below: its outgoing Note Off is filtered
            out(7001, packet(8, 0x80, 0x3E, 0)),
            event_make_caught_up(9375, 3, 4),
            // Past 23 minutes ticks × 1000 leave 32 bits.
            in(4'687'500, packet(14, 0xE0, 0x00, 0x40)),
        });
        rig.proxy.setDecodeEvents(false);         // the view shows hex; the file does not
        // The group at 3125 keeps its channel-2 Note On in its row. Only its Note Off child
        // disappears, leaving the clock child.
        rig.proxy.setOutgoingFilterMask(1u << 1); // Note Off: hides a group row and a child row
        rig.proxy.setOrigin(3125);                // times from the selection
        const QStringList expected{
            QString::fromLatin1(header),
            "00:00.000,Event,\"Ch. 1 Note On C4 100\",\"Ch. 2 Note On E4 100\",1,90,3c,64,2,91,40,64",
            "00:00.000,,,Clock,,,,,,f8,,",
            "00:01.000,Timed,,Clock,,,,,,f8,,",
            "00:02.000,\"Monitor caught up\",3,4,,,,,,,,",
            "24:59.000,Event,\"Ch. 1 Pitch Bend 0\",,1,e0,00,40,,,,",
        };
        EXPECT_EQ(rig.lines(), expected);
    }
}

// A QBuffer opened ReadOnly accepts no writes, so writeEventCsv must report false even though the
// proxy has a row to write.
TEST(EventMonitorCsv, AFailedWriteIsReported)
{
    CsvRig rig(true);
    rig.model.addEvents(Events{in(1, noteOn(60))});
    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    EXPECT_FALSE(writeEventCsv(readOnly, rig.proxy));
}

} // namespace

} // namespace file_eventmonitorcsv_test
