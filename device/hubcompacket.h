#pragma once

// The HubCom packet: its opcodes, the field layout of every request and response, the size rule
// and small bounds-checked writers and readers of the big-endian fields. Both sides of the link
// build on these: the editor's endpoint (hubcomendpoint.h) writes requests and reads responses,
// and a simulated hub reads requests and writes responses with the same table.
//
//   offset 0   bits 0-6 opcode; bit 7 set in a response, clear in a request
//   offset 1   request id, 1..255 (0 is never used)
//   offset 2   the opcode's fields, multi-byte fields most significant byte first
//
// A data item is a count (one byte, two for SetLargeData) followed by that many bytes.
// Plain C++, no state: usable from any thread.

#include "pipecore/midimappings.h"
#include "pipecore/pipe.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace HubCom {

enum class Opcode : uint8_t {
    Status = 0,
    Handshake = 1,
    Acknowledge = 2,
    GetValue = 3,
    SetValue = 4,
    GetPipe = 5,
    SetPipe = 6,
    GetPipelineHead = 7,
    SetPipelineHead = 8,
    SetPipelineOrder = 9,
    ClearStore = 10,
    GetData = 11,
    SetData = 12,
    Command = 13,
    BeginFirmware = 14,
    EraseFirmware = 15,
    CommitPage = 16,
    FirmwareSection = 17,
    Reboot = 18,
    GetMapping = 19,
    SetMapping = 20,
    GetKeyHead = 21,
    SetKeyHead = 22,
    SetParam = 23,
    SetTuningEntry = 24,
    GetTuningEntry = 25,
    GetIndexedData = 26,
    SetIndexedData = 27,
    SetLargeData = 28,
    QueryValue = 29,
};

constexpr uint8_t OPCODE_COUNT = 30;     // opcodes 0..29
constexpr uint8_t RESPONSE_FLAG = 0x80;  // bit 7 of byte 0
constexpr uint8_t OPCODE_MASK = 0x7F;
constexpr size_t HEADER_SIZE = 2;        // opcode and request id
constexpr size_t PIPE_WIRE_SIZE = 12;

// Status codes. The endpoint itself only ever sends STATUS_OUT_OF_SEQUENCE; the others come from
// the hub and are read by the hub mirror.
constexpr uint8_t STATUS_OUT_OF_SEQUENCE = 1;
// Never sent: the code the endpoint reports to its listener (onStatus) for an answer that carries
// a request's id but is not the response that request asks for (an opcode the endpoint does not
// know, or another request's response). The hub has not said that it did the request.
constexpr uint8_t STATUS_UNEXPECTED_ANSWER = 255;

// The response opcode that answers a request of this opcode: Acknowledge for the writes and
// commands, a GetValue response for QueryValue, the request's own opcode for the other reads.
uint8_t answerOpcode(uint8_t requestOpcode);

constexpr uint8_t opcodeByte(Opcode op) { return uint8_t(op); }

// The fields of one opcode in one direction, as lengths of whole packets (header included).
// A layout with a data count ends its fixed part with the count (countSize bytes); the packet is
// then fixedLength + count bytes long. A fixedLength of 0 means the opcode does not travel in
// that direction (SetValue and the other writes are answered by Acknowledge, QueryValue by a
// GetValue response, and the hub sends no Status or Acknowledge requests).
struct FieldLayout
{
    uint8_t fixedLength;
    uint8_t countSize; // 0, 1 or 2
};

struct PacketLayout
{
    FieldLayout request;
    FieldLayout response;
};

// The layout of an opcode; all zero for opcodes above 29.
PacketLayout packetLayout(uint8_t opcode);
FieldLayout fieldLayout(uint8_t opcode, bool response);

// The whole length that the layout gives this packet: the fixed length, plus the data count read
// from the packet for a counted layout. 0 when the opcode has no layout in that direction or the
// packet is too short to hold the fixed part (so the count is not there to read).
size_t layoutLength(uint8_t opcode, bool response, const uint8_t *packet, size_t length);

// True when the packet holds exactly the fields of its layout: the fixed length for a layout
// without data, at least the fixed part and the whole data item for a counted one (bytes after
// the data item are not read).
bool matchesLayout(uint8_t opcode, bool response, const uint8_t *packet, size_t length);

// Size rule: the size of a packet of the given length after the hub's byte encoding. A packet
// sent with ITransport::send may encode to at most MAX_ENCODED_SIZE, one sent with sendLarge
// (SetLargeData only) to at most MAX_LARGE_ENCODED_SIZE. The length is the packet's true length.
constexpr size_t MAX_ENCODED_SIZE = 255;
constexpr size_t MAX_LARGE_ENCODED_SIZE = 1033;
constexpr size_t encodedSize(size_t length) { return (length * 8 + 22) / 7 + 2; }
constexpr bool fitsSend(size_t length) { return encodedSize(length) <= MAX_ENCODED_SIZE; }
constexpr bool fitsSendLarge(size_t length) { return encodedSize(length) <= MAX_LARGE_ENCODED_SIZE; }

// The largest data items the size rule lets through.
constexpr size_t MAX_DATA_COUNT = 214;         // SetData and GetData responses
constexpr size_t MAX_INDEXED_DATA_COUNT = 212; // SetIndexedData and GetIndexedData responses
constexpr size_t MAX_LARGE_DATA_COUNT = 894;   // SetLargeData
static_assert(fitsSend(5 + MAX_DATA_COUNT) && !fitsSend(5 + MAX_DATA_COUNT + 1));
static_assert(fitsSend(7 + MAX_INDEXED_DATA_COUNT) && !fitsSend(7 + MAX_INDEXED_DATA_COUNT + 1));
static_assert(fitsSendLarge(6 + MAX_LARGE_DATA_COUNT) && !fitsSendLarge(6 + MAX_LARGE_DATA_COUNT + 1));

// A pipe record on the wire: record bytes 10 and 11 as they are, then the little-endian words at
// record offsets 0 (32 bits), 4 (32 bits) and 8 (16 bits), each most significant byte first:
// record bytes 10 11 3 2 1 0 7 6 5 4 9 8.
void writePipe(uint8_t *out, const pipe_t &pipe); // 12 bytes
pipe_t readPipe(const uint8_t *in);               // 12 bytes

// A mapping record on the wire is one 64-bit field: its little-endian word at record offset 4 is
// the high half, the word at offset 0 the low half.
uint64_t mappingToWire(const mapping_t &mapping);
mapping_t mappingFromWire(uint64_t value);

// Builds one packet in a fixed buffer. A field that would pass the end of the buffer is not
// written and makes ok() false.
class PacketWriter
{
public:
    static constexpr size_t CAPACITY = 1024;

    PacketWriter(Opcode op, uint8_t requestId, bool response = false);

    PacketWriter &u8(uint8_t value);
    PacketWriter &u16(uint16_t value);
    PacketWriter &u32(uint32_t value);
    PacketWriter &u64(uint64_t value);
    PacketWriter &pipe(const pipe_t &pipe);
    PacketWriter &bytes(const uint8_t *data, size_t count);

    const uint8_t *data() const { return m_bytes.data(); }
    size_t size() const { return m_size; }
    bool ok() const { return m_ok; }

private:
    bool reserve(size_t count);

    std::array<uint8_t, CAPACITY> m_bytes{};
    size_t m_size = 0;
    bool m_ok = true;
};

// Reads the fields of one packet from offset 2 on. A field that would pass the packet's end
// reads as zero (an empty pointer for bytes) and makes ok() false; nothing past the end is read.
class PacketReader
{
public:
    // A packet shorter than its header reads nothing (ok() is false at once).
    PacketReader(const uint8_t *packet, size_t length);

    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    uint64_t u64();
    pipe_t pipe();
    // Points at the next count bytes of the packet (valid while the packet is) and skips them.
    const uint8_t *bytes(size_t count);

    size_t position() const { return m_position; }
    size_t remaining() const { return m_length - m_position; }
    bool ok() const { return m_ok; }

private:
    const uint8_t *take(size_t count);

    const uint8_t *m_packet;
    size_t m_length;
    size_t m_position;
    bool m_ok;
};

} // namespace HubCom
