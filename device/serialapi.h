#pragma once

// The port layer of USB serial ports. It lists only USB serial ports whose USB serial string is
// a serial number of the hub's own family (optionally behind "FW_", which the hub shows in its
// bootloader), gives each serial-number text one id for the life of the object, opens ports at
// 115200 baud without flow control, and turns the byte stream into whole packets.
//
// Threads: refreshPorts, open and close run on the GUI thread. One reader thread per port may
// call wait and read while the GUI thread writes. The layer never frees a port's event set,
// handle or receive buffer while a wait, read, write or resync runs on it: close and a rescan
// that drops or replaces a device first wake a running wait (where the back-end can) and wait
// until those calls have returned. Owners still stop their reader threads before destroying
// the layer.
//
// resync brings both ends back to a frame start: the hub's receiver with the zero bytes it sends,
// its own by dropping the half-built frame and whatever a running read took from the port before
// the resync ended.

#include "device/icommapi.h"
#include "device/iserialbackend.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

class SerialAPI : public ICommAPI
{
public:
    static constexpr int32_t SERIAL_PORT_KIND = 3;
    static constexpr int BAUDRATE = 115200;
    static constexpr uint32_t RESYNC_ZERO_BYTES = 1024;

    SerialAPI(); // over makeSerialBackend()
    explicit SerialAPI(std::unique_ptr<ISerialBackend> backend);
    ~SerialAPI() override;
    SerialAPI(const SerialAPI &) = delete;
    SerialAPI &operator=(const SerialAPI &) = delete;

    // The serial-number text under which a listed port is known, or "" when the listing rules
    // leave it out: not USB, no serial string or name, a serial string of 9 characters or fewer,
    // or (after dropping a leading "FW_" in any case) no serial number of the hub's family.
    static std::string hubSerialText(const SerialPortInfo &info);

    IListener *listener() const override;
    void setListener(IListener *listener) override;
    void refreshPorts() override;
    std::vector<CommPortRef> portIds() override;
    bool open(int32_t portId) override;
    void close(int32_t portId) override;
    int32_t kind(int32_t portId) const override;
    bool isOpen(int32_t portId) const override;
    bool hasHandle(int32_t portId) const override;
    const char *portName(int32_t portId) const override;
    const char *lastError(int32_t portId) const override;
    int32_t write(int32_t portId, const uint8_t *packet, uint32_t length) override;
    int32_t read(int32_t portId, uint8_t *buffer, uint32_t size) override;
    bool wait(int32_t portId, int32_t milliseconds) override;
    bool resync(int32_t portId) override;

private:
    struct PortEntry;
    class PortUse;

    PortEntry *entry(int32_t portId) const;
    // Closes the port and frees its event set, and with dropHandle its handle, after the calls
    // running on it have returned. Holds the entry's lock.
    static void retire(PortEntry &entry, std::unique_lock<std::mutex> &lock, bool dropHandle);

    std::unique_ptr<ISerialBackend> m_backend;
    mutable std::mutex m_tableMutex; // guards the two maps' structure; entries are never removed
    std::map<int32_t, std::unique_ptr<PortEntry>> m_ports;
    std::map<std::string, int32_t> m_idsBySerial;
    IListener *m_listener = nullptr;
    int32_t m_lastId = 0;
};
