#pragma once

// The editor's side of one HubCom link. It builds and sends requests (one operation per request
// opcode, each returning the request id it used, or 0 when nothing was sent), keeps the request
// id sequence, and parses the packets received from the hub: responses go to the listener, a
// packet out of sequence is answered with Status 1 through the embedded responder. The editor
// serves no requests of the hub.
//
// The last request id is the only protocol state: every request sent and every request received
// advances it (255 is followed by 1), and each Handshake response overwrites it.
//
// One thread: the thread that sends the requests also hands the received packets to
// handlePacket. The transport and the listener are not owned.

#include "device/hubcomlistener.h"
#include "device/hubcompacket.h"
#include "device/hubcomresponder.h"
#include "device/itransport.h"
#include "pipecore/pipe.h"

#include <cstddef>
#include <cstdint>

namespace HubCom {

class Endpoint
{
public:
    Endpoint();
    Endpoint(const Endpoint &) = delete;
    Endpoint &operator=(const Endpoint &) = delete;

    void setTransport(ITransport *transport) { m_transport = transport; }
    ITransport *transport() const { return m_transport; }
    void setListener(IListener *listener) { m_listener = listener; }
    IListener *listener() const { return m_listener; }
    IResponder &responder() { return m_responder; }

    uint8_t lastRequestId() const { return m_lastRequestId; }
    // Advances the last request id and returns it; never 0.
    uint8_t nextRequestId();

    // Requests. Each returns the id it was sent with, or 0 when it was not sent: no transport, a
    // data item beyond the size rule (no id is taken then), or a transport that did not take the
    // packet (its id is used up).
    uint8_t handshake();
    uint8_t getValue(uint16_t key);
    uint8_t setValue(uint16_t key, uint32_t value);
    uint8_t getPipe(uint8_t pipeId);
    uint8_t setPipe(uint8_t pipeId, const pipe_t &pipe);
    uint8_t getPipelineHead(uint8_t port);
    uint8_t setPipelineHead(uint8_t port, uint8_t pipeId);
    uint8_t setPipelineOrder(uint8_t pipeId, uint8_t index);
    uint8_t clearStore(uint8_t store); // 0 the pipe store, 1 the mapping store
    uint8_t getData(uint16_t key);
    uint8_t setData(uint16_t key, const uint8_t *data, size_t count); // up to MAX_DATA_COUNT bytes
    uint8_t command(uint16_t code, uint32_t argument);
    uint8_t beginFirmware(uint32_t byteCount);
    uint8_t eraseFirmware();
    uint8_t commitPage(uint16_t page);
    uint8_t firmwareSection(uint16_t length);
    uint8_t reboot(uint8_t mode);
    uint8_t getMapping(uint16_t index);
    uint8_t setMapping(uint16_t index, uint64_t mapping); // mappingToWire in hubcompacket.h
    uint8_t getKeyHead(uint8_t key);
    uint8_t setKeyHead(uint8_t key, uint16_t head);
    uint8_t setParam(uint8_t pipeId, uint8_t param, uint32_t value);
    uint8_t setTuningEntry(uint8_t entry, uint64_t first, uint64_t second);
    uint8_t getTuningEntry(uint8_t slot, uint8_t entry);
    uint8_t getIndexedData(uint16_t key, uint16_t index);
    // Up to MAX_INDEXED_DATA_COUNT bytes.
    uint8_t setIndexedData(uint16_t key, uint16_t index, const uint8_t *data, size_t count);
    // Up to MAX_LARGE_DATA_COUNT bytes, sent with ITransport::sendLarge.
    uint8_t setLargeData(uint16_t key, const uint8_t *data, size_t count);
    uint8_t queryValue(uint16_t key, uint32_t argument); // answered by a GetValue response

    // Parses one packet received from the peer. Returns the request id of an accepted packet,
    // 0 when it was dropped, answered as out of sequence, or was a Status response (which goes to
    // onStatus all the same). A response shorter than its opcode's fields, or whose data count
    // runs past its end, is dropped. A packet that carries the id of the last request sent but is
    // not the response that request asks for (answerOpcode: an Acknowledge for a write; a request
    // of the peer never is) is no answer to it: it goes to onStatus like a refusal, with the code
    // of a Status sent without its response bit or else STATUS_UNEXPECTED_ANSWER, and 0 is
    // returned. Byte 0 is rewritten in place to the bare opcode.
    uint8_t handlePacket(uint8_t *packet, uint32_t length);

    // Forward to the transport; false without one.
    bool send(const uint8_t *packet, uint8_t length);
    bool sendLarge(const uint8_t *packet, uint16_t length);

private:
    // Takes an id, writes the opcode's fields with fields(PacketWriter &) and sends the packet.
    template <typename Fields>
    uint8_t request(Opcode op, Fields fields);
    uint8_t sendRequest(const PacketWriter &packet, uint8_t requestId);
    void dispatchResponse(uint8_t opcode, uint8_t requestId, const uint8_t *packet, uint32_t length);

    uint8_t m_lastRequestId = 0;
    // The id and opcode of the last request sent: only the response that request asks for
    // answers it.
    uint8_t m_awaitedId = 0;
    uint8_t m_awaitedOpcode = 0;
    ITransport *m_transport = nullptr;
    IListener *m_listener = nullptr;
    Responder m_responder;
};

} // namespace HubCom
