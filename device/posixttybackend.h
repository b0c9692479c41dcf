#pragma once

// A serial back-end over POSIX terminals (raw mode, poll, FIONREAD, tcflush, tcdrain) for ports
// that libserialport cannot list or open: the pseudo-terminal of the simulated hub and of tests.
// Its listing comes from a port list file, re-read at every listing:
//
//   # comment                     blank lines and lines starting with '#' are ignored
//   <path> <usb-serial> [<transport>]
//
// Fields are separated by spaces or tabs. <path> is the absolute path of the terminal device and
// becomes the port name; <usb-serial> is the USB serial string the device shows, or "-" for
// none; <transport> is "usb" (the default), "native" or "bluetooth". Lines with other fields,
// paths that are not absolute or that do not name a character device are left out. A missing file
// lists no ports; a file that cannot be read, or is larger than SERIAL_PORT_LIST_MAX_BYTES, fails
// the listing. At most SERIAL_PORT_LIST_MAX_ENTRIES entries are read. The running program uses
// this back-end when the environment variable ZENTREL_SERIAL_PORT_LIST names the file.

#include "device/iserialbackend.h"

#include <string>
#include <string_view>
#include <vector>

inline constexpr char SERIAL_PORT_LIST_VARIABLE[] = "ZENTREL_SERIAL_PORT_LIST";
constexpr size_t SERIAL_PORT_LIST_MAX_BYTES = 64 * 1024;
constexpr size_t SERIAL_PORT_LIST_MAX_ENTRIES = 256;

// The entries of a port list file's text, in file order, before the device check.
std::vector<SerialPortInfo> parseSerialPortList(std::string_view text);

class PosixTtyBackend : public ISerialBackend
{
public:
    explicit PosixTtyBackend(std::string listFile);

    const std::string &listFile() const { return m_listFile; }
    std::unique_ptr<ISerialPortList> listPorts() override;

private:
    std::string m_listFile;
};
