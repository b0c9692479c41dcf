#pragma once

// The replies that an endpoint sends to packets of the peer. The editor serves no requests of
// the hub, so its one reply is the Status packet it sends for a packet out of sequence.

#include <cstdint>

namespace HubCom {

class Endpoint;

class IResponder
{
public:
    virtual ~IResponder() = default;
    // Sends the Status response 0x80, replyId, code, 0. True when the transport took it.
    virtual bool status(uint8_t replyId, uint8_t code) = 0;
};

// Sends through its endpoint's transport. Owned by the endpoint it points back to.
class Responder : public IResponder
{
public:
    explicit Responder(Endpoint &endpoint) : m_endpoint(endpoint) {}
    bool status(uint8_t replyId, uint8_t code) override;

private:
    Endpoint &m_endpoint;
};

} // namespace HubCom
