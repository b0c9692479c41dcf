#pragma once

// The program zentrel-seerix: an MCP server over standard input and output that AI clients start,
// passing every message on to the Seerix service through the Seerix client. Its one switch is
// "--version"; everything about the account and the service comes from the account configuration.

#include <string>

namespace ztseerix {

// The whole program: prints the editor's version and returns 0 when any argument is exactly
// "--version" (nothing is read and no client is made); otherwise runs the stdio loop over the
// Seerix client until input ends and returns the loop's status (0 at the end of input, 1 after an
// empty line or a failed write). `caCertPath`, when not empty, is the CA bundle of every exchange
// (the test program's; the released program passes none). Call once, on the process's first
// thread, which becomes the reading thread.
int seerixMain(int argc, char **argv, const std::string &caCertPath = {});

} // namespace ztseerix
