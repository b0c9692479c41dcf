#pragma once

// The reader of an event stream (text/event-stream): the raw bytes of a reply, in whatever chunks
// they arrive, become the data texts of its "message" events, each handed to the callback as soon
// as its event is complete. One parser serves one reply; not shared between threads.
//
// Lines end with LF, CR or CR LF (also when the CR ends one chunk and the LF starts the next). An
// empty line ends an event; "event" sets its type, "data" adds a line to its data (several data
// lines are joined with '\n'); comments (':') and every other field are ignored. An event is
// delivered only when it has data that is not empty and its type is empty or "message". Bytes are
// not checked for UTF-8. The only refusals are the size limit and a callback that says stop.

#include <cstddef>
#include <functional>
#include <string>

namespace mcp_stdio_http {

class SseParser
{
public:
    // The data of one event plus the line being read may hold at most this many bytes.
    static constexpr std::size_t kMaxEventBytes = 16 * 1024 * 1024;

    using Callback = std::function<bool(const std::string &data)>;

    // `callback` receives the data of each complete "message" event; false stops the stream.
    explicit SseParser(Callback callback);

    // Consumes a chunk. False: the stream is refused (limit passed or the callback said stop) and
    // the caller aborts the transfer.
    bool feed(const char *bytes, std::size_t size);
    // Called once after the last chunk: processes a last line that had no line end, then
    // dispatches the event in progress. False when either step fails.
    bool finish();

private:
    // Where the bytes of the current line go. A "data" line's value is read straight into the data
    // buffer once its "data:" prefix is known, so a large event is copied once, not twice.
    enum class LineState { Collecting, DataValueSpacePending, DataValue };

    void appendToLine(const char *bytes, std::size_t size);
    bool withinLimit() const;
    bool endLine();
    // Processes the line in the line buffer.
    bool parseSseEvent();
    bool dispatch();

    Callback m_callback;
    std::string m_line;
    std::string m_data;
    std::string m_eventType;
    bool m_hasData = false;
    bool m_afterCr = false;
    LineState m_lineState = LineState::Collecting;
    // Bytes of the current line that sit in neither buffer ("data:" and the one space after it),
    // counted against the limit as if they were in the line buffer.
    std::size_t m_prefixBytes = 0;
};

} // namespace mcp_stdio_http
