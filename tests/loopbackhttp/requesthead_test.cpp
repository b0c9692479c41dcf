// Where a request head ends, found at once or as its bytes come in piece by piece, the header
// lines a server ignores taken out of it, the fields a server sorts requests by, and where a body
// in chunks ends.

#include "loopbackhttp/requesthead.h"

#include <gtest/gtest.h>

#include <string>

namespace requesthead_test {

// Each case gives the head's length in bytes, up to and including the line feed of its blank line.
// For example, "GET / HTTP/1.1\r\n" is 16 bytes and the blank line adds 2, giving 18. With header
// lines, 16 + 9 ("Host: a\r\n") + 6 ("X: y\r\n") + 2 gives 33.
TEST(RequestHead, EndsAtTheFirstBlankLineAfterTheRequestLine)
{
    struct Case
    {
        const char *name;
        std::string bytes;
        size_t length; // 0: not complete
    };
    // Only a CR LF blank line ends the head, though the line before it may end in a bare line
    // feed. A bare "\n\n" ends nothing, and neither does "\r\r\n", whose extra carriage return
    // sits inside the line. The body of the POST case is not counted: 17 + 19 + 2 gives 38.
    const Case cases[] = {
        {"no header lines", "GET / HTTP/1.1\r\n\r\n", 18},
        {"header lines", "GET / HTTP/1.1\r\nHost: a\r\nX: y\r\n\r\n", 33},
        {"a body after it", "POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}", 38},
        {"a request line ending in a bare line feed", "GET / HTTP/1.1\n\r\n", 17},
        {"a blank line that is a bare line feed does not end it", "GET / HTTP/1.1\r\nHost: a\n\n", 0},
        {"a carriage return inside a line does not end it", "GET / HTTP/1.1\r\nX: \r\r\n", 0},
        {"the request line alone", "GET / HTTP/1.1\r\n", 0},
        {"a blank first line is the request line", "\r\n\r\n", 4},
        {"nothing", "", 0},
        {"no line feed at all", "GET / HTTP/1.1", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The whole buffer is looked at once, and zero means no end has been found yet.
        EXPECT_EQ(requestHeadLength(c.bytes), c.length);
        // Byte by byte, as a slow client sends it, the end is found at the same place.
        RequestHeadScanner scanner;
        // Zero stands for "not found yet", so the loop below runs until the scanner first reports
        // an end.
        size_t found = 0;
        // Each call gets the whole prefix received so far, one byte longer than the last. The loop
        // stops at the first nonzero answer, so bytes after the head, such as the "{}" body, are
        // never fed.
        for (size_t size = 1; size <= c.bytes.size() && found == 0; ++size)
            found = scanner.scan(std::string_view(c.bytes).substr(0, size));
        EXPECT_EQ(found, c.length);
    }
}

TEST(RequestHead, IgnoredHeaderLinesAreTakenOutAndTheRestStaysByteForByte)
{
    struct Case
    {
        const char *name;
        std::string head;
        std::string kept;
    };
    // A line goes only when its name before the colon equals "Range" in any case. "Ranges",
    // "If-Range" and "Range " with a space before the colon stay. The first line is the request
    // line and stays even when it begins with "Range:".
    const Case cases[] = {
        {"one line", "GET / HTTP/1.1\r\nRange: bytes=0-1\r\nHost: a\r\n\r\n", "GET / HTTP/1.1\r\nHost: a\r\n\r\n"},
        {"any case, several lines", "GET / HTTP/1.1\r\nrange: a\r\nHost: a\r\nRANGE: b\r\n\r\n",
         "GET / HTTP/1.1\r\nHost: a\r\n\r\n"},
        {"other names that begin alike", "GET / HTTP/1.1\r\nRanges: a\r\nIf-Range: b\r\nRange : c\r\n\r\n",
         "GET / HTTP/1.1\r\nRanges: a\r\nIf-Range: b\r\nRange : c\r\n\r\n"},
        {"never the request line", "Range: x HTTP/1.1\r\n\r\n", "Range: x HTTP/1.1\r\n\r\n"},
        {"none", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", "GET / HTTP/1.1\r\nHost: a\r\n\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The names to take out are given as a list; here only one.
        EXPECT_EQ(withoutHeaderLines(c.head, {"Range"}), c.kept);
    }
}

TEST(RequestHead, FieldsAndBodyFramingAreReadAsTheLibraryReadsThem)
{
    struct Case
    {
        const char *name;
        std::string head;
        const char *method;
        const char *target;
        RequestBodyFraming::Kind kind;
        unsigned long long length;
    };
    using Kind = RequestBodyFraming::Kind;
    // For a length, blanks around the value are skipped and digits are read up to the first other
    // character. "  12 " gives 12, "7x9" gives 7, and "x" gives 0, still with the Length kind. A
    // value too large for the type becomes the type's maximum. A "Chunked" transfer coding wins
    // over any length, while another coding gives no framing at all.
    const Case cases[] = {
        {"no body", "GET /healthz?a=1 HTTP/1.1\r\nHost: a\r\n\r\n", "GET", "/healthz?a=1", Kind::None, 0},
        {"a length, blanks around it", "POST /p HTTP/1.1\r\ncontent-length:  12 \r\n\r\n", "POST", "/p", Kind::Length, 12},
        {"the first length counts", "POST /p HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 9\r\n\r\n", "POST", "/p",
         Kind::Length, 3},
        {"digits up to the first other character", "POST /p HTTP/1.1\r\nContent-Length: 7x9\r\n\r\n", "POST", "/p",
         Kind::Length, 7},
        {"no digits", "POST /p HTTP/1.1\r\nContent-Length: x\r\n\r\n", "POST", "/p", Kind::Length, 0},
        {"too large for the type", "POST /p HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", "POST", "/p",
         Kind::Length, ~0ULL},
        {"chunks win over a length", "POST /p HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: Chunked\r\n\r\n", "POST",
         "/p", Kind::Chunked, 0},
        {"another coding is no chunks", "POST /p HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", "POST", "/p", Kind::None, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RequestHeadFields fields;
        // Every case must parse; the framing is then worked out from the parsed fields alone.
        ASSERT_TRUE(parseRequestHead(c.head, &fields));
        EXPECT_EQ(fields.method, c.method);
        EXPECT_EQ(fields.target, c.target);
        const RequestBodyFraming framing = requestBodyFraming(fields);
        EXPECT_EQ(framing.kind, c.kind);
        EXPECT_EQ(framing.length, c.length);
    }
    RequestHeadFields fields;
    // A request line of one word, or one with an empty method before its first space, is refused.
    EXPECT_FALSE(parseRequestHead("GARBAGE\r\n\r\n", &fields));
    EXPECT_FALSE(parseRequestHead(" / HTTP/1.1\r\n\r\n", &fields));
    // The value loses the tab before it and the blank after it. A line without a colon is skipped,
    // not refused. The lookup below uses a small-letter name for a header sent in mixed case.
    ASSERT_TRUE(parseRequestHead("GET / HTTP/1.1\r\nX-Zentrel-Auth:\tabc \r\nno colon\r\n\r\n", &fields));
    ASSERT_NE(fields.header("x-zentrel-auth"), nullptr);
    EXPECT_EQ(*fields.header("x-zentrel-auth"), "abc");
    EXPECT_EQ(fields.header("no colon"), nullptr);
}

TEST(RequestHead, AChunkedBodyEndsAfterItsLastChunkAndItsBlankLine)
{
    struct Case
    {
        const char *name;
        std::string bytes;
        ChunkedBodyScanner::State state;
        size_t length; // when Complete
        unsigned long long data;
    };
    using State = ChunkedBodyScanner::State;
    // Worked through the first case: "3\r\nabc\r\n" is 8 bytes, "A;ext=1\r\n" 9, "0123456789\r\n"
    // 12 and "0\r\n\r\n" 5, so 34 in all. The data is 3 + 10 (hex A, its extension ignored),
    // giving 13. The trailing "GET" is not part of the body. A chunk still arriving counts its
    // whole announced size, so hex 10 gives 16. Trailer lines, a missing CR LF after data, an
    // endless size line and a size over 64 bits are all malformed.
    const Case cases[] = {
        {"two chunks", "3\r\nabc\r\nA;ext=1\r\n0123456789\r\n0\r\n\r\nGET", State::Complete, 34, 13},
        {"no chunk but the last", "0\r\n\r\n", State::Complete, 5, 0},
        {"a chunk still coming counts by its size", "10\r\nabc", State::More, 0, 16},
        {"the last chunk without its blank line", "0\r\n", State::More, 0, 0},
        {"a trailer line", "0\r\nX: y\r\n\r\n", State::Malformed, 0, 0},
        {"data not ended by CRLF", "1\r\nab\r\n", State::Malformed, 0, 1},
        {"no size", "x\r\n", State::Malformed, 0, 0},
        {"a size line without end", std::string(2000, '1'), State::Malformed, 0, 0},
        {"a size beyond 64 bits", "10000000000000000\r\n", State::Malformed, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChunkedBodyScanner whole;
        EXPECT_EQ(whole.scan(c.bytes), c.state);
        // The data count is checked in every state, also when the body is malformed or incomplete.
        EXPECT_EQ(whole.dataBytes(), c.data);
        if (c.state == State::Complete)
            EXPECT_EQ(whole.length(), c.length);
        // Byte by byte, the same.
        ChunkedBodyScanner pieces;
        State state = State::More;
        // As for heads, each call gets the growing prefix, and feeding stops at the first state
        // other than More.
        for (size_t size = 1; size <= c.bytes.size() && state == State::More; ++size)
            state = pieces.scan(std::string_view(c.bytes).substr(0, size));
        EXPECT_EQ(state, c.state);
        if (c.state == State::Complete)
            EXPECT_EQ(pieces.length(), c.length);
    }
}

} // namespace requesthead_test
