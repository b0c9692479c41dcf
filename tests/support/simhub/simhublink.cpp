#include "simhub/simhublink.h"

#include "device/serialframe.h"

namespace {

// The check bytes that make an empty payload pass: C0 and C1 each 00 or FF.
bool isEmptyFrameCheck(uint8_t c0, uint8_t c1) { return (c0 == 0 || c0 == 0xFF) && (c1 == 0 || c1 == 0xFF); }

} // namespace

void SimHubLink::receiveBytes(const uint8_t *bytes, size_t count)
{
    if (!bytes || count == 0)
        return;
    m_received.insert(m_received.end(), bytes, bytes + count);
    uint8_t packet[SERIAL_FRAME_MAX_PAYLOAD];
    for (;;) {
        if (m_received.size() >= 2 && m_received[0] == 0 && m_received[1] == 0) {
            if (m_received.size() < 4)
                break;
            if (isEmptyFrameCheck(m_received[2], m_received[3])) {
                m_received.erase(m_received.begin(), m_received.begin() + 4);
                ++m_emptyFrames;
            } else {
                m_received.erase(m_received.begin());
                ++m_skippedZeros;
            }
            continue;
        }
        const int32_t n = takeSerialFrame(m_received, packet, sizeof packet);
        if (n < 0) {
            ++m_badFrames;
            continue;
        }
        if (n == 0)
            break; // the frame is not whole yet
        ++m_packets;
        m_hub.receive(packet, size_t(n));
    }
}

std::vector<uint8_t> SimHubLink::takeOutput()
{
    std::vector<uint8_t> out;
    for (const SimBytes &answer : m_hub.takeAnswers()) {
        if (answer.size() <= SERIAL_FRAME_MAX_PAYLOAD)
            appendSerialFrame(out, answer.data(), uint32_t(answer.size()));
    }
    return out;
}
