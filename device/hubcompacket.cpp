#include "device/hubcompacket.h"

#include <cstring>

namespace HubCom {

namespace {

// Whole packet lengths, header included; a counted layout's fixed part ends with its count.
// Indexed by opcode.
constexpr PacketLayout LAYOUTS[OPCODE_COUNT] = {
    /* Status           */ {{0, 0}, {4, 0}},  // code, reserved byte
    /* Handshake        */ {{2, 0}, {3, 0}},  // last id
    /* Acknowledge      */ {{0, 0}, {2, 0}},
    /* GetValue         */ {{4, 0}, {8, 0}},  // key u16 | key u16, value u32
    /* SetValue         */ {{8, 0}, {0, 0}},  // key u16, value u32
    /* GetPipe          */ {{3, 0}, {15, 0}}, // pipe id | pipe id, pipe record
    /* SetPipe          */ {{15, 0}, {0, 0}}, // pipe id, pipe record
    /* GetPipelineHead  */ {{3, 0}, {4, 0}},  // port | port, pipe id
    /* SetPipelineHead  */ {{4, 0}, {0, 0}},  // port, pipe id
    /* SetPipelineOrder */ {{4, 0}, {0, 0}},  // pipe id, index
    /* ClearStore       */ {{3, 0}, {0, 0}},  // store
    /* GetData          */ {{4, 0}, {5, 1}},  // key u16 | key u16, count u8, data
    /* SetData          */ {{5, 1}, {0, 0}},  // key u16, count u8, data
    /* Command          */ {{8, 0}, {0, 0}},  // code u16, argument u32
    /* BeginFirmware    */ {{6, 0}, {0, 0}},  // byte count u32
    /* EraseFirmware    */ {{2, 0}, {0, 0}},
    /* CommitPage       */ {{4, 0}, {0, 0}},  // page u16
    /* FirmwareSection  */ {{4, 0}, {0, 0}},  // length u16
    /* Reboot           */ {{3, 0}, {0, 0}},  // mode
    /* GetMapping       */ {{4, 0}, {12, 0}}, // index u16 | index u16, mapping u64
    /* SetMapping       */ {{12, 0}, {0, 0}}, // index u16, mapping u64
    /* GetKeyHead       */ {{3, 0}, {5, 0}},  // key | key, head u16
    /* SetKeyHead       */ {{5, 0}, {0, 0}},  // key, head u16
    /* SetParam         */ {{8, 0}, {0, 0}},  // pipe id, parameter, value u32
    /* SetTuningEntry   */ {{19, 0}, {0, 0}}, // entry, first u64, second u64
    /* GetTuningEntry   */ {{4, 0}, {20, 0}}, // slot, entry | slot, entry, first u64, second u64
    /* GetIndexedData   */ {{6, 0}, {7, 1}},  // key u16, index u16 | key u16, index u16, count u8, data
    /* SetIndexedData   */ {{7, 1}, {0, 0}},  // key u16, index u16, count u8, data
    /* SetLargeData     */ {{6, 2}, {0, 0}},  // key u16, count u16, data
    /* QueryValue       */ {{8, 0}, {0, 0}},  // key u16, argument u32
};

// The record byte that travels at each wire position of a pipe record.
constexpr uint8_t PIPE_WIRE_ORDER[PIPE_WIRE_SIZE] = {10, 11, 3, 2, 1, 0, 7, 6, 5, 4, 9, 8};

} // namespace

PacketLayout packetLayout(uint8_t opcode)
{
    if (opcode >= OPCODE_COUNT)
        return {};
    return LAYOUTS[opcode];
}

uint8_t answerOpcode(uint8_t requestOpcode)
{
    if (requestOpcode == opcodeByte(Opcode::QueryValue))
        return opcodeByte(Opcode::GetValue);
    // A request whose own opcode has a response layout is answered by that response.
    if (requestOpcode < OPCODE_COUNT && LAYOUTS[requestOpcode].response.fixedLength != 0
        && requestOpcode != opcodeByte(Opcode::Status) && requestOpcode != opcodeByte(Opcode::Acknowledge))
        return requestOpcode;
    return opcodeByte(Opcode::Acknowledge);
}

FieldLayout fieldLayout(uint8_t opcode, bool response)
{
    const PacketLayout layout = packetLayout(opcode);
    return response ? layout.response : layout.request;
}

size_t layoutLength(uint8_t opcode, bool response, const uint8_t *packet, size_t length)
{
    const FieldLayout layout = fieldLayout(opcode, response);
    if (layout.fixedLength == 0 || length < layout.fixedLength)
        return 0;
    size_t count = 0;
    for (size_t i = layout.fixedLength - layout.countSize; i < layout.fixedLength; ++i)
        count = count << 8 | packet[i];
    return layout.fixedLength + count;
}

bool matchesLayout(uint8_t opcode, bool response, const uint8_t *packet, size_t length)
{
    const size_t whole = layoutLength(opcode, response, packet, length);
    if (whole == 0)
        return false;
    return fieldLayout(opcode, response).countSize == 0 ? whole == length : whole <= length;
}

void writePipe(uint8_t *out, const pipe_t &pipe)
{
    for (size_t i = 0; i < PIPE_WIRE_SIZE; ++i)
        out[i] = pipe.bytes[PIPE_WIRE_ORDER[i]];
}

pipe_t readPipe(const uint8_t *in)
{
    pipe_t pipe{};
    for (size_t i = 0; i < PIPE_WIRE_SIZE; ++i)
        pipe.bytes[PIPE_WIRE_ORDER[i]] = in[i];
    return pipe;
}

uint64_t mappingToWire(const mapping_t &mapping)
{
    return uint64_t(mapping_word1(&mapping)) << 32 | mapping_word0(&mapping);
}

mapping_t mappingFromWire(uint64_t value)
{
    return mapping_from_words(uint32_t(value), uint32_t(value >> 32));
}

PacketWriter::PacketWriter(Opcode op, uint8_t requestId, bool response)
{
    m_bytes[0] = uint8_t(opcodeByte(op) | (response ? RESPONSE_FLAG : 0));
    m_bytes[1] = requestId;
    m_size = HEADER_SIZE;
}

bool PacketWriter::reserve(size_t count)
{
    if (!m_ok || count > CAPACITY - m_size) {
        m_ok = false;
        return false;
    }
    return true;
}

PacketWriter &PacketWriter::u8(uint8_t value)
{
    if (reserve(1))
        m_bytes[m_size++] = value;
    return *this;
}

PacketWriter &PacketWriter::u16(uint16_t value)
{
    if (reserve(2)) {
        m_bytes[m_size++] = uint8_t(value >> 8);
        m_bytes[m_size++] = uint8_t(value);
    }
    return *this;
}

PacketWriter &PacketWriter::u32(uint32_t value)
{
    if (reserve(4)) {
        for (int shift = 24; shift >= 0; shift -= 8)
            m_bytes[m_size++] = uint8_t(value >> shift);
    }
    return *this;
}

PacketWriter &PacketWriter::u64(uint64_t value)
{
    if (reserve(8)) {
        for (int shift = 56; shift >= 0; shift -= 8)
            m_bytes[m_size++] = uint8_t(value >> shift);
    }
    return *this;
}

PacketWriter &PacketWriter::pipe(const pipe_t &pipe)
{
    if (reserve(PIPE_WIRE_SIZE)) {
        writePipe(m_bytes.data() + m_size, pipe);
        m_size += PIPE_WIRE_SIZE;
    }
    return *this;
}

PacketWriter &PacketWriter::bytes(const uint8_t *data, size_t count)
{
    if (count != 0 && (data == nullptr || !reserve(count))) {
        m_ok = false;
        return *this;
    }
    if (count != 0)
        std::memcpy(m_bytes.data() + m_size, data, count);
    m_size += count;
    return *this;
}

PacketReader::PacketReader(const uint8_t *packet, size_t length)
    : m_packet(packet), m_length(length), m_position(length < HEADER_SIZE ? length : HEADER_SIZE),
      m_ok(length >= HEADER_SIZE && packet != nullptr)
{
}

const uint8_t *PacketReader::take(size_t count)
{
    if (!m_ok || count > m_length - m_position) {
        m_ok = false;
        return nullptr;
    }
    const uint8_t *field = m_packet + m_position;
    m_position += count;
    return field;
}

uint8_t PacketReader::u8()
{
    const uint8_t *p = take(1);
    return p ? p[0] : 0;
}

uint16_t PacketReader::u16()
{
    const uint8_t *p = take(2);
    return p ? uint16_t(p[0] << 8 | p[1]) : 0;
}

uint32_t PacketReader::u32()
{
    const uint8_t *p = take(4);
    return p ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3] : 0;
}

uint64_t PacketReader::u64()
{
    const uint8_t *p = take(8);
    if (!p)
        return 0;
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = value << 8 | p[i];
    return value;
}

pipe_t PacketReader::pipe()
{
    const uint8_t *p = take(PIPE_WIRE_SIZE);
    return p ? readPipe(p) : pipe_t{};
}

const uint8_t *PacketReader::bytes(size_t count)
{
    if (count == 0)
        return m_ok ? m_packet + m_position : nullptr;
    return take(count);
}

} // namespace HubCom
