// zentrel-mcp-config: reports, installs and removes the entries that make AI clients start zentrel-mcp
// and zentrel-seerix, or prints how to configure another client by hand. See toolrunner.h.

#include "mcpconfig/files.h"
#include "mcpconfig/toolrunner.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A standard stream that was closed when the program started would hand its number to the next file
// opened (a configuration file or a backup). Each is taken by /dev/null opened for reading only, so that
// nothing lands on it and a report written there fails as it should.
void holdClosedStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int held = open("/dev/null", O_RDONLY);
            if (held >= 0 && held != fd)
                close(held);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    holdClosedStandardStreams();
    // A reader that went away is reported through the failed write, not by being killed half-way.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string programName = argc > 0 && argv[0] ? argv[0] : "zentrel-mcp-config";
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return mcpconfig::runCommandLine(programName, arguments, mcpconfig::ownDirectory(), std::cout, std::cerr);
}
