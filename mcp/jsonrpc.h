#pragma once

// JSON-RPC 2.0 over standard input and output, one message per line in each direction: the reader
// of standard input, the single writer of standard output and the builders of the envelopes.
//
// Input: a message is the bytes up to a line feed; one carriage return at its end is dropped;
// empty lines are skipped; there is no length limit, and a last line without a line feed counts.
// Output: every message is one compact JSON object (members in key order) and a line feed,
// flushed at once. Every line of output, from any thread, goes through writeJsonLine under one
// process-wide mutex, so lines never interleave. Write failures are not looked at.
//
// Reading happens on the main thread only (also while a handler waits for a client's answer).

#include "mcp/jsonvalues.h"

#include <QtGlobal>

#include <iosfwd>
#include <optional>
#include <string>

namespace mcp_stdio_http {

// The streams the channel reads and writes: standard input and output unless replaced (tests and
// fuzz targets read and write string streams). Null puts the standard stream back. Not to be
// called while another thread writes.
void setJsonRpcStreams(std::istream *input, std::ostream *output);

// The input stream is in a good state (not at its end, no read error).
bool stdinGood();
// The next non-empty line of input, without its line feed and final carriage return; false at the
// end of input or on a read error.
bool readStdinLine(std::string &line);
// One object as one line of output.
void writeJsonLine(const Json &object);

// The "error" member of an error answer: {"code", "message", "data"}; "data" is left out only
// when no value is given (null is a value).
Json jsonRpcErrorObject(int code, const std::string &message, const std::optional<Json> &data);

// Answers to a request; `id` is the request's "id" copied unchanged (a number, a string or null).
void sendResult(const Json &id, const Json &result);
void sendError(const Json &id, int code, const std::string &message, const Json &data);
// A server-to-client request with an integer id (see awaitClientResponse, mcpserver.h).
void sendRequest(qint32 id, const std::string &method, const Json &params);
void sendNotification(const std::string &method, const Json &params);
// "notifications/resources/updated" with {"uri": uri}.
void sendResourceUpdated(const std::string &uri);

// The answer to a line that is no JSON object: -32700 "Invalid JSON payload." with id null.
void sendInvalidPayload();

} // namespace mcp_stdio_http
