// Any bytes as the start of a connection's input: the end of the request head must be found where a
// line-by-line reading as cpp-httplib's puts it (a request line, then lines up to one that is exactly
// "\r\n"), and at the same place when the bytes come in pieces (the split points are taken from the
// input's first bytes). The head without its "Range" lines keeps every other line byte for byte, in
// order, and holds no "Range" line. Nothing may crash.

#include "loopbackhttp/requesthead.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

std::vector<std::string_view> lines(std::string_view bytes)
{
    std::vector<std::string_view> result;
    while (!bytes.empty()) {
        const size_t end = bytes.find('\n');
        const size_t length = end == std::string_view::npos ? bytes.size() : end + 1;
        result.push_back(bytes.substr(0, length));
        bytes.remove_prefix(length);
    }
    return result;
}

// The reading the scanner must agree with, one whole line at a time.
size_t headLengthByLines(std::string_view bytes)
{
    size_t offset = 0;
    bool first = true;
    for (std::string_view line : lines(bytes)) {
        if (line.back() != '\n')
            return 0;
        offset += line.size();
        if (!first && line == "\r\n")
            return offset;
        first = false;
    }
    return 0;
}

bool isRangeLine(std::string_view line)
{
    const size_t colon = line.find(':');
    if (colon != 5)
        return false;
    const std::string_view name = line.substr(0, 5);
    const char *range = "range";
    for (size_t i = 0; i < 5; ++i) {
        const char c = name[i] >= 'A' && name[i] <= 'Z' ? char(name[i] - 'A' + 'a') : name[i];
        if (c != range[i])
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // The first two bytes choose the sizes of the pieces; the rest is the connection's input.
    const size_t step1 = size_t(data[0]) + 1;
    const size_t step2 = size_t(data[1]) + 1;
    const std::string_view bytes(reinterpret_cast<const char *>(data) + 2, size - 2);

    const size_t length = requestHeadLength(bytes);
    check(length == headLengthByLines(bytes));
    check(length <= bytes.size());

    RequestHeadScanner scanner;
    size_t found = 0;
    size_t received = 0;
    for (bool odd = true; found == 0 && received < bytes.size(); odd = !odd) {
        received = std::min(bytes.size(), received + (odd ? step1 : step2));
        found = scanner.scan(bytes.substr(0, received));
    }
    check(found == length);

    if (length > 0) {
        const std::string_view head = bytes.substr(0, length);
        const std::string kept = withoutHeaderLines(head, {"Range"});
        std::vector<std::string_view> expected;
        bool first = true;
        for (std::string_view line : lines(head)) {
            if (first || !isRangeLine(line))
                expected.push_back(line);
            first = false;
        }
        std::string joined;
        for (std::string_view line : expected)
            joined.append(line);
        check(kept == joined);
    }
    return 0;
}
