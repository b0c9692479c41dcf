// mcp-stdio-http: the stdio bridge alone, for tests and benchmarks (never installed). It forwards
// every JSON-RPC line of standard input to the MCP endpoint named on its command line and writes
// what comes back to standard output:
//
//     mcp-stdio-http <upstream-url> [<ca-bundle-file>]
//
// Exit status: that of the loop (0 at the end of input, 1 after an empty line or a failed write);
// 2 for a bad command line or an upstream URL that does not parse.

#include "seerix/stdio-bridge/stdioloop.h"

#include <csignal>
#include <exception>
#include <iostream>

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: mcp-stdio-http <upstream-url> [<ca-bundle-file>]\n";
        return 2;
    }
    // A client that stops reading makes the writes fail instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::ios::sync_with_stdio(false);

    mcp_stdio_http::BridgeOptions options;
    options.upstreamUrl = argv[1];
    if (argc == 3)
        options.caCertPath = argv[2];
    try {
        return mcp_stdio_http::runStdioLoop(std::cin, std::cout, options);
    } catch (const std::exception &error) {
        std::cerr << "mcp-stdio-http: " << error.what() << '\n';
        return 2;
    }
}
