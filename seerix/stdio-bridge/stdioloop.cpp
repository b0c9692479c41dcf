/*
 * Runs the bridge's loop over standard input. The reading thread validates each line, answers a
 * malformed one itself, and queues each request, or each cancellation to be forwarded, as a job
 * for worker threads. Request workers and one cancel-forward worker take jobs from their own queue
 * under the loop mutex and run them through the forward function, writing every upstream message
 * as one output line. An in-flight table keyed by the id's compact text refuses a second request
 * with an id still in flight, and it lets a cancellation find the token of the request it names.
 * At end of input the loop stops and joins the workers before it returns.
 */
#include "seerix/stdio-bridge/stdioloop.h"

#include "seerix/stdio-bridge/jsonrpcid.h"
#include "seerix/stdio-bridge/upstreamclient.h"

#include <nlohmann/json.hpp>

#include <istream>
#include <ostream>
#include <utility>

namespace mcp_stdio_http {

namespace {

using Json = nlohmann::json;

// Messages with this method go to handleCancellation, not to the request queue.
constexpr const char *kCancelledMethod = "notifications/cancelled";
// Only a request whose params._meta names this protocol version is cancelled inside this process;
// for others the cancellation is forwarded.
constexpr const char *kLocallyCancelledProtocolVersion = "2026-07-28";

std::string compactText(const Json &value)
{
    // One key per value: 7 gives 7, while "7" gives "7" with its quotes, so a string id and a
    // number id never share a key. Invalid UTF-8 is replaced rather than thrown.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The validation of parseMessageInfo; `message` keeps the parsed value.
MessageInfo validateMessage(const std::string &line, Json &message)
{
    MessageInfo info;
    // Parses without throwing: a failure gives a discarded value.
    message = Json::parse(line, nullptr, false);
    if (message.is_discarded()) {
        info.kind = MessageInfo::kParseError;
        return info;
    }
    // From here on, every early return is an Invalid Request.
    info.kind = MessageInfo::kInvalidRequest;
    if (!message.is_object())
        return info;
    const auto jsonrpc = message.find("jsonrpc");
    if (jsonrpc == message.end() || !jsonrpc->is_string() || *jsonrpc != "2.0")
        return info;
    const auto method = message.find("method");
    if (method == message.end() || !method->is_string())
        return info;
    const auto params = message.find("params");
    // Params, when present, must be an object; an array is refused.
    if (params != message.end() && !params->is_object())
        return info;
    const auto id = message.find("id");
    if (id != message.end()) {
        // An absent id marks a notification (hasId stays false); a present id that is neither a
        // string nor a number is refused.
        if (!isStringOrNumberId(*id))
            return info;
        info.hasId = true;
        // jsonRpcError parses this text back to echo the id.
        info.idKey = compactText(*id);
    }
    info.kind = MessageInfo::kValid;
    return info;
}

// The compact text of an id that can be a key of the in-flight table (a string or a number);
// empty for any other value, which matches no key.
std::string idKeyOf(const Json &id)
{
    // No valid key is empty, because a number dumps to at least one digit and a string keeps its
    // quotes.
    return isStringOrNumberId(id) ? compactText(id) : std::string();
}

bool cancelsLocally(const Json &message)
{
    const auto params = message.find("params");
    if (params == message.end() || !params->is_object())
        return false;
    const auto meta = params->find("_meta");
    if (meta == params->end() || !meta->is_object())
        return false;
    const auto version = meta->find("io.modelcontextprotocol/protocolVersion");
    return version != meta->end() && version->is_string() && *version == kLocallyCancelledProtocolVersion;
}

// Removes the in-flight entry of `job` when it still holds the job's own token; a later request
// that reuses an answered id keeps its entry. Takes the loop mutex.
void releaseInFlight(StdioLoopState &state, const StdioJob &job)
{
    if (!job.info.hasId)
        return;
    std::lock_guard<std::mutex> lock(state.mutex);
    const auto it = state.inFlight.find(job.info.idKey);
    // The tokens are compared because this may run twice for one job, from relayUpstreamMessage
    // and from runJob, and in between the id may already belong to a newer request.
    if (it != state.inFlight.end() && it->second.cancellation == job.cancellation)
        state.inFlight.erase(it);
}

// Raw CR and LF in a valid JSON text can only be whitespace between tokens: dropping them keeps
// the value and makes the text one line.
std::string withoutLineBreaks(const std::string &text)
{
    std::string line;
    line.reserve(text.size());
    for (const char c : text) {
        if (c != '\r' && c != '\n')
            line.push_back(c);
    }
    return line;
}

// The worker's onMessage for one upstream message of `job`.
bool relayUpstreamMessage(StdioLoopState &state, const StdioJob &job, std::atomic<bool> &responded,
                          const std::string &text)
{
    if (job.info.hasId) {
        // A message that has a result or an error and carries the job's id counts as its answer.
        const Json message = Json::parse(text, nullptr, false);
        if (message.is_object() && (message.contains("result") || message.contains("error"))) {
            const auto id = message.find("id");
            if (id != message.end() && idKeyOf(*id) == job.info.idKey) {
                // This blocks runJob's fallback error, and releasing the id here lets the client
                // reuse it at once.
                responded.store(true);
                releaseInFlight(state, job);
            }
        }
    }
    // Single-line text is written as it is, without a copy.
    if (text.find_first_of("\r\n") == std::string::npos)
        return state.writer.write(text);
    return state.writer.write(withoutLineBreaks(text));
}

void runJob(StdioLoopState &state, const StdioJob &job)
{
    // Atomic because onMessage sets it while runJob reads it afterwards.
    std::atomic<bool> responded{false};
    ForwardOptions options;
    options.cancellation = job.cancellation;
    options.onMessage = [&state, &job, &responded](const std::string &message) {
        return relayUpstreamMessage(state, job, responded, message);
    };
    UpstreamResponse result;
    try {
        // Any exception becomes a transport failure, so a worker thread never ends with a throw.
        result = state.forward(job.line, options);
    } catch (...) {
        result = UpstreamResponse::failure("upstream request failed", "transport_error");
    }
    // Messages returned in the result are relayed after those passed through onMessage, through
    // the same answer check.
    for (const std::string &message : result.messages)
        relayUpstreamMessage(state, job, responded, message);
    // Only a request with an id that got no answer gets the error; a notification gets nothing.
    if (!result.ok && job.info.hasId && !responded.load())
        state.writer.write(jsonRpcError(job.info, result.errorMessage, result.category, result.httpStatus));
    // This runs whether or not an answer came; the token check makes a second release harmless.
    releaseInFlight(state, job);
}

void handleCancellation(StdioLoopState &state, const BridgeOptions &options, const std::string &line,
                        const MessageInfo &info, const Json &message)
{
    std::shared_ptr<Cancellation> token;
    bool cancelLocally = false;
    const auto params = message.find("params");
    if (params != message.end()) {
        const auto requestId = params->find("requestId");
        if (requestId != params->end()) {
            const std::string key = idKeyOf(*requestId);
            std::lock_guard<std::mutex> lock(state.mutex);
            // An empty key, from a requestId that is neither a string nor a number, finds nothing.
            const auto it = key.empty() ? state.inFlight.end() : state.inFlight.find(key);
            if (it != state.inFlight.end()) {
                token = it->second.cancellation;
                cancelLocally = it->second.cancelLocally;
            }
        }
    }
    // When set, this hook takes every cancellation, even with a null token.
    if (options.cancel) {
        options.cancel(line, token);
        return;
    }
    // A cancellation for an unknown or finished request is dropped.
    if (!token)
        return;
    if (cancelLocally) {
        token->cancel();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        // When the queue is full, the cancellation is dropped without an answer.
        if (state.cancelForwardQueue.size() >= kMaxQueuedJobs)
            return;
        // The forwarded cancellation has a fresh token of its own, not the request's.
        state.cancelForwardQueue.push_back(StdioJob{line, info, std::make_shared<Cancellation>(), false});
    }
    // Both worker kinds wait on one condition variable, so all of them are woken.
    state.work.notify_all();
}

void handleWork(StdioLoopState &state, const std::string &line, const MessageInfo &info, const Json &message)
{
    const bool cancelLocally = cancelsLocally(message);
    std::unique_lock<std::mutex> lock(state.mutex);
    // Refused when the queue is full or the id is already in flight.
    const bool accepted = state.requestQueue.size() < kMaxQueuedJobs
                          && (!info.hasId || state.inFlight.find(info.idKey) == state.inFlight.end());
    if (!accepted) {
        // Written under the loop mutex, so that no worker's answer for that id can overtake it.
        if (info.hasId)
            state.writer.write(jsonRpcError(info, "request cannot be accepted", "request_busy"));
        return;
    }
    StdioJob job{line, info, std::make_shared<Cancellation>(), cancelLocally};
    if (info.hasId)
        state.inFlight.emplace(info.idKey, job);
    state.requestQueue.push_back(std::move(job));
    lock.unlock();
    state.work.notify_all();
}

void handleLine(StdioLoopState &state, const BridgeOptions &options, const std::string &line)
{
    Json message;
    const MessageInfo info = validateMessage(line, message);
    if (info.kind == MessageInfo::kParseError) {
        state.writer.write(parseErrorResponse());
        return;
    }
    if (info.kind == MessageInfo::kInvalidRequest) {
        state.writer.write(invalidRequestResponse());
        return;
    }
    // The method was validated as present, so this lookup adds nothing.
    if (message["method"] == kCancelledMethod)
        handleCancellation(state, options, line, info, message);
    else
        handleWork(state, line, info, message);
}

// Sets the stopping flag, cancels what is still to do when asked, and joins the workers, which
// first finish the jobs still queued.
void stopWorkers(StdioLoopState &state, std::vector<std::thread> &workers, bool cancelEverything)
{
    std::vector<std::shared_ptr<Cancellation>> tokens;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        // Set under the mutex so that waiting workers see it when woken.
        state.stopping = true;
        if (cancelEverything) {
            // Queued jobs first: a worker that an aborted exchange sets free then finds only
            // cancelled jobs in the queue, and none of them starts an exchange.
            for (const StdioJob &job : state.requestQueue)
                tokens.push_back(job.cancellation);
            for (const StdioJob &job : state.cancelForwardQueue)
                tokens.push_back(job.cancellation);
            for (const auto &entry : state.inFlight)
                tokens.push_back(entry.second.cancellation);
        }
    }
    // Tokens are cancelled outside the lock.
    for (const auto &token : tokens)
        token->cancel();
    state.work.notify_all();
    // Workers return only once their queue is empty, so queued jobs run, cancelled or not, before
    // each join ends.
    for (std::thread &worker : workers) {
        if (worker.joinable())
            worker.join();
    }
}

} // namespace

LineReadResult readMessageLine(std::istream &input)
{
    LineReadResult result;
    // Fails only at end of input; a last line without a newline is still returned.
    if (!std::getline(input, result.line)) {
        result.line.clear();
        result.status = LineReadResult::Status::EndOfInput;
        return result;
    }
    // A CR LF line end is accepted.
    if (!result.line.empty() && result.line.back() == '\r')
        result.line.pop_back();
    // An empty line ends the loop with status 1.
    if (result.line.empty()) {
        result.status = LineReadResult::Status::EmptyLine;
        result.reason = "empty stdin message line";
        return result;
    }
    result.status = LineReadResult::Status::Line;
    return result;
}

MessageInfo parseMessageInfo(const std::string &line)
{
    Json message;
    return validateMessage(line, message);
}

std::string parseErrorResponse()
{
    return R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})";
}

std::string invalidRequestResponse()
{
    return std::string(R"({"error":{"code":-32600,"message":")") + kInvalidRequestText + R"("},"id":null,"jsonrpc":"2.0"})";
}

std::string jsonRpcError(const MessageInfo &info, const std::string &message, const std::string &category,
                         std::optional<std::int32_t> httpStatus)
{
    Json data = Json::object();
    data["category"] = category;
    if (httpStatus)
        data["httpStatus"] = *httpStatus;
    Json reply = Json::object();
    reply["jsonrpc"] = "2.0";
    // The key is parsed back, so "\"a\"" becomes "a" and 7 stays 7; a notification gets id null.
    reply["id"] = info.hasId ? Json::parse(info.idKey, nullptr, false) : Json();
    if (reply["id"].is_discarded())
        reply["id"] = nullptr;
    reply["error"] = Json{{"code", -32603}, {"message", message}, {"data", std::move(data)}};
    return compactText(reply);
}

void writeMessageLine(std::ostream &output, const std::string &text)
{
    // Each message is followed by a newline and flushed, so the client sees it at once.
    output.write(text.data(), static_cast<std::streamsize>(text.size()));
    output.put('\n');
    output.flush();
}

bool OutputWriter::write(const std::string &text)
{
    // The mutex keeps lines from the reader and the workers whole.
    std::lock_guard<std::mutex> lock(m_mutex);
    // After the first failure every write is refused, and runStdioLoop returns 1.
    if (m_failed.load())
        return false;
    writeMessageLine(m_output, text);
    if (!m_output.good()) {
        m_failed.store(true);
        return false;
    }
    return true;
}

void runWorker(StdioLoopState &state, WorkerRole role)
{
    std::deque<StdioJob> &queue = role == WorkerRole::Request ? state.requestQueue : state.cancelForwardQueue;
    for (;;) {
        StdioJob job;
        {
            std::unique_lock<std::mutex> lock(state.mutex);
            // Once stopping is set, a worker still takes jobs until its queue is empty.
            state.work.wait(lock, [&] { return state.stopping || !queue.empty(); });
            if (queue.empty())
                return;
            // The job is moved out and the lock released before runJob, so the reader and other
            // workers are not held up during an exchange.
            job = std::move(queue.front());
            queue.pop_front();
        }
        runJob(state, job);
    }
}

int runStdioLoop(std::istream &input, std::ostream &output, const BridgeOptions &options)
{
    // Built even when a forward function is given, so that a malformed URL fails the run before
    // anything is read.
    const UpstreamClient defaultClient(options);

    StdioLoopState state(output);
    if (options.forward) {
        state.forward = options.forward;
    } else {
        // defaultClient outlives every call, because the workers are joined before this function
        // returns.
        state.forward = [&defaultClient](const std::string &line, const ForwardOptions &forwardOptions) {
            return defaultClient.forward(line, forwardOptions);
        };
    }

    // A stream tied to the output would flush it from the reading thread at every read, beside the
    // workers' writes; each line is flushed as it is written anyway.
    std::ostream *const tiedOutput = input.tie(nullptr);
    std::vector<std::thread> workers;
    try {
        // kRequestWorkerCount request workers plus one cancel-forward worker, each on its own
        // queue.
        for (int i = 0; i < kRequestWorkerCount; ++i)
            workers.emplace_back(runWorker, std::ref(state), WorkerRole::Request);
        workers.emplace_back(runWorker, std::ref(state), WorkerRole::CancelForward);
    } catch (...) {
        // If starting a thread throws, the threads already started are stopped and the tie is
        // restored before the rethrow.
        stopWorkers(state, workers, true);
        input.tie(tiedOutput);
        throw;
    }

    int status = 0;
    for (;;) {
        const LineReadResult read = readMessageLine(input);
        if (read.status == LineReadResult::Status::EndOfInput)
            break;
        if (read.status == LineReadResult::Status::EmptyLine) {
            status = 1;
            break;
        }
        handleLine(state, options, read.line);
    }

    // In-flight work is cancelled only when cancelInFlightOnEof asks for it; either way the
    // workers are joined.
    stopWorkers(state, workers, options.cancelInFlightOnEof);
    input.tie(tiedOutput);
    // A failed write makes the result 1 even at a normal end of input.
    return state.writer.failed() ? 1 : status;
}

} // namespace mcp_stdio_http
