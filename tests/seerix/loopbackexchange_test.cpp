// The bounded exchange with a program on 127.0.0.1 against raw listeners that answer exactly the
// bytes a case gives: heads and bodies at their bounds and one byte past them, the body's framing
// counted, and a flood of header lines, measured by what the client itself took.

#include "seerix/stdio-bridge/loopbackexchange.h"

#include "support/stalelistener.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace bridge_test {
namespace file_loopbackexchange {

using mcp_stdio_http::exchangeWithLoopback;
using mcp_stdio_http::LoopbackAnswer;
using mcp_stdio_http::LoopbackAnswerBounds;
using mcp_stdio_http::LoopbackTimeouts;
using zttest::StaleListener;

constexpr int kCanceled = int(httplib::Error::Canceled);

LoopbackTimeouts generousTimeouts()
{
    // Time-outs that no case reaches: the bounds decide.
    LoopbackTimeouts timeouts;
    timeouts.connection = std::chrono::seconds(10);
    timeouts.write = std::chrono::seconds(60);
    timeouts.deadline = std::chrono::seconds(60);
    return timeouts;
}

LoopbackAnswer exchange(int port, const LoopbackAnswerBounds &bounds = LoopbackAnswerBounds())
{
    httplib::Request request;
    request.method = "POST";
    request.path = "/api/v1/account/seerix/renew";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = R"({"force":true})";
    return exchangeWithLoopback(port, std::move(request), generousTimeouts(), bounds);
}

// A head of exactly `size` bytes: the status line, `lines`, a padding line, the blank line.
std::string headOf(std::size_t size, const std::string &lines)
{
    const std::string start = "HTTP/1.1 200 OK\r\n" + lines;
    const std::string pad = "X-Pad: \r\n";
    const std::size_t fixed = start.size() + pad.size() + 2;
    return start + "X-Pad: " + std::string(size > fixed ? size - fixed : 0, 'p') + "\r\n\r\n";
}

std::string sizedBody(std::size_t size)
{
    return "Content-Length: " + std::to_string(size) + "\r\n";
}

TEST(LoopbackExchange, AnswersAtTheirBoundsAreReadAndOneBytePastThemIsRefused)
{
    const LoopbackAnswerBounds bounds{256, 1024};
    const std::string chunked = "Transfer-Encoding: chunked\r\n";
    std::string tinyChunks;
    for (int i = 0; i < 400; ++i)
        tinyChunks += "1\r\nc\r\n";
    struct Case
    {
        const char *name;
        std::string answer;
        bool ok;
        std::size_t bodyBytes;
    };
    const Case cases[] = {
        {"a head at its bound", headOf(256, sizedBody(2)) + "{}", true, 2},
        {"a head past its bound", headOf(257, sizedBody(2)) + "{}", false, 0},
        {"an interim answer's head counts", "HTTP/1.1 100 Continue\r\n\r\n" + headOf(256 - 25, sizedBody(2)) + "{}",
         true, 2},
        {"an interim answer's head past the bound", "HTTP/1.1 100 Continue\r\n\r\n" + headOf(257 - 25, sizedBody(2)) + "{}",
         false, 0},
        {"a body at its bound", headOf(100, sizedBody(1024)) + std::string(1024, 'b'), true, 1024},
        {"a body past its bound", headOf(100, sizedBody(1025)) + std::string(1025, 'b'), false, 0},
        {"a body without a length at its bound", headOf(100, "") + std::string(1024, 'b'), true, 1024},
        {"a body without a length past its bound", headOf(100, "") + std::string(1025, 'b'), false, 0},
        {"chunks within the body's bound", headOf(100, chunked) + "400\r\n" + std::string(1024, 'c') + "\r\n0\r\n\r\n",
         true, 1024},
        // 400 bytes of content in 2,400 bytes: the framing alone is past what the answer may take.
        {"chunks whose framing is past the bound", headOf(100, chunked) + tinyChunks + "0\r\n\r\n", false, 0},
        {"a chunk-size line without end", headOf(100, chunked) + std::string(4096, '0'), false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StaleListener listener(c.answer);
        const LoopbackAnswer answer = exchange(listener.port(), bounds);
        EXPECT_EQ(answer.transportOk, c.ok);
        EXPECT_EQ(answer.transportError, c.ok ? 0 : kCanceled);
        EXPECT_EQ(answer.status, c.ok ? 200 : 0);
        EXPECT_EQ(answer.body.size(), c.bodyBytes);
        EXPECT_LE(answer.bytesRead, bounds.headBytes + bounds.bodyBytes);
        if (c.ok)
            EXPECT_EQ(answer.bytesRead, c.answer.size());
    }
}

// A status line of `size` bytes with the code `code`.
std::string statusLineOf(std::size_t size, const std::string &code = "200")
{
    const std::string start = "HTTP/1.1 " + code + " ";
    return start + std::string(size - start.size() - 2, 'r') + "\r\n";
}

// cpp-httplib matches a status line against a regular expression whose matching recurses once per
// byte: a reason phrase of a few tens of KiB, well within the head's bound, would run the client's
// stack out. Every status line, the one after an interim answer too, has a bound of its own.
TEST(LoopbackExchange, AStatusLineIsBoundedOnItsOwn)
{
    const std::size_t bound = mcp_stdio_http::kMaxReplyStatusLineBytes;
    const std::string rest = "Content-Length: 2\r\n\r\n{}";
    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
    struct Case
    {
        const char *name;
        std::string answer;
        bool ok;
    };
    const Case cases[] = {
        {"at its bound", statusLineOf(bound) + rest, true},
        {"past its bound", statusLineOf(bound + 1) + rest, false},
        {"a reason phrase of 60,000 bytes", statusLineOf(60000) + rest, false},
        {"after an interim answer, at its bound", interim + statusLineOf(bound) + rest, true},
        {"after an interim answer, 60,000 bytes", interim + statusLineOf(60000) + rest, false},
        {"an interim answer's own, 60,000 bytes", statusLineOf(60000, "100") + "\r\n" + statusLineOf(20) + rest, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StaleListener listener(c.answer);
        const LoopbackAnswer answer = exchange(listener.port());
        EXPECT_EQ(answer.transportOk, c.ok);
        EXPECT_EQ(answer.transportError, c.ok ? 0 : kCanceled);
        EXPECT_EQ(answer.body, c.ok ? "{}" : "");
    }
}

TEST(LoopbackExchange, EndlessHeaderLinesAreReadNoFurtherThanTheHeadsBound)
{
    StaleListener listener(StaleListener::Answer::HeaderFlood, false);
    const LoopbackAnswer answer = exchange(listener.port());
    EXPECT_FALSE(answer.transportOk);
    EXPECT_EQ(answer.transportError, kCanceled);
    EXPECT_EQ(answer.bytesRead, mcp_stdio_http::kMaxReplyHeadBytes);
    EXPECT_TRUE(listener.waitForAbandoned(1));
}

} // namespace file_loopbackexchange
} // namespace bridge_test
