// The event-stream reader: which events are delivered with which data, line ends of every kind and
// across chunk boundaries, the 16 MiB limit and a callback that stops the stream.

#include "seerix/stdio-bridge/sseparser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bridge_test {
namespace file_sseparser {

using mcp_stdio_http::SseParser;

// Checks SseParser by feeding it event-stream text and recording every data string its callback
// receives. feedChunks is the common path: its parser's callback appends to Feed::delivered and
// always returns true, the chunks are fed in order, and finish is called unless the caller turns
// it off. Each case of EventsAndTheirData runs twice, once as one chunk and once split into single
// bytes by byteByByte, so each expectation must also hold across every chunk boundary. The
// remaining tests build parsers directly to check what finish delivers, what a false return from
// the callback does, and where kMaxEventBytes refuses input.
struct Feed
{
    // Every data string the callback received, in order of delivery.
    std::vector<std::string> delivered;
    // True only while every feed call has returned true; once a call fails, the && keeps it false.
    bool fed = true;
    // Result of finish; stays true when finish is not called.
    bool finished = true;
};

// Feeds the chunks in order, then finishes.
Feed feedChunks(const std::vector<std::string> &chunks, bool finish = true)
{
    Feed result;
    SseParser parser([&](const std::string &data) {
        result.delivered.push_back(data);
        return true;
    });
    // feed is evaluated first in the &&, so every chunk is still fed after an earlier one was
    // refused.
    for (const std::string &chunk : chunks)
        result.fed = parser.feed(chunk.data(), chunk.size()) && result.fed;
    if (finish)
        result.finished = parser.finish();
    return result;
}

// One-character chunks put every line end, CR LF pair and field prefix across a boundary; an empty
// stream gives no chunks at all.
std::vector<std::string> byteByByte(const std::string &stream)
{
    std::vector<std::string> chunks;
    for (const char c : stream)
        chunks.emplace_back(1, c);
    return chunks;
}

// Whole streams and the exact strings each delivers: data lines join with one LF, only events of
// the default or message type are delivered, an event whose data is empty delivers nothing,
// exactly one space after the colon is stripped, and a blank line made of a lone CR also
// dispatches.
TEST(SseParser, EventsAndTheirData)
{
    struct Case
    {
        const char *name;
        std::string stream;
        std::vector<std::string> delivered;
    };
    const Case cases[] = {
        {"two data lines are joined", "data: a\ndata: b\n\n", {"a\nb"}},
        {"CR LF line ends", "data: x\r\n\r\n", {"x"}},
        {"bare CRs", "data: x\r\r", {"x"}},
        {"another event type", "event: other\ndata: x\n\n", {}},
        {"the message type", "event: message\ndata: x\n\n", {"x"}},
        {"a comment and a blank line", ": keep-alive\n\n", {}},
        {"data without a colon", "data\n\n", {}},
        {"data with nothing after the colon", "data:\n\n", {}},
        {"an empty data line then a value", "data:\ndata: v\n\n", {"\nv"}},
        {"no space after the colon", "data:x\n\n", {"x"}},
        {"only one space is removed", "data:  x\n\n", {" x"}},
        {"the type does not carry over", "event: other\ndata: a\n\ndata: b\n\n", {"b"}},
        {"other fields are ignored", "id: 1\nretry: 5\nfoo: bar\ndatum: q\ndata: z\n\n", {"z"}},
        {"a field named like a prefix of data", "dat: q\ndata: z\n\n", {"z"}},
        {"the opening event with an empty data line", "id: e1\ndata: \n\ndata: r\n\n", {"r"}},
        {"CR LF pairs and blank CR", "data: a\r\n\rdata: b\n\n", {"a", "b"}},
        {"a colon inside the value", "data: {\"a\":1}\n\n", {"{\"a\":1}"}},
        {"several events", "data: 1\n\n\n\ndata: 2\n\n", {"1", "2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Feed whole = feedChunks({c.stream});
        EXPECT_TRUE(whole.fed);
        EXPECT_TRUE(whole.finished);
        EXPECT_EQ(whole.delivered, c.delivered);
        // The byte-split run checks delivery only; fed and finished are checked on the
        // whole-stream run.
        const Feed bytes = feedChunks(byteByByte(c.stream));
        EXPECT_EQ(bytes.delivered, c.delivered);
    }
}

// Cuts at chosen places. In the first case each CR that ends a chunk pairs with the LF that opens
// the next, giving two data lines and one blank line, so the values join as x LF y. The field name
// and the single space to strip may also arrive in separate chunks, and empty chunks change
// nothing.
TEST(SseParser, ChunkBoundaries)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> chunks;
        std::vector<std::string> delivered;
    };
    const Case cases[] = {
        {"CR ends one chunk and LF starts the next", {"data: x\r", "\ndata: y\r", "\n\r", "\n"}, {"x\ny"}},
        {"inside the data prefix", {"da", "ta", ": x\n", "\n"}, {"x"}},
        {"between the colon and the space", {"data:", " x\n\n"}, {"x"}},
        {"the colon ends a chunk and the line is empty", {"data:", "\n\n"}, {}},
        {"the colon ends a chunk, two spaces follow", {"data:", "  x\n\n"}, {" x"}},
        {"empty chunks", {"", "data: x", "", "\n", "", "\n"}, {"x"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Feed result = feedChunks(c.chunks);
        EXPECT_TRUE(result.fed);
        EXPECT_EQ(result.delivered, c.delivered);
    }
}

// The last data line has no line end: feed holds it back, and finish dispatches it as if the blank
// line had followed.
TEST(SseParser, ALastLineWithoutLineEndIsDeliveredByFinish)
{
    std::vector<std::string> delivered;
    SseParser parser([&](const std::string &data) {
        delivered.push_back(data);
        return true;
    });
    const std::string stream = "data: first\n\ndata: last";
    ASSERT_TRUE(parser.feed(stream.data(), stream.size()));
    EXPECT_EQ(delivered, std::vector<std::string>{"first"});
    EXPECT_TRUE(parser.finish());
    EXPECT_EQ(delivered, (std::vector<std::string>{"first", "last"}));
}

// A callback that returns false makes feed return false at the first event, so the second event in
// the same chunk never reaches it; when finish dispatches, the same refusal makes finish return
// false.
TEST(SseParser, ACallbackThatSaysStopStopsTheStream)
{
    int calls = 0;
    SseParser parser([&](const std::string &) {
        ++calls;
        return false;
    });
    const std::string stream = "data: a\n\ndata: b\n\n";
    EXPECT_FALSE(parser.feed(stream.data(), stream.size()));
    EXPECT_EQ(calls, 1);

    SseParser atFinish([](const std::string &) { return false; });
    const std::string open = "data: a";
    // No event is complete yet, so the callback has not run and feed succeeds.
    EXPECT_TRUE(atFinish.feed(open.data(), open.size()));
    EXPECT_FALSE(atFinish.finish());
}

// kMaxEventBytes bounds the text buffered for one event, counting whole lines with their field
// name.
TEST(SseParser, TheSixteenMebibyteLimit)
{
    constexpr std::size_t kLimit = SseParser::kMaxEventBytes;
    // The line "data: " + value counts whole, so a value of kLimit - 6 bytes just fits.
    for (const auto &[valueSize, fits] : std::vector<std::pair<std::size_t, bool>>{{kLimit - 6, true}, {kLimit - 5, false}}) {
        SCOPED_TRACE(valueSize);
        std::size_t deliveredSize = 0;
        SseParser parser([&](const std::string &data) {
            deliveredSize = data.size();
            return true;
        });
        // With kLimit - 6 the line is exactly kLimit bytes, six of them for the prefix; one more
        // byte of value goes over.
        const std::string line = "data: " + std::string(valueSize, 'v');
        // Refused before the line ends.
        EXPECT_EQ(parser.feed(line.data(), line.size()), fits);
        if (fits) {
            // Only the case that fits gets its line ends, which complete the event and deliver the
            // value without the prefix.
            EXPECT_TRUE(parser.feed("\n\n", 2));
            EXPECT_EQ(deliveredSize, valueSize);
        }
    }

    // An unknown field's line counts too.
    SseParser other([](const std::string &) { return true; });
    // kLimit + 1 bytes of a name with no colon or line end are refused, even though that field
    // would be ignored.
    const std::string longName(kLimit + 1, 'n');
    EXPECT_FALSE(other.feed(longName.data(), longName.size()));

    // Data lines add up within one event.
    SseParser lines([](const std::string &) { return true; });
    // Each line is 6 + kLimit / 2 + 1 bytes: the first fits, and the second takes the event past
    // kLimit because the first line's data is still held.
    const std::string half = "data: " + std::string(kLimit / 2, 'h') + "\n";
    EXPECT_TRUE(lines.feed(half.data(), half.size()));
    EXPECT_FALSE(lines.feed(half.data(), half.size()));
}

} // namespace file_sseparser
} // namespace bridge_test
