#pragma once

// What the editor's HubCom endpoint hands the decoded responses of the hub to: the hub mirror
// for the live connection, the hub finder's probe listener while scanning ports. Every operation
// gets the response's request id first. Called on the thread that calls Endpoint::handlePacket.

#include "pipecore/pipe.h"

#include <cstdint>

namespace HubCom {

class IListener
{
public:
    virtual ~IListener() = default;

    // A negative answer to the request with this id.
    virtual void onStatus(uint8_t requestId, uint8_t code) = 0;
    virtual void onAcknowledge(uint8_t requestId) = 0;
    // GetValue responses, which also answer QueryValue.
    virtual void onValue(uint8_t requestId, uint16_t key, uint32_t value) = 0;
    virtual void onPipe(uint8_t requestId, uint8_t pipeId, const pipe_t &pipe) = 0;
    virtual void onPipelineHead(uint8_t requestId, uint8_t port, uint8_t pipeId) = 0;
    // data points into the received packet and is valid only during the call.
    virtual void onData(uint8_t requestId, uint16_t key, const uint8_t *data, uint8_t count) = 0;
    virtual void onIndexedData(uint8_t requestId, uint16_t key, uint16_t index, const uint8_t *data,
                               uint8_t count) = 0;
    virtual void onKeyHead(uint8_t requestId, uint8_t key, uint16_t head) = 0;
    // The mapping record as its 64-bit wire value (mappingFromWire in hubcompacket.h).
    virtual void onMapping(uint8_t requestId, uint16_t index, uint64_t mapping) = 0;
    virtual void onTuningEntry(uint8_t requestId, uint8_t slot, uint8_t entry, uint64_t first,
                               uint64_t second) = 0;
};

} // namespace HubCom
