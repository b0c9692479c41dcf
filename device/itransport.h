#pragma once

// What a HubCom endpoint sends its packets through. Both operations write one packet with
// ICommAPI::write of the transport's writer port and are true only when the port reports the
// whole length written: send for packets of up to 255 bytes, sendLarge for the longer packets
// of large data writes.

#include <cstdint>

namespace HubCom {

class ITransport
{
public:
    virtual ~ITransport() = default;
    virtual bool send(const uint8_t *packet, uint8_t length) = 0;
    virtual bool sendLarge(const uint8_t *packet, uint16_t length) = 0;
};

} // namespace HubCom
