#pragma once

// The system calls behind SerialAPI, one small interface per object that the serial library
// hands out: a listing of ports, a port handle and an event set. Production uses libserialport
// (LibSerialPortBackend), which lists only devices under /sys/class/tty; the simulated hub and
// the tests reach pseudo-terminals through PosixTtyBackend. SerialAPI's listing rules and frames
// run unchanged over either. Return values follow libserialport: counts or negative on failure.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

// What a listing tells about one port.
struct SerialPortInfo
{
    std::string name;                     // system name, such as /dev/ttyACM0
    std::optional<std::string> usbSerial; // USB serial string, when the device has one
    bool usb = false;                     // the port's transport is USB

    bool operator==(const SerialPortInfo &other) const = default;
};

// Waits for received bytes on one open port. Freed before its port is closed or dropped.
class ISerialEventSet
{
public:
    virtual ~ISerialEventSet() = default;
    // True when bytes are ready or the time passed; false on failure or after interrupt.
    virtual bool wait(int milliseconds) = 0;
    // Ends a wait running on another thread early, where the back-end can (thread-safe).
    virtual void interrupt() = 0;
};

// A handle of one port (present device), closed until open. Owned by SerialAPI's port table.
class ISerialPort
{
public:
    virtual ~ISerialPort() = default; // closes the port when open

    virtual const SerialPortInfo &info() const = 0;
    virtual bool open() = 0; // read-write
    virtual void close() = 0;
    virtual bool setNoFlowControl() = 0;
    virtual bool setBaudrate(int baudrate) = 0;
    // An event set watching this open port for received bytes; null on failure.
    virtual std::unique_ptr<ISerialEventSet> newReceiveEventSet() = 0;
    virtual int inputWaiting() = 0;
    virtual int blockingRead(void *buffer, size_t count, unsigned timeoutMs) = 0;
    virtual int nonblockingRead(void *buffer, size_t count) = 0;
    virtual int blockingWrite(const void *data, size_t count, unsigned timeoutMs) = 0;
    virtual bool flushBoth() = 0; // discards unread input and unsent output
    virtual bool drain() = 0;     // waits until written bytes are out
    // Text of the last failed call on this handle.
    virtual std::string lastErrorMessage() const = 0;
};

// One listing of the ports present now; destroying it frees the system's list.
class ISerialPortList
{
public:
    virtual ~ISerialPortList() = default;
    virtual size_t size() const = 0;
    virtual const SerialPortInfo &info(size_t index) const = 0;
    // A handle of its own for the listed port; null when it cannot be made.
    virtual std::unique_ptr<ISerialPort> copyPort(size_t index) const = 0;
};

class ISerialBackend
{
public:
    virtual ~ISerialBackend() = default;
    // The ports present now; null when the system cannot list them.
    virtual std::unique_ptr<ISerialPortList> listPorts() = 0;
};

// The back-end of the running program: the POSIX tty back-end when the environment variable
// ZENTREL_SERIAL_PORT_LIST names a port list file (see posixttybackend.h), else libserialport.
std::unique_ptr<ISerialBackend> makeSerialBackend();
