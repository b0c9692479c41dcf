#pragma once

// One plain HTTP exchange with a program on this machine (127.0.0.1), bounded in time and in
// bytes: zentrel-mcp's calls of the editor's loopback routes and zentrel-seerix's renewal through
// the editor. Whoever listens on the port a discovery record names may be another program (the
// editor died, its record stayed, and the port was taken), so neither its pace nor its answer's
// size is trusted:
// - the whole exchange ends at its deadline, however slowly the answer trickles (ExchangeStopper
//   and Watchdog, exchangestop.h);
// - the answer's head (status line, header lines, blank line) is read up to kMaxReplyHeadBytes and
//   the whole answer up to that and kMaxReplyBodyBytes more (cpp-httplib caps each header line but
//   not their number, nor a chunk-size line): the client's connection is a stream that fails past
//   its budget, so the client never takes more than the bounds from its socket (beyond the few KiB
//   the library's socket stream reads ahead);
// - a status line is read up to kMaxReplyStatusLineBytes: cpp-httplib matches it against a regular
//   expression whose matching recurses once per byte, and a line of a few tens of KiB would run
//   the client's stack out;
// - the body kept is at most kMaxReplyBodyBytes.
// Past a bound the exchange fails as a content receiver that refuses more does, with cpp-httplib's
// Error::Canceled (7); past the deadline as a read that timed out, with Error::Read (4).
//
// Each call makes its own client and connection (nothing is reused), so calls from several threads
// share nothing. TLS clients have bounds of their own and never come here. No exception leaves it.

#include "seerix/stdio-bridge/exchangestop.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace httplib {
struct Request;
}

namespace mcp_stdio_http {

struct LoopbackTimeouts
{
    std::chrono::milliseconds connection{2000};
    std::chrono::milliseconds write{2000};
    // Of the whole exchange, from before the connection to the last byte of the answer; also the
    // time-out of each read.
    std::chrono::milliseconds deadline{5000};
};

// What an answer may take at most; tests and fuzz targets pass smaller ones.
struct LoopbackAnswerBounds
{
    std::size_t headBytes = kMaxReplyHeadBytes;
    std::size_t bodyBytes = kMaxReplyBodyBytes;
    // Each status line's, the one after an interim "100 Continue" answer too.
    std::size_t statusLineBytes = kMaxReplyStatusLineBytes;
};

// A transport failure with cpp-httplib's numeric error, or a status and a body.
struct LoopbackAnswer
{
    bool transportOk = false;
    int transportError = 0;
    int status = 0;
    std::string body;
    // The bytes of the answer (head, body and its framing) that the client took from its
    // connection: at most the head's bound plus the body's.
    std::size_t bytesRead = 0;
};

// Sends `request` (method, path with its query, headers, body; its handlers and receivers are
// replaced) to 127.0.0.1:`port` and reads the answer within the time-outs and bounds.
LoopbackAnswer exchangeWithLoopback(int port, httplib::Request request, const LoopbackTimeouts &timeouts,
                                    const LoopbackAnswerBounds &bounds = LoopbackAnswerBounds());

} // namespace mcp_stdio_http
