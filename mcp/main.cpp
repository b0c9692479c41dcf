// zentrel-mcp: the MCP server that AI clients start over standard input and output.

#include "mcp/mcpserver.h"

int main(int argc, char **argv)
{
    return mcp_stdio_http::mcpMain(argc, argv);
}
