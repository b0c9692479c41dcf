// zentrel-hubsim: see hubsimprogram.h.

#include "device/posixttybackend.h"
#include "simhub/hubsimprogram.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>

namespace {

// Set only by onSignal and read by runHubSim's loop condition after each poll.
std::atomic<bool> g_stop{false};

void onSignal(int) { g_stop = true; }

} // namespace

int main(int argc, char **argv)
{
    HubSimOptions options;
    // Set before the arguments are parsed, so a --port-list argument overrides it.
    if (const char *list = std::getenv(SERIAL_PORT_LIST_VARIABLE))
        options.portList = list;
    std::string error;
    if (!parseHubSimOptions(std::vector<std::string>(argv + 1, argv + argc), &options, &error)) {
        std::cerr << "zentrel-hubsim: " << error << "\n" << hubSimUsage();
        return 1;
    }
    if (options.help) {
        std::cout << hubSimUsage();
        return 0;
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A write to a closed pipe or socket then fails with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    return runHubSim(options, std::cout, std::cerr, &g_stop);
}
