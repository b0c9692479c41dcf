#pragma once

// The bridge's side that faces the AI client: JSON-RPC over standard input and output, one message
// per line in each direction. The calling thread reads and validates the lines and answers the
// malformed ones itself; valid requests and notifications go to a forward function (forwarding.h)
// on eight request workers, and cancellations that travel upstream to a ninth worker of their own.
// Every message that comes back is written as one line as it arrives. The loop refuses a request
// whose id is already in flight or when 64 are waiting, matches "notifications/cancelled" to
// running requests, and shuts its workers down in order when input ends.
//
// Replies the loop makes itself are compact JSON with members in ascending order of their names;
// upstream messages are relayed unchanged, except that raw CR and LF bytes (in valid JSON only
// ever whitespace between tokens) are dropped, so that a pretty-printed message or an event of
// several data lines stays one line.
//
// Lock order: the loop mutex before the output mutex. The forward function, the cancel function
// and Cancellation::cancel are never called with the loop mutex held.
//
// A program over this loop must ignore SIGPIPE, so that a client that stops reading makes the
// writes fail (exit status 1 at the end of input) instead of ending the process.

#include "seerix/stdio-bridge/forwarding.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mcp_stdio_http {

// At most this many jobs wait in each of the two queues.
inline constexpr std::size_t kMaxQueuedJobs = 64;
inline constexpr int kRequestWorkerCount = 8;

struct LineReadResult
{
    enum class Status { Line, EndOfInput, EmptyLine };

    Status status = Status::EndOfInput;
    std::string line;
    std::string reason; // "empty stdin message line" for an empty line
};

// Reads up to the next '\n'; end of input when nothing could be read; otherwise one trailing '\r'
// is removed and an empty line reported when nothing remains.
LineReadResult readMessageLine(std::istream &input);

struct MessageInfo
{
    static constexpr std::int32_t kValid = 0;
    static constexpr std::int32_t kParseError = 1;
    static constexpr std::int32_t kInvalidRequest = 2;

    std::int32_t kind = kParseError;
    // The message has an "id" that is not null.
    bool hasId = false;
    // The compact JSON text of the id: 1 and "1" give different keys. Empty without an id.
    std::string idKey;
};

// Validates one line: JSON (else kParseError); an object with "jsonrpc" the string "2.0", a string
// "method", "params" (when present) an object, and "id" (when present) a string or a number (else
// kInvalidRequest).
MessageInfo parseMessageInfo(const std::string &line);

// {"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"}
std::string parseErrorResponse();
// The same with -32600 "Invalid Request"; its id is always null.
std::string invalidRequestResponse();
// -32603 with the message's own id (null without one), `message`, and "data" holding `category`
// and, when known, "httpStatus".
std::string jsonRpcError(const MessageInfo &info, const std::string &message, const std::string &category,
                         std::optional<std::int32_t> httpStatus = std::nullopt);

// Writes the text, one '\n', and flushes.
void writeMessageLine(std::ostream &output, const std::string &text);

// The one writer of the output: each line is written whole under the output mutex. After the first
// failed write nothing more is written.
class OutputWriter
{
public:
    explicit OutputWriter(std::ostream &output) : m_output(output) {}

    // False when output has failed, now or before.
    bool write(const std::string &text);
    bool failed() const { return m_failed.load(); }

private:
    std::mutex m_mutex;
    std::atomic<bool> m_failed{false};
    std::ostream &m_output;
};

// One queued message.
struct StdioJob
{
    std::string line;
    MessageInfo info;
    std::shared_ptr<Cancellation> cancellation;
    // "params"."_meta" names protocol version "2026-07-28": a cancellation stops the exchange here
    // instead of travelling upstream.
    bool cancelLocally = false;
};

enum class WorkerRole { Request, CancelForward };

// The shared state of one run.
struct StdioLoopState
{
    explicit StdioLoopState(std::ostream &output) : writer(output) {}

    std::mutex mutex; // the loop mutex
    std::condition_variable work;
    std::deque<StdioJob> requestQueue;
    std::deque<StdioJob> cancelForwardQueue;
    std::map<std::string, StdioJob> inFlight;
    bool stopping = false;
    OutputWriter writer;
    ForwardFunction forward;
};

// The body of each worker thread: serves its queue until it is empty and the loop is stopping.
void runWorker(StdioLoopState &state, WorkerRole role);

// Runs until input ends and returns the exit status: 0 at the end of input, 1 after an empty line
// or when any write failed. Throws before reading anything when the options' upstreamUrl does not
// parse (parseUpstreamUrl). Reads `forward` once at the start, `cancel` at each cancellation and
// `cancelInFlightOnEof` at the end. The input stream is untied from any output stream for the run.
int runStdioLoop(std::istream &input, std::ostream &output, const BridgeOptions &options);

} // namespace mcp_stdio_http
