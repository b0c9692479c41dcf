/*
 * Builds every request through one template that claims an id, records it and its opcode as the
 * awaited request, and lets a lambda write the opcode's fields. sendRequest then picks the large
 * or the normal transport path. Received packets pass through handlePacket, which strips the
 * response flag and treats Handshake and Status specially. It then enforces the id sequence,
 * refuses anything that is not the awaited answer, checks the layout and hands the packet to
 * dispatchResponse for decoding. The last id and the awaited id and opcode are shared by both
 * paths.
 */
#include "device/hubcomendpoint.h"

#include "device/hubcompacket.h"

namespace HubCom {

namespace {

// The whole length of a request carrying a data item of count bytes.
size_t dataRequestLength(Opcode op, size_t count)
{
    // Adds the item's bytes to the opcode's fixed request length, so fitsSend judges the whole
    // packet.
    return fieldLayout(opcodeByte(op), false).fixedLength + count;
}

// A GetData or GetIndexedData response may carry at most this many bytes in all, whatever its
// count byte says.
constexpr size_t MAX_DATA_RESPONSE_LENGTH = 255;

} // namespace

Endpoint::Endpoint() : m_responder(*this) {}

uint8_t Endpoint::nextRequestId()
{
    // Wraps 255 to 1 and skips 0, so 0 can mean "not sent" everywhere; example: 254, 255, then 1.
    m_lastRequestId = m_lastRequestId == 255 ? 1 : uint8_t(m_lastRequestId + 1);
    return m_lastRequestId;
}

bool Endpoint::send(const uint8_t *packet, uint8_t length)
{
    return m_transport && m_transport->send(packet, length);
}

bool Endpoint::sendLarge(const uint8_t *packet, uint16_t length)
{
    return m_transport && m_transport->sendLarge(packet, length);
}

uint8_t Endpoint::sendRequest(const PacketWriter &packet, uint8_t requestId)
{
    // A writer that reports not ok sends nothing, but the id that request() already took stays
    // used.
    if (!packet.ok())
        return 0;
    // SetLargeData goes through sendLarge with a 16-bit length; every other opcode uses the
    // one-byte send.
    const bool large = packet.data()[0] == opcodeByte(Opcode::SetLargeData);
    const bool sent = large ? sendLarge(packet.data(), uint16_t(packet.size()))
                            : send(packet.data(), uint8_t(packet.size()));
    return sent ? requestId : 0;
}

// Requests. Each checks the transport first, then (for data items) the size rule, and only then
// takes an id, so that a refused request leaves the sequence as it was.

template <typename Fields>
uint8_t Endpoint::request(Opcode op, Fields fields)
{
    // Checked before nextRequestId, so a missing transport leaves the sequence unchanged.
    if (!m_transport)
        return 0;
    const uint8_t id = nextRequestId();
    // Remembering both id and opcode lets handlePacket refuse a reply of the wrong kind that
    // carries this id.
    m_awaitedId = id;
    m_awaitedOpcode = opcodeByte(op);
    PacketWriter packet(op, id);
    // The lambda gets the writer built from the opcode and id and appends the fields in wire
    // order.
    fields(packet);
    return sendRequest(packet, id);
}

uint8_t Endpoint::handshake()
{
    return request(Opcode::Handshake, [](PacketWriter &) {});
}

uint8_t Endpoint::getValue(uint16_t key)
{
    return request(Opcode::GetValue, [&](PacketWriter &p) { p.u16(key); });
}

uint8_t Endpoint::setValue(uint16_t key, uint32_t value)
{
    return request(Opcode::SetValue, [&](PacketWriter &p) { p.u16(key).u32(value); });
}

uint8_t Endpoint::getPipe(uint8_t pipeId)
{
    return request(Opcode::GetPipe, [&](PacketWriter &p) { p.u8(pipeId); });
}

uint8_t Endpoint::setPipe(uint8_t pipeId, const pipe_t &pipe)
{
    return request(Opcode::SetPipe, [&](PacketWriter &p) { p.u8(pipeId).pipe(pipe); });
}

uint8_t Endpoint::getPipelineHead(uint8_t port)
{
    return request(Opcode::GetPipelineHead, [&](PacketWriter &p) { p.u8(port); });
}

uint8_t Endpoint::setPipelineHead(uint8_t port, uint8_t pipeId)
{
    return request(Opcode::SetPipelineHead, [&](PacketWriter &p) { p.u8(port).u8(pipeId); });
}

uint8_t Endpoint::setPipelineOrder(uint8_t pipeId, uint8_t index)
{
    return request(Opcode::SetPipelineOrder, [&](PacketWriter &p) { p.u8(pipeId).u8(index); });
}

uint8_t Endpoint::clearStore(uint8_t store)
{
    return request(Opcode::ClearStore, [&](PacketWriter &p) { p.u8(store); });
}

uint8_t Endpoint::getData(uint16_t key)
{
    return request(Opcode::GetData, [&](PacketWriter &p) { p.u16(key); });
}

uint8_t Endpoint::setData(uint16_t key, const uint8_t *data, size_t count)
{
    // A null pointer is accepted only with count 0. The size check runs before request(), so an
    // oversized item takes no id, and count is bounded before it is narrowed to one byte below.
    if ((data == nullptr && count != 0) || !fitsSend(dataRequestLength(Opcode::SetData, count)))
        return 0;
    return request(Opcode::SetData, [&](PacketWriter &p) { p.u16(key).u8(uint8_t(count)).bytes(data, count); });
}

uint8_t Endpoint::command(uint16_t code, uint32_t argument)
{
    return request(Opcode::Command, [&](PacketWriter &p) { p.u16(code).u32(argument); });
}

uint8_t Endpoint::beginFirmware(uint32_t byteCount)
{
    return request(Opcode::BeginFirmware, [&](PacketWriter &p) { p.u32(byteCount); });
}

uint8_t Endpoint::eraseFirmware()
{
    return request(Opcode::EraseFirmware, [](PacketWriter &) {});
}

uint8_t Endpoint::commitPage(uint16_t page)
{
    return request(Opcode::CommitPage, [&](PacketWriter &p) { p.u16(page); });
}

uint8_t Endpoint::firmwareSection(uint16_t length)
{
    return request(Opcode::FirmwareSection, [&](PacketWriter &p) { p.u16(length); });
}

uint8_t Endpoint::reboot(uint8_t mode)
{
    return request(Opcode::Reboot, [&](PacketWriter &p) { p.u8(mode); });
}

uint8_t Endpoint::getMapping(uint16_t index)
{
    return request(Opcode::GetMapping, [&](PacketWriter &p) { p.u16(index); });
}

uint8_t Endpoint::setMapping(uint16_t index, uint64_t mapping)
{
    return request(Opcode::SetMapping, [&](PacketWriter &p) { p.u16(index).u64(mapping); });
}

uint8_t Endpoint::getKeyHead(uint8_t key)
{
    return request(Opcode::GetKeyHead, [&](PacketWriter &p) { p.u8(key); });
}

uint8_t Endpoint::setKeyHead(uint8_t key, uint16_t head)
{
    return request(Opcode::SetKeyHead, [&](PacketWriter &p) { p.u8(key).u16(head); });
}

uint8_t Endpoint::setParam(uint8_t pipeId, uint8_t param, uint32_t value)
{
    return request(Opcode::SetParam, [&](PacketWriter &p) { p.u8(pipeId).u8(param).u32(value); });
}

uint8_t Endpoint::setTuningEntry(uint8_t entry, uint64_t first, uint64_t second)
{
    return request(Opcode::SetTuningEntry, [&](PacketWriter &p) { p.u8(entry).u64(first).u64(second); });
}

uint8_t Endpoint::getTuningEntry(uint8_t slot, uint8_t entry)
{
    return request(Opcode::GetTuningEntry, [&](PacketWriter &p) { p.u8(slot).u8(entry); });
}

uint8_t Endpoint::getIndexedData(uint16_t key, uint16_t index)
{
    return request(Opcode::GetIndexedData, [&](PacketWriter &p) { p.u16(key).u16(index); });
}

uint8_t Endpoint::setIndexedData(uint16_t key, uint16_t index, const uint8_t *data, size_t count)
{
    // Same rules as setData, with the indexed request's fixed length.
    if ((data == nullptr && count != 0) || !fitsSend(dataRequestLength(Opcode::SetIndexedData, count)))
        return 0;
    return request(Opcode::SetIndexedData,
                   [&](PacketWriter &p) { p.u16(key).u16(index).u8(uint8_t(count)).bytes(data, count); });
}

uint8_t Endpoint::setLargeData(uint16_t key, const uint8_t *data, size_t count)
{
    // Uses fitsSendLarge and a 16-bit count field, for items beyond the one-byte count of setData.
    if ((data == nullptr && count != 0) || !fitsSendLarge(dataRequestLength(Opcode::SetLargeData, count)))
        return 0;
    return request(Opcode::SetLargeData,
                   [&](PacketWriter &p) { p.u16(key).u16(uint16_t(count)).bytes(data, count); });
}

uint8_t Endpoint::queryValue(uint16_t key, uint32_t argument)
{
    return request(Opcode::QueryValue, [&](PacketWriter &p) { p.u16(key).u32(argument); });
}

uint8_t Endpoint::handlePacket(uint8_t *packet, uint32_t length)
{
    // Without the header there is no opcode or id to read, so the packet is dropped.
    if (packet == nullptr || length < HEADER_SIZE)
        return 0;
    const uint8_t opcode = packet[0] & OPCODE_MASK;
    const bool response = (packet[0] & RESPONSE_FLAG) != 0;
    // Byte 0 is rewritten to the bare opcode before any later check or reader looks at the packet.
    packet[0] = opcode;
    const uint8_t id = packet[1];
    // nextRequestId never issues 0, so a packet carrying it belongs to no sequence and is dropped.
    if (id == 0)
        return 0;

    if (opcode == opcodeByte(Opcode::Handshake)) {
        // The one packet whose id is not checked: it tells the sequence the peer is at. It never
        // answers another request that happens to carry its id.
        if (!response || !matchesLayout(opcode, true, packet, length))
            return 0;
        // Adopting the peer's id resyncs the sequence; the next request sent uses this value plus
        // one.
        m_lastRequestId = packet[2];
        // Example: while GetValue id 7 is awaited, a Handshake response with id 7 returns 0, so
        // the GetValue is not taken as answered.
        return id == m_awaitedId && m_awaitedOpcode != opcode ? 0 : id;
    }

    if (response && opcode == opcodeByte(Opcode::Status)) {
        // The code and the reserved byte must be there; later bytes are not read.
        if (length < fieldLayout(opcode, true).fixedLength)
            return 0;
        if (m_listener)
            m_listener->onStatus(id, packet[2]);
        // Status responses always return 0; their code reaches only the listener.
        return 0;
    }

    if (!response)
        nextRequestId(); // the peer's request takes an id of the sequence as well
    // Example: last id 9; a hub request with id 10 advances the sequence to 10 and passes, while
    // id 12 gets Status out of sequence with id 10. A response is never advanced for, so it must
    // carry the last id exactly.
    if (id != m_lastRequestId) {
        m_responder.status(m_lastRequestId, STATUS_OUT_OF_SEQUENCE);
        return 0;
    }
    if (id == m_awaitedId && (!response || opcode != answerOpcode(m_awaitedOpcode))) {
        // Not what the request asks for (a request of the peer never is), so not a sign that
        // the hub did it; a Status sent without its response bit still carries its code.
        const bool statusCode = !response && opcode == opcodeByte(Opcode::Status) && length > HEADER_SIZE && packet[2] != 0;
        if (m_listener)
            m_listener->onStatus(id, statusCode ? packet[2] : STATUS_UNEXPECTED_ANSWER);
        return 0;
    }

    if (opcode >= OPCODE_COUNT)
        return id; // an opcode of a later protocol: taken, nothing to do
    // A Status sent as a request with an id that is not awaited is accepted, but it never reaches
    // the listener.
    if (!response)
        return opcode == opcodeByte(Opcode::Status) ? id : 0; // the editor serves no requests

    // Only the answers dispatchResponse decodes pass here, and each must match its response layout
    // before its fields are read.
    switch (Opcode(opcode)) {
    case Opcode::Acknowledge:
    case Opcode::GetValue:
    case Opcode::GetPipe:
    case Opcode::GetPipelineHead:
    case Opcode::GetMapping:
    case Opcode::GetKeyHead:
    case Opcode::GetTuningEntry:
        if (!matchesLayout(opcode, true, packet, length))
            return 0;
        break;
    case Opcode::GetData:
    case Opcode::GetIndexedData:
        // The length the layout derives from the packet, count included, must not exceed the cap.
        if (!matchesLayout(opcode, true, packet, length)
            || layoutLength(opcode, true, packet, length) > MAX_DATA_RESPONSE_LENGTH)
            return 0;
        break;
    default:
        return 0; // a response the editor never asks for
    }
    // Dispatch comes after every check, so listeners see only in-sequence answers whose layout
    // matched.
    dispatchResponse(opcode, id, packet, length);
    return id;
}

void Endpoint::dispatchResponse(uint8_t opcode, uint8_t requestId, const uint8_t *packet, uint32_t length)
{
    // Without a listener, handlePacket still accepts the answer and returns its id; only the
    // decoding is skipped.
    if (!m_listener)
        return;
    // handlePacket has already matched the layout, so these in-order reads stay inside length.
    PacketReader in(packet, length);
    switch (Opcode(opcode)) {
    case Opcode::Acknowledge:
        m_listener->onAcknowledge(requestId);
        break;
    case Opcode::GetValue: {
        const uint16_t key = in.u16();
        const uint32_t value = in.u32();
        m_listener->onValue(requestId, key, value);
        break;
    }
    case Opcode::GetPipe: {
        const uint8_t pipeId = in.u8();
        const pipe_t pipe = in.pipe();
        m_listener->onPipe(requestId, pipeId, pipe);
        break;
    }
    case Opcode::GetPipelineHead: {
        const uint8_t port = in.u8();
        const uint8_t pipeId = in.u8();
        m_listener->onPipelineHead(requestId, port, pipeId);
        break;
    }
    case Opcode::GetData: {
        const uint16_t key = in.u16();
        const uint8_t count = in.u8();
        // data points into the received packet, so a listener must copy it before returning, as
        // HCListener does.
        const uint8_t *data = in.bytes(count);
        m_listener->onData(requestId, key, data, count);
        break;
    }
    case Opcode::GetIndexedData: {
        const uint16_t key = in.u16();
        const uint16_t index = in.u16();
        const uint8_t count = in.u8();
        const uint8_t *data = in.bytes(count);
        m_listener->onIndexedData(requestId, key, index, data, count);
        break;
    }
    case Opcode::GetKeyHead: {
        const uint8_t key = in.u8();
        const uint16_t head = in.u16();
        m_listener->onKeyHead(requestId, key, head);
        break;
    }
    case Opcode::GetMapping: {
        const uint16_t index = in.u16();
        // The mapping is passed on in its wire form; converting it is left to the listener.
        const uint64_t mapping = in.u64();
        m_listener->onMapping(requestId, index, mapping);
        break;
    }
    case Opcode::GetTuningEntry: {
        const uint8_t slot = in.u8();
        const uint8_t entry = in.u8();
        const uint64_t first = in.u64();
        const uint64_t second = in.u64();
        m_listener->onTuningEntry(requestId, slot, entry, first, second);
        break;
    }
    // Packets from handlePacket never arrive here, because its switch admits only the cases above.
    default:
        break;
    }
}

} // namespace HubCom
