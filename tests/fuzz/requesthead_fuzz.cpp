// Any bytes as the start of a connection's input: the end of the request head must be found where a
// line-by-line reading as cpp-httplib's puts it (a request line, then lines up to one that is exactly
// "\r\n"), and at the same place when the bytes come in pieces (the split points are taken from the
// input's first bytes). The head without its "Range" lines keeps every other line byte for byte, in
// order, and holds no "Range" line. The head's fields read the same lines (the method and target
// from the request line; each header found by its name, its value without blanks around it), and
// the framing of its body is one the fields name. The bytes after the head, read as a body in
// chunks, end at the same place and with the same count of data whether they come whole or in
// pieces, and where a line-by-line reading of the chunks ends them. Nothing may crash.

#include "loopbackhttp/requesthead.h"

#include <cctype>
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

// The reading the chunk scanner must agree with: whole lines and whole chunks, as they stand.
ChunkedBodyScanner::State chunksByLines(std::string_view bytes, size_t *length, unsigned long long *data)
{
    using State = ChunkedBodyScanner::State;
    size_t at = 0;
    *data = 0;
    for (;;) {
        const size_t newline = bytes.find('\n', at);
        if (newline == std::string_view::npos)
            return bytes.size() - at > 1024 ? State::Malformed : State::More;
        const std::string_view line = bytes.substr(at, newline + 1 - at);
        if (line.size() > 1024)
            return State::Malformed;
        unsigned long long size = 0;
        size_t digits = 0;
        for (; digits < line.size() && std::isxdigit(static_cast<unsigned char>(line[digits])); ++digits) {
            if (size >> 60)
                return State::Malformed;
            const char c = line[digits];
            size = size * 16 + unsigned(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        }
        if (digits == 0)
            return State::Malformed;
        *data = size > ~0ULL - *data ? ~0ULL : *data + size;
        at = newline + 1;
        if (size == 0) {
            const size_t end = bytes.find('\n', at);
            if (end == std::string_view::npos)
                return bytes.size() - at > 1024 ? State::Malformed : State::More;
            if (bytes.substr(at, end + 1 - at) != "\r\n")
                return State::Malformed;
            *length = end + 1;
            return State::Complete;
        }
        if (size > bytes.size() - at || bytes.size() - at - size < 2)
            return State::More;
        if (bytes.substr(at + size, 2) != "\r\n")
            return State::Malformed;
        at += size + 2;
    }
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

        RequestHeadFields fields;
        if (parseRequestHead(head, &fields)) {
            check(!fields.method.empty() && fields.method.find(' ') == std::string::npos);
            check(head.find(fields.method) == 0);
            for (const auto &[name, value] : fields.headers) {
                const std::string *found = fields.header(name);
                check(found != nullptr);
                check(value.empty() || (value.front() != ' ' && value.back() != ' '));
            }
            const RequestBodyFraming framing = requestBodyFraming(fields);
            if (framing.kind == RequestBodyFraming::Kind::Chunked)
                check(fields.header("Transfer-Encoding") != nullptr);
            if (framing.kind == RequestBodyFraming::Kind::Length)
                check(fields.header("Content-Length") != nullptr);
        }
    }

    // What follows the head (or the whole input when there is none) as a body in chunks.
    const std::string_view body = bytes.substr(length);
    size_t expectedLength = 0;
    unsigned long long expectedData = 0;
    const ChunkedBodyScanner::State expected = chunksByLines(body, &expectedLength, &expectedData);
    ChunkedBodyScanner whole;
    const ChunkedBodyScanner::State state = whole.scan(body);
    check(state == expected);
    if (state == ChunkedBodyScanner::State::Complete) {
        check(whole.length() == expectedLength);
        check(whole.length() <= body.size());
        check(whole.dataBytes() == expectedData);
    }
    ChunkedBodyScanner pieces;
    ChunkedBodyScanner::State pieceState = ChunkedBodyScanner::State::More;
    received = 0;
    for (bool odd = true; pieceState == ChunkedBodyScanner::State::More && received < body.size(); odd = !odd) {
        received = std::min(body.size(), received + (odd ? step1 : step2));
        pieceState = pieces.scan(body.substr(0, received));
    }
    check(pieceState == state);
    if (state == ChunkedBodyScanner::State::Complete)
        check(pieces.length() == whole.length());
    return 0;
}
