#pragma once

// zentrel-hubsim: a simulated hub on a pseudo-terminal, for trying the editor and for end-to-end
// tests without hardware.
//
//   zentrel-hubsim [--serial ZT-0000001] [--firmware 1.16.8] [--hardware 1.0.0] [--model 1]
//                  [--mode 2] [--presets 8] [--name TEXT] [--state FILE] [--port-list FILE]
//                  [--control PATH] [--no-stdin] [--bootloader 1.0.1] [--firmware-dump FILE]
//
// It opens a pseudo-terminal and keeps its own slave end open in raw mode (so nothing is echoed
// or translated and the editor can close and reopen the port), prints the slave path as the
// first line of standard output and "control <socket path>" as the second, and writes the port's
// entry into the port list file (--port-list, else the file named by ZENTREL_SERIAL_PORT_LIST)
// that the editor's POSIX back-end reads. The hub answers HubCom frames on the pty in real time.
//
// Control: JSON lines (simhubcontrol.h) on a Unix socket (--control, else "control.sock" in a
// private temporary folder, mode 0700) and, unless --no-stdin, on standard input, answered line
// by line on the same connection or on standard output. The end of standard input, SIGINT or
// SIGTERM end the program; it then removes its port list entry and its socket.
//
// A Reboot takes the port off the list until the hub is back (as "FW_" and the serial number in
// its bootloader); after a completed flash the rebuilt firmware image is written to the
// --firmware-dump file when one is given.

#include "simhub/simhubconfig.h"

#include <atomic>
#include <iosfwd>
#include <string>
#include <vector>

struct HubSimOptions
{
    SimHubConfig config;
    std::string portList;    // empty: no port list is written
    std::string controlPath; // empty: a socket in a private temporary folder
    std::string stateFile;   // a state JSON to start from
    bool readStdin = true;
    bool help = false;
};

// Reads the arguments after the program name; false with a reason for a bad one.
bool parseHubSimOptions(const std::vector<std::string> &args, HubSimOptions *out, std::string *error);
std::string hubSimUsage();

// Runs until stdin ends (when read), or *stop becomes true. Gives the exit status.
int runHubSim(const HubSimOptions &options, std::ostream &out, std::ostream &err, const std::atomic<bool> *stop);
