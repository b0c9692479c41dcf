// The answer of whatever listens on a loopback port, as fuzz bytes: a local server reads the
// request and writes the input (after three bytes that choose small bounds) back as its whole
// answer, through the bounded exchange that zentrel-mcp's editor calls and zentrel-seerix's
// renewal make.
//
// Invariants: the client never takes more than the head's and the body's bounds together; a
// complete answer has a status, a body within its bound, a first line within the status line's
// bound and a head (up to its first line that is exactly "\r\n", the request head's reading of the
// loopback server) within the head's bound; a failure is a transport error with an empty answer.

#include "seerix/stdio-bridge/loopbackexchange.h"

#include "loopbackhttp/requesthead.h"

#include "answerserver.h"

#include <httplib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

zttest::AnswerServer &server()
{
    static zttest::AnswerServer *instance = new zttest::AnswerServer;
    return *instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    mcp_stdio_http::LoopbackAnswerBounds bounds;
    bounds.headBytes = 16 + data[0];
    bounds.bodyBytes = std::size_t(data[1]) * 4;
    bounds.statusLineBytes = 8 + data[2];
    const std::string answer(reinterpret_cast<const char *>(data) + 3, size - 3);
    zttest::AnswerServer &answers = server();
    answers.setAnswer(answer);

    httplib::Request request;
    request.method = "POST";
    request.path = "/api/v1/account/seerix/renew";
    request.headers = {{"X-Zentrel-Auth", "token"}, {"Content-Type", "application/json"}};
    request.body = R"({"force":true})";
    mcp_stdio_http::LoopbackTimeouts timeouts;
    timeouts.deadline = std::chrono::milliseconds(2000);
    const mcp_stdio_http::LoopbackAnswer result =
        mcp_stdio_http::exchangeWithLoopback(answers.port(), std::move(request), timeouts, bounds);

    check(result.bytesRead <= bounds.headBytes + bounds.bodyBytes);
    if (!result.transportOk) {
        check(result.transportError != 0 && result.status == 0 && result.body.empty());
        return 0;
    }
    check(result.status >= 0 && result.status <= 999); // any three digits
    check(result.body.size() <= bounds.bodyBytes);
    const std::size_t firstLine = answer.find('\n');
    check(firstLine != std::string::npos && firstLine + 1 <= bounds.statusLineBytes);
    const std::size_t head = requestHeadLength(answer);
    check(head > 0 && head <= bounds.headBytes);
    return 0;
}
