#pragma once

// The port layer through which every higher layer of the hub link reads and writes bytes. Ports
// are named by small integer ids that stay the same for the life of the layer. Every operation
// that takes an id returns its failure value (false, -1, "" or null) for an id the layer does not
// know. Table changes (refreshPorts, open, close) happen on the GUI thread; one reader thread may
// wait and read on a port while the GUI thread writes to it.

#include "device/commportref.h"

#include <cstdint>
#include <vector>

class ICommAPI
{
public:
    // Told after a refresh which ports came or changed (added) and which went away (removed).
    class IListener
    {
    public:
        virtual ~IListener() = default;
        virtual void portsChanged(const std::vector<CommPortRef> &added, const std::vector<CommPortRef> &removed) = 0;
    };

    virtual ~ICommAPI() = default;

    virtual IListener *listener() const = 0;
    virtual void setListener(IListener *listener) = 0; // not owned; null removes it
    virtual void refreshPorts() = 0;
    virtual std::vector<CommPortRef> portIds() = 0;   // every known id, ascending
    virtual bool open(int32_t portId) = 0;
    virtual void close(int32_t portId) = 0;
    virtual int32_t kind(int32_t portId) const = 0;   // 3: a port that sends and receives
    virtual bool isOpen(int32_t portId) const = 0;
    virtual bool hasHandle(int32_t portId) const = 0; // the device is present
    virtual const char *portName(int32_t portId) const = 0;
    virtual const char *lastError(int32_t portId) const = 0; // last open failure, "" when none
    // Sends one packet in one frame; the length written or -1.
    virtual int32_t write(int32_t portId, const uint8_t *packet, uint32_t length) = 0;
    // At most one whole packet per call: its length, 0 when none is complete yet, -1 on failure.
    virtual int32_t read(int32_t portId, uint8_t *buffer, uint32_t size) = 0;
    // Waits for received bytes; true also when the time passes without any.
    virtual bool wait(int32_t portId, int32_t milliseconds) = 0;
    // Flushes both directions and sends the zero bytes that bring the other end back to a frame
    // start; this end starts over at a frame start too (a half-received frame is dropped).
    virtual bool resync(int32_t portId) = 0;
};
