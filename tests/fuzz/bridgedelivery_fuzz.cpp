// Reply bodies come from the upstream endpoint: whatever a plain body or an event stream holds,
// delivered in whatever chunks, the reply side of an exchange hands on only JSON-RPC objects,
// at most one response and only one for the request's id; it succeeds only with that response when
// a request has an id, and every failure has one of its categories. No socket is involved.
//
// Input: the first byte chooses an event stream or a plain body, a request or a notification,
// rawBody and whether onMessage takes the messages; the second seeds the chunk ends; the rest is
// the body.

#include "seerix/stdio-bridge/upstreamclient.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using namespace mcp_stdio_http;

void check(bool ok)
{
    if (!ok)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t flags = data[0];
    unsigned seed = data[1];
    const std::string body(reinterpret_cast<const char *>(data) + 2, size - 2);
    const bool eventStream = flags & 1;
    const bool hasId = flags & 2;
    const bool streaming = flags & 4;

    const json request = hasId ? json::parse(R"({"jsonrpc":"2.0","id":7,"method":"m"})")
                               : json::parse(R"({"jsonrpc":"2.0","method":"m"})");
    std::vector<std::string> delivered;
    ForwardOptions options;
    options.rawBody = (flags & 24) == 24;
    if (streaming) {
        options.onMessage = [&](const std::string &message) {
            delivered.push_back(message);
            return true;
        };
    }
    UpstreamReply reply(request, options);
    check(reply.acceptHeaders(200, {{"Content-Type", eventStream ? "text/event-stream" : "application/json"}}));
    bool completed = true;
    std::size_t offset = 0;
    while (completed && offset < body.size()) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t length = std::min<std::size_t>(body.size() - offset, 1 + (seed >> 16) % 64);
        completed = reply.acceptBody(body.data() + offset, length);
        offset += length;
    }
    UpstreamResponse response = reply.outcome(completed);
    if (!streaming)
        delivered.insert(delivered.end(), response.messages.begin(), response.messages.end());

    static const std::set<std::string> categories = {"transport_error", "invalid_response", "sse_parse_error",
                                                     "response_incomplete"};
    if (options.rawBody) {
        check(response.ok && response.body == body && response.httpStatus == 200 && delivered.empty());
        return 0;
    }
    check(response.ok || categories.count(response.category) == 1);
    int responses = 0;
    for (const std::string &message : delivered) {
        const json value = json::parse(message, nullptr, false);
        check(value.is_object() && value.contains("jsonrpc") && value["jsonrpc"] == "2.0");
        if (hasId && value.contains("id") && (value.contains("result") || value.contains("error"))) {
            check(value["id"] == 7);
            ++responses;
        }
    }
    check(responses <= 1);
    if (response.ok && hasId)
        check(responses == 1);
    return 0;
}
