/*
 * Finds where a request head and a chunked body end, removes chosen header lines, and reads the
 * method, target, headers and body framing from a complete head. RequestHeadScanner and
 * ChunkedBodyScanner remember how far they have looked, so the caller can feed each one the whole
 * growing buffer after every read and each byte is examined about once. A scanner is reset, or
 * made new, for each head or body. parseRequestHead takes a head the scanner reported complete,
 * requestBodyFraming works on its result, and the chunk scanner is then fed the bytes that follow
 * the head.
 */
#include "loopbackhttp/requesthead.h"

#include <algorithm>

namespace {

// Only A to Z are folded, so every other byte must match exactly; the sizes are compared first
// because three-iterator std::equal reads as many bytes of b as a has.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

} // namespace

size_t RequestHeadScanner::scan(std::string_view bytes)
{
    // A line that is exactly "\r\n" begins just after a "\n" (the one ending the line before it,
    // which may be the request line). The search starts at the last "\n" that could begin such a
    // match, so no byte is looked at more than a few times.
    const size_t blank = bytes.find("\n\r\n", m_scanned >= 2 ? m_scanned - 2 : 0);
    // Nothing found: the length is recorded so the next call resumes two bytes back. Example: "GET
    // / HTTP/1.1\r\n\r" (17 bytes) records 17; with "\n" appended, the search starts at 15, finds
    // "\n\r\n" there and returns 18.
    if (blank == std::string_view::npos) {
        m_scanned = bytes.size();
        return 0;
    }
    return blank + 3;
}

size_t requestHeadLength(std::string_view bytes)
{
    return RequestHeadScanner().scan(bytes);
}

// Each line is cut after its "\n" and appended with it, so the kept lines rebuild the head byte
// for byte. The name is compared untrimmed, so "Host :" does not match "Host". The blank line has
// no ":" and always stays.
std::string withoutHeaderLines(std::string_view head, const std::vector<std::string> &names)
{
    std::string kept;
    kept.reserve(head.size());
    size_t position = 0;
    bool requestLine = true;
    while (position < head.size()) {
        const size_t newline = head.find('\n', position);
        const size_t next = newline == std::string_view::npos ? head.size() : newline + 1;
        const std::string_view line = head.substr(position, next - position);
        bool drop = false;
        if (!requestLine) {
            const size_t colon = line.find(':');
            if (colon != std::string_view::npos) {
                const std::string_view name = line.substr(0, colon);
                drop = std::any_of(names.begin(), names.end(),
                                   [name](const std::string &ignored) { return equalsIgnoringAsciiCase(name, ignored); });
            }
        }
        if (!drop)
            kept.append(line);
        requestLine = false;
        position = next;
    }
    return kept;
}

namespace {

bool isBlankOrTab(char c)
{
    return c == ' ' || c == '\t';
}

// Only blanks and tabs go at the front, but "\r" and "\n" also go at the back, because the lines
// cut at "\n" still end in "\r".
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (isBlankOrTab(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && (isBlankOrTab(text.back()) || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// Chunk-size lines longer than this are no chunk-size lines.
constexpr size_t kMaxChunkLine = 1024;

} // namespace

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

const std::string *RequestHeadFields::header(std::string_view name) const
{
    for (const auto &[headerName, value] : headers) {
        if (equalsIgnoringAsciiCase(headerName, name))
            return &value;
    }
    return nullptr;
}

// Clears *fields first, so on false they hold nothing. Example: "GET /a HTTP/1.1\r" gives method
// "GET" and target "/a". Without a second blank, the rest of the line, trimmed, is the target. A
// line that begins with a blank has no method and fails.
bool parseRequestHead(std::string_view head, RequestHeadFields *fields)
{
    *fields = RequestHeadFields();
    size_t newline = head.find('\n');
    const std::string_view requestLine = head.substr(0, newline);
    const size_t methodEnd = requestLine.find(' ');
    if (methodEnd == 0 || methodEnd == std::string_view::npos)
        return false;
    const size_t targetEnd = requestLine.find(' ', methodEnd + 1);
    fields->method = std::string(requestLine.substr(0, methodEnd));
    fields->target = std::string(trimmed(requestLine.substr(methodEnd + 1, targetEnd == std::string_view::npos
                                                                               ? std::string_view::npos
                                                                               : targetEnd - methodEnd - 1)));
    // Stops once the last "\n" found is the head's final byte, the one of the blank line; the
    // blank line itself has no ":" and is skipped below.
    while (newline != std::string_view::npos && newline + 1 < head.size()) {
        const size_t begin = newline + 1;
        newline = head.find('\n', begin);
        const std::string_view line =
            head.substr(begin, newline == std::string_view::npos ? std::string_view::npos : newline - begin);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        fields->headers.emplace_back(std::string(line.substr(0, colon)), std::string(trimmed(line.substr(colon + 1))));
    }
    return true;
}

RequestBodyFraming requestBodyFraming(const RequestHeadFields &fields)
{
    RequestBodyFraming framing;
    const std::string *coding = fields.header("Transfer-Encoding");
    // The value must be "chunked" as a whole, after trimming; a list of codings falls through to
    // Content-Length.
    if (coding && equalsIgnoringAsciiCase(*coding, "chunked")) {
        framing.kind = RequestBodyFraming::Kind::Chunked;
        return framing;
    }
    const std::string *length = fields.header("Content-Length");
    if (!length)
        return framing;
    framing.kind = RequestBodyFraming::Kind::Length;
    // Reading stops at the first non-digit, so "12abc" gives 12, and an empty or signed value
    // gives 0 with kind Length.
    for (const char c : *length) {
        if (c < '0' || c > '9')
            break;
        const unsigned digit = unsigned(c - '0');
        // As strtoull: a number beyond the type's range reads as its largest value.
        if (framing.length > (~0ULL - digit) / 10) {
            framing.length = ~0ULL;
            break;
        }
        framing.length = framing.length * 10 + digit;
    }
    return framing;
}

// Each pass either finishes one part (a size line, a chunk's data, its "\r\n" or the last line)
// and moves m_position past it, or returns More to wait for bytes; after Complete or Malformed,
// calls return at once. Example: "5\r\nhello\r\n0\r\n\r\n" ends Complete with length 15 and
// dataBytes 5.
ChunkedBodyScanner::State ChunkedBodyScanner::scan(std::string_view bytes)
{
    while (m_state == State::More) {
        const std::string_view rest = bytes.substr(std::min(m_position, bytes.size()));
        switch (m_step) {
        case Step::SizeLine:
        case Step::LastLine: {
            const size_t newline = rest.find('\n');
            if (newline == std::string_view::npos) {
                if (rest.size() > kMaxChunkLine)
                    m_state = State::Malformed;
                return m_state;
            }
            const std::string_view line = rest.substr(0, newline + 1);
            if (m_step == Step::LastLine) {
                m_position += line.size();
                m_state = line == "\r\n" ? State::Complete : State::Malformed;
                break;
            }
            if (line.size() > kMaxChunkLine || hexDigitValue(line[0]) < 0) {
                m_state = State::Malformed;
                break;
            }
            unsigned long long size = 0;
            // Digits stop at the first non-hex byte, which skips any extension. The check before
            // each digit lets in at most 16 significant digits, so size * 16 stays below 2^64.
            for (size_t i = 0; i < line.size() && hexDigitValue(line[i]) >= 0; ++i) {
                if (size >> 60) {
                    m_state = State::Malformed;
                    return m_state;
                }
                size = size * 16 + unsigned(hexDigitValue(line[i]));
            }
            m_position += line.size();
            m_chunk = size;
            m_data = size > ~0ULL - m_data ? ~0ULL : m_data + size;
            m_step = size == 0 ? Step::LastLine : Step::Data;
            break;
        }
        case Step::Data:
            // Only part of the chunk is here: it is counted off and skipped, so later calls start
            // after it and never look at these bytes again.
            if (rest.size() < m_chunk) {
                m_chunk -= rest.size();
                m_position += rest.size();
                return m_state;
            }
            m_position += size_t(m_chunk);
            m_chunk = 0;
            m_step = Step::DataEnd;
            break;
        case Step::DataEnd:
            if (rest.size() < 2)
                return m_state;
            if (rest.substr(0, 2) != "\r\n") {
                m_state = State::Malformed;
                break;
            }
            m_position += 2;
            m_step = Step::SizeLine;
            break;
        }
    }
    return m_state;
}
