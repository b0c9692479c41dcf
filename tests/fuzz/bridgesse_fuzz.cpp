// Event streams come from the upstream endpoint: whatever bytes arrive, in whatever chunks, the
// reader delivers the same events with the same data as when it gets the stream in one piece, and
// the same as a byte-by-byte reading of the event-stream rules written out here.
//
// Input: the first byte seeds where the chunks end; the rest is the stream.

#include "seerix/stdio-bridge/sseparser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using mcp_stdio_http::SseParser;

void check(bool ok)
{
    if (!ok)
        abort();
}

// The rules byte by byte: lines end with LF, CR or CR LF; "event" sets the type, "data" adds a line.
std::vector<std::string> referenceEvents(const std::string &stream)
{
    std::vector<std::string> events;
    std::string line;
    std::string data;
    std::string type;
    bool hasData = false;
    bool afterCr = false;
    const auto dispatch = [&] {
        if (!data.empty() && data.back() == '\n')
            data.pop_back();
        if (hasData && !data.empty() && (type.empty() || type == "message"))
            events.push_back(data);
        data.clear();
        type.clear();
        hasData = false;
    };
    const auto processLine = [&] {
        if (line.empty()) {
            dispatch();
        } else if (line[0] != ':') {
            const std::size_t colon = line.find(':');
            const std::string name = line.substr(0, colon);
            std::string value = colon == std::string::npos ? std::string() : line.substr(colon + 1);
            if (!value.empty() && value[0] == ' ')
                value.erase(0, 1);
            if (name == "event")
                type = value;
            else if (name == "data") {
                data += value + "\n";
                hasData = true;
            }
        }
        line.clear();
    };
    for (const char c : stream) {
        if (afterCr && c == '\n') {
            afterCr = false;
            continue;
        }
        afterCr = c == '\r';
        if (c == '\n' || c == '\r')
            processLine();
        else
            line.push_back(c);
    }
    if (!line.empty())
        processLine();
    dispatch();
    return events;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    unsigned seed = data[0];
    const std::string stream(reinterpret_cast<const char *>(data) + 1, size - 1);

    std::vector<std::string> whole;
    SseParser wholeParser([&](const std::string &event) {
        whole.push_back(event);
        return true;
    });
    check(wholeParser.feed(stream.data(), stream.size()));
    check(wholeParser.finish());

    std::vector<std::string> chunked;
    SseParser chunkedParser([&](const std::string &event) {
        chunked.push_back(event);
        return true;
    });
    std::size_t offset = 0;
    while (offset < stream.size()) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t length = std::min<std::size_t>(stream.size() - offset, (seed >> 16) % 9);
        check(chunkedParser.feed(stream.data() + offset, length));
        offset += length;
    }
    check(chunkedParser.finish());

    check(whole == chunked);
    check(whole == referenceEvents(stream));
    return 0;
}
