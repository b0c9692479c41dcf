#pragma once

// A transport that only writes, to one port; the hub finder reads the replies itself.

#include "device/commportref.h"
#include "device/itransport.h"

class OutTransport : public HubCom::ITransport
{
public:
    explicit OutTransport(CommPortRef port) : m_port(port) {}

    const CommPortRef &port() const { return m_port; }
    bool send(const uint8_t *packet, uint8_t length) override;
    bool sendLarge(const uint8_t *packet, uint16_t length) override;

private:
    CommPortRef m_port; // not owned
};
