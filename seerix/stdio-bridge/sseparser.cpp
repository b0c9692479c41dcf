/*
 * Splits raw event-stream bytes into lines across chunk boundaries and turns the lines into
 * events. feed finds each line end, hands the bytes before it to appendToLine and then calls
 * endLine. appendToLine either buffers the line or, once it sees the "data:" prefix, streams the
 * value straight into the data buffer. endLine either closes such a data line or lets
 * parseSseEvent read the buffered line, and an empty line reaches dispatch, which hands the joined
 * data to the callback and resets the event. State carries over between feed calls, so finish must
 * follow the last chunk.
 */
#include "seerix/stdio-bridge/sseparser.h"

#include <cstring>
#include <string_view>
#include <utility>

namespace mcp_stdio_http {

namespace {

// Only this prefix is recognised while a line is still arriving; a bare "data" line with no colon
// goes through parseSseEvent instead.
constexpr std::string_view kDataPrefix = "data:";

} // namespace

SseParser::SseParser(Callback callback) : m_callback(std::move(callback)) {}

bool SseParser::feed(const char *bytes, std::size_t size)
{
    const char *p = bytes;
    const char *const end = bytes + size;
    while (p < end) {
        // A CR ended the previous line, so an LF right after it belongs to that line; taken as a
        // line end of its own, it would be an empty line and dispatch the event early.
        if (m_afterCr) {
            // The LF of a CR LF pair, possibly at the start of the next chunk.
            m_afterCr = false;
            if (*p == '\n') {
                ++p;
                continue;
            }
        }
        // The next line end: a LF, or a CR before it. Each byte is looked at at most twice.
        const auto *lf = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char *searchEnd = lf ? lf : end;
        const auto *cr = static_cast<const char *>(std::memchr(p, '\r', static_cast<std::size_t>(searchEnd - p)));
        const char *lineEnd = cr ? cr : lf;
        const char *segmentEnd = lineEnd ? lineEnd : end;
        // Empty segments are skipped because appendToLine reads the first byte when the optional
        // space after "data:" is still pending.
        if (segmentEnd > p) {
            appendToLine(p, static_cast<std::size_t>(segmentEnd - p));
            if (!withinLimit())
                return false;
        }
        // No line end in this chunk: the partial line stays buffered for the next feed.
        if (!lineEnd)
            break;
        m_afterCr = *lineEnd == '\r';
        if (!endLine())
            return false;
        p = lineEnd + 1;
    }
    return true;
}

bool SseParser::finish()
{
    // A last line is pending when a data value is being streamed or the line buffer holds bytes.
    if (m_lineState != LineState::Collecting || !m_line.empty()) {
        if (!endLine())
            return false;
    }
    // With no event in progress dispatch calls nothing and returns true.
    return dispatch();
}

void SseParser::appendToLine(const char *bytes, std::size_t size)
{
    switch (m_lineState) {
    case LineState::DataValueSpacePending:
        m_lineState = LineState::DataValue;
        // "data:" ended the previous chunk, so only now can the one optional space be dropped.
        if (*bytes == ' ') {
            ++bytes;
            --size;
            ++m_prefixBytes;
        }
        m_data.append(bytes, size);
        return;
    case LineState::DataValue:
        m_data.append(bytes, size);
        return;
    case LineState::Collecting:
        break;
    }
    const std::size_t before = m_line.size();
    m_line.append(bytes, size);
    // The prefix is tested once, when the buffer first reaches five bytes: "da" followed by "ta:
    // x" gives before 2 and size 7, and the test matches. A line that is already longer and has
    // not matched is never tested again.
    if (before < kDataPrefix.size() && m_line.size() >= kDataPrefix.size()
        && std::string_view(m_line).substr(0, kDataPrefix.size()) == kDataPrefix) {
        m_prefixBytes = kDataPrefix.size();
        // The line is exactly "data:" so far, and whether a space follows is not yet known.
        if (m_line.size() == kDataPrefix.size()) {
            m_lineState = LineState::DataValueSpacePending;
        } else {
            std::size_t valueStart = kDataPrefix.size();
            if (m_line[valueStart] == ' ') {
                ++valueStart;
                ++m_prefixBytes;
            }
            // Everything after the prefix moves to the data buffer and the line buffer is cleared,
            // so from here on the line is counted only through m_prefixBytes.
            m_data.append(m_line, valueStart, std::string::npos);
            m_lineState = LineState::DataValue;
        }
        m_line.clear();
    }
}

bool SseParser::withinLimit() const
{
    return m_line.size() + m_data.size() + m_prefixBytes <= kMaxEventBytes;
}

bool SseParser::endLine()
{
    if (m_lineState != LineState::Collecting) {
        m_data.push_back('\n');
        m_hasData = true;
        m_lineState = LineState::Collecting;
        m_prefixBytes = 0;
        // The '\n' just added can itself pass the limit.
        return m_data.size() <= kMaxEventBytes;
    }
    return parseSseEvent();
}

bool SseParser::parseSseEvent()
{
    // An empty line marks the event boundary.
    if (m_line.empty())
        return dispatch();
    if (m_line.front() == ':') {
        m_line.clear();
        return true;
    }
    const std::string_view line(m_line);
    // Without a colon the whole line is the name and the value is empty, so a bare "data" adds an
    // empty data line.
    const std::size_t colon = line.find(':');
    const std::string_view name = line.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
    if (name == "event") {
        m_eventType.assign(value);
    } else if (name == "data") {
        m_data.append(value);
        m_data.push_back('\n');
        m_hasData = true;
    }
    m_line.clear();
    return m_data.size() <= kMaxEventBytes;
}

bool SseParser::dispatch()
{
    // Only the last '\n' is dropped, so lines are joined, not ended: "data: a", "data: b" gives
    // "a\nb\n" and then "a\nb".
    if (!m_data.empty() && m_data.back() == '\n')
        m_data.pop_back();
    bool result = true;
    // Events of any other type are dropped, but the state below is reset all the same.
    if (m_hasData && !m_data.empty() && (m_eventType.empty() || m_eventType == "message"))
        result = m_callback(m_data);
    m_data.clear();
    m_eventType.clear();
    m_hasData = false;
    return result;
}

} // namespace mcp_stdio_http
