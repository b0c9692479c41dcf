// zentrel-mcp-config: reports, installs and removes the entries that make AI clients start zentrel-mcp
// and zentrel-seerix, or prints how to configure another client by hand. See toolrunner.h.

#include "mcpconfig/files.h"
#include "mcpconfig/toolrunner.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    const std::string programName = argc > 0 && argv[0] ? argv[0] : "zentrel-mcp-config";
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int code = mcpconfig::runCommandLine(programName, arguments, mcpconfig::ownDirectory(), std::cout, std::cerr);
    std::cout.flush();
    return code;
}
