#pragma once

// The serial back-end of real USB serial ports, over libserialport. It lists only the devices
// under /sys/class/tty, so it can never reach a pseudo-terminal (PosixTtyBackend does).

#include "device/iserialbackend.h"

class LibSerialPortBackend : public ISerialBackend
{
public:
    std::unique_ptr<ISerialPortList> listPorts() override;
};
