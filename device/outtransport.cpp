/*
 * Both sends write the packet to the port and succeed only when its whole length was written.
 */
#include "device/outtransport.h"

bool OutTransport::send(const uint8_t *packet, uint8_t length)
{
    return m_port.write(packet, length) == int32_t(length);
}

bool OutTransport::sendLarge(const uint8_t *packet, uint16_t length)
{
    return m_port.write(packet, length) == int32_t(length);
}
