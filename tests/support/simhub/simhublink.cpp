#include "simhub/simhublink.h"

#include "device/serialframe.h"

void SimHubLink::receiveBytes(const uint8_t *bytes, size_t count)
{
    if (!bytes || count == 0)
        return;
    m_received.insert(m_received.end(), bytes, bytes + count);
    uint8_t packet[SERIAL_FRAME_MAX_PAYLOAD];
    for (;;) {
        if (m_received.size() >= 2 && m_received[0] == 0 && m_received[1] == 0) {
            // Padding: skip the run of zeros but its last byte, which may be a frame's first.
            size_t run = 2;
            while (run < m_received.size() && m_received[run] == 0)
                ++run;
            m_received.erase(m_received.begin(), m_received.begin() + ptrdiff_t(run - 1));
            m_skippedZeros += run - 1;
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
        if (answer.empty() || answer.size() > SERIAL_FRAME_MAX_PAYLOAD)
            continue;
        std::vector<uint8_t> frame;
        appendSerialFrame(frame, answer.data(), uint32_t(answer.size()));
        m_hub.damageFrame(frame, answer[0] & HubCom::OPCODE_MASK); // the wire's faults, when any are set
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}
