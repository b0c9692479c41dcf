// Standard input of the stdio bridge comes from an AI client: whatever bytes arrive, validation
// gives one of its three kinds (a valid message always has a method, and an id key exactly when it
// has an id), and the loop, whose forward function answers at once (a response for requests, a
// pretty-printed one for "pretty", a notification first for "progress"), writes one JSON value per
// line, never a CR, and never more lines than it read plus the notifications it was sent.

#include "seerix/stdio-bridge/stdioloop.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

using nlohmann::json;
using namespace mcp_stdio_http;

void check(bool ok)
{
    if (!ok)
        abort();
}

UpstreamResponse answerAtOnce(const std::string &line, const ForwardOptions &options)
{
    const json message = json::parse(line);
    const std::string method = message["method"];
    if (method == "progress")
        options.onMessage(R"({"jsonrpc":"2.0","method":"notifications/progress","params":{}})");
    if (!message.contains("id"))
        return UpstreamResponse::failure("no reply", "transport_error");
    json response = {{"jsonrpc", "2.0"}, {"id", message["id"]}, {"result", json::object()}};
    if (method == "pretty")
        return UpstreamResponse::success({response.dump(2)});
    options.onMessage(response.dump());
    return UpstreamResponse::success({});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);

    // Validation alone, of the whole input and of each line (cheap beside the loop's nine threads).
    std::istringstream each(input);
    for (std::string line = input; ; ) {
        const MessageInfo info = parseMessageInfo(line);
        check(info.kind >= MessageInfo::kValid && info.kind <= MessageInfo::kInvalidRequest);
        check(info.hasId == !info.idKey.empty());
        check(info.kind == MessageInfo::kValid || !info.hasId);
        if (info.hasId)
            check(json::parse(info.idKey, nullptr, false).is_primitive());
        if (!std::getline(each, line))
            break;
    }

    BridgeOptions options;
    options.forward = answerAtOnce;
    options.cancelInFlightOnEof = !input.empty() && (input[0] & 1);
    std::istringstream in(input);
    std::ostringstream out;
    const int status = runStdioLoop(in, out, options);
    check(status == 0 || status == 1);

    std::size_t inputLines = 0;
    for (const char c : input)
        inputLines += c == '\n';
    ++inputLines;
    const std::string output = out.str();
    check(output.find('\r') == std::string::npos);
    check(output.empty() || output.back() == '\n');
    std::istringstream lines(output);
    std::size_t outputLines = 0;
    for (std::string line; std::getline(lines, line);) {
        ++outputLines;
        const json value = json::parse(line, nullptr, false);
        check(value.is_object() && value.value("jsonrpc", "") == "2.0");
    }
    // A "progress" request may add one notification to its answer.
    check(outputLines <= 2 * inputLines);
    return 0;
}
