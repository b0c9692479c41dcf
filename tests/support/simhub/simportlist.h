#pragma once

// The simulated hub's entry in a port list file of the POSIX tty back-end
// (device/posixttybackend.h: "<path> <usb-serial>" per line). Several simulators may share one
// file: each rewrites only the lines of its own path, under a lock file beside the list
// ("<file>.lock"), and replaces the file by renaming a new one over it, so a reader never sees
// half a file. Writing the entry plugs the hub in, removing it unplugs it.

#include <optional>
#include <string>

// Sets (serial given) or removes (none) the line of `path`; other lines are kept as they are.
// False with a reason when the file cannot be read (or is larger than the back-end reads) or
// written.
bool setSimPortListEntry(const std::string &file, const std::string &path, const std::optional<std::string> &usbSerial,
                         std::string *error);
