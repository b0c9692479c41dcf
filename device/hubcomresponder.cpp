/*
 * Builds the four-byte Status response with the response flag set and passes it to the endpoint to
 * send.
 */
#include "device/hubcomresponder.h"

#include "device/hubcomendpoint.h"
#include "device/hubcompacket.h"

namespace HubCom {

bool Responder::status(uint8_t replyId, uint8_t code)
{
    const uint8_t packet[4] = {uint8_t(opcodeByte(Opcode::Status) | RESPONSE_FLAG), replyId, code, 0};
    return m_endpoint.send(packet, sizeof packet);
}

} // namespace HubCom
