// Where a request head ends, found at once or as its bytes come in piece by piece, and the header
// lines a server ignores taken out of it.

#include "loopbackhttp/requesthead.h"

#include <gtest/gtest.h>

#include <string>

namespace requesthead_test {

TEST(RequestHead, EndsAtTheFirstBlankLineAfterTheRequestLine)
{
    struct Case
    {
        const char *name;
        std::string bytes;
        size_t length; // 0: not complete
    };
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
        EXPECT_EQ(requestHeadLength(c.bytes), c.length);
        // Byte by byte, as a slow client sends it, the end is found at the same place.
        RequestHeadScanner scanner;
        size_t found = 0;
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
        EXPECT_EQ(withoutHeaderLines(c.head, {"Range"}), c.kept);
    }
}

} // namespace requesthead_test
