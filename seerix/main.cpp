// zentrel-seerix: the MCP bridge to the Seerix service that AI clients start over standard input
// and output.

#include "seerix/seerixmain.h"

int main(int argc, char **argv)
{
    return ztseerix::seerixMain(argc, argv);
}
