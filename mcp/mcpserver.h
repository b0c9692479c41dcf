#pragma once

// The program zentrel-mcp: an MCP server that an AI client starts as a child process and talks to
// over standard input and output, one JSON-RPC message per line. It keeps no files and opens no
// port of its own; what it knows of the preset it asks of the running editor (editorclient.h).
//
// The process lives exactly as long as its standard input: it serves at once, every method in any
// order, and ends with exit status 0 when its input ends or fails, after deleting its change-feed
// session at the editor.

#include "mcp/jsonvalues.h"
#include "mcp/mcpserverstate.h"

namespace mcp_stdio_http {

// The entry point; the command line has no options. Always returns 0.
int mcpMain(int argc, char **argv);

// With ZENTREL_MCP_WAIT_FOR_DEBUGGER set to a non-empty value: waits, looking every 100 ms, until a
// debugger is attached (on Linux: "TracerPid" in /proc/self/status), then breaks into it with
// SIGTRAP. Otherwise returns at once.
void waitForDebuggerIfRequested();

// The read loop: every line of input is parsed and dispatched until the input ends or fails. A
// line that is no JSON object is answered with -32700 "Invalid JSON payload." and id null. The
// requests that call the editor run beside it (callrunner.h); it returns once they have ended.
void serveMessages(McpServerState &state);

// Called before the server-to-client request `id` goes out, so that its answer is taken however
// soon it comes. Does nothing without a read loop.
void expectClientResponse(const Json &id, McpServerState &state);
// Waits for the client's answer to the server-to-client request `id` (a JSON number). True with
// `result` for an answer whose "result" is an object; false with `error` for one whose "error" is
// an object, for any other answer with this id, and at the end of input. There is no time limit.
// Answers with another id (compared as JSON values, so 3 and "3" differ) are dropped meanwhile.
// Inside the read loop the loop reads and serves everything else and hands the answer over;
// without it (a handler called directly) the wait reads input on the calling thread itself:
// notifications are dropped, requests are dispatched at once, and lines that are no JSON object
// get the -32700 answer.
bool awaitClientResponse(const Json &id, McpServerState &state, Json &result, Json &error);

// Ends the session at the end of input: stops the poller, deletes the change-feed session at the
// editor that owns it (when that same editor is still advertised and healthy) and joins the
// poller thread.
void shutdownServer(McpServerState &state);

} // namespace mcp_stdio_http
