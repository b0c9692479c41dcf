// Packets arriving from a hub, handed to the editor's HubCom endpoint between requests: nothing
// is read past a packet (each is copied to a buffer of its exact size), the listener only gets
// data inside the packet, accepted ids are the packet's own, a request is answered only by the
// response it asks for, and every reply the endpoint sends is a well-formed Status packet.

#include "device/hubcomendpoint.h"
#include "device/hubcompacket.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

class CheckingTransport : public HubCom::ITransport
{
public:
    bool send(const uint8_t *packet, uint8_t length) override
    {
        check(packet, length);
        return true;
    }
    bool sendLarge(const uint8_t *packet, uint16_t length) override
    {
        check(packet, length);
        return true;
    }

private:
    static void check(const uint8_t *packet, size_t length)
    {
        if (length < 2)
            abort();
        // A Status reply carries the last id, which is 0 until the first request or handshake.
        if ((packet[0] & 0x80) != 0) {
            if (!(length == 4 && packet[0] == 0x80 && packet[2] == 1 && packet[3] == 0))
                abort();
        } else if (packet[1] == 0 || !HubCom::matchesLayout(packet[0], false, packet, length)) {
            abort(); // a request always has an id and exactly its fields
        }
    }
};

class CheckingListener : public HubCom::IListener
{
public:
    const uint8_t *packet = nullptr;
    size_t length = 0;
    unsigned sum = 0;

    void onStatus(uint8_t id, uint8_t) override { checkId(id); }
    void onAcknowledge(uint8_t id) override { checkId(id); }
    void onValue(uint8_t id, uint16_t, uint32_t) override { checkId(id); }
    void onPipe(uint8_t id, uint8_t, const pipe_t &) override { checkId(id); }
    void onPipelineHead(uint8_t id, uint8_t, uint8_t) override { checkId(id); }
    void onData(uint8_t id, uint16_t, const uint8_t *data, uint8_t count) override
    {
        checkId(id);
        checkInside(data, count);
    }
    void onIndexedData(uint8_t id, uint16_t, uint16_t, const uint8_t *data, uint8_t count) override
    {
        checkId(id);
        checkInside(data, count);
    }
    void onKeyHead(uint8_t id, uint8_t, uint16_t) override { checkId(id); }
    void onMapping(uint8_t id, uint16_t, uint64_t) override { checkId(id); }
    void onTuningEntry(uint8_t id, uint8_t, uint8_t, uint64_t, uint64_t) override { checkId(id); }

private:
    void checkId(uint8_t id) const
    {
        if (id == 0 || id != packet[1])
            abort();
    }
    void checkInside(const uint8_t *data, size_t count)
    {
        if (count == 0)
            return;
        if (data < packet || data + count > packet + length)
            abort();
        for (size_t i = 0; i < count; ++i)
            sum += data[i]; // ASan sees any read past the packet
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CheckingTransport transport;
    CheckingListener listener;
    HubCom::Endpoint endpoint;
    endpoint.setTransport(&transport);
    endpoint.setListener(&listener);

    // Each step: a control byte (bit 7: send a request first, so that the answer can match; bits
    // 0-6 with the next byte: the packet's length), then the packet.
    size_t i = 0;
    uint8_t sentId = 0;
    uint8_t sentOpcode = 0;
    while (i + 2 <= size) {
        const uint8_t control = data[i++];
        const size_t wanted = (size_t(control & 0x7F) << 8 | data[i++]) % 1100;
        const size_t length = std::min(wanted, size - i);
        if (control & 0x80) {
            static const uint8_t bytes[4] = {1, 2, 3, 4};
            switch (length % 4) {
            case 0: sentId = endpoint.getValue(uint16_t(length)); sentOpcode = 3; break;
            case 1: sentId = endpoint.getData(uint16_t(length)); sentOpcode = 11; break;
            case 2: sentId = endpoint.setData(1, bytes, length % 5); sentOpcode = 12; break;
            default: sentId = endpoint.getIndexedData(1, uint16_t(length)); sentOpcode = 26; break;
            }
        }
        std::unique_ptr<uint8_t[]> packet(new uint8_t[length ? length : 1]);
        if (length)
            std::memcpy(packet.get(), data + i, length);
        i += length;
        listener.packet = packet.get();
        listener.length = length;
        const uint8_t firstId = length >= 2 ? packet[1] : 0;
        const uint8_t accepted = endpoint.handlePacket(packet.get(), uint32_t(length));
        if (accepted != 0 && accepted != firstId)
            abort();
        if (length >= 2 && (packet[0] & 0x80) != 0)
            abort(); // byte 0 holds the bare opcode afterwards
        if (accepted != 0 && accepted == sentId && packet[0] != HubCom::answerOpcode(sentOpcode))
            abort(); // only the response a request asks for answers it
    }
    return 0;
}
