// Whatever an editor sends, the simulated hub must never crash, never read past a packet and
// always answer with a well-formed response carrying the request's id. The input is a script of
// steps: request packets, serial bytes with frames, time passing, MIDI arriving, hub-side changes
// and faults. At the end the state dump must load back into an equal hub.

#include "device/hubcompacket.h"
#include "device/serialframe.h"
#include "simhub/simhub.h"
#include "simhub/simhublink.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <deque>
#include <vector>

namespace {

class Script
{
public:
    Script(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    bool done() const { return m_pos >= m_size; }
    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    // The next count bytes, copied (fewer at the end of the input).
    std::vector<uint8_t> bytes(size_t count)
    {
        count = std::min(count, m_size - m_pos);
        std::vector<uint8_t> out(m_data + m_pos, m_data + m_pos + count);
        m_pos += count;
        return out;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

void checkAnswer(const SimBytes &answer, uint8_t requestId)
{
    if (answer.size() < 2 || (answer[0] & HubCom::RESPONSE_FLAG) == 0 || answer[1] != requestId)
        abort();
    const uint8_t opcode = answer[0] & HubCom::OPCODE_MASK;
    if (!HubCom::matchesLayout(opcode, true, answer.data(), answer.size()))
        abort();
    if (HubCom::layoutLength(opcode, true, answer.data(), answer.size()) != answer.size())
        abort(); // no bytes after the fields
    if (answer.size() > 255)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Script script(data, size);
    SimHubConfig config;
    config.pipeCount = uint16_t(1 + script.byte()); // 1 to 256 slots
    config.mappingCount = uint16_t(script.byte() * 4);
    config.presetCount = uint8_t(1 + (script.byte() & 7));
    config.microtuningCount = script.byte() & 15; // above 8 is cut to 8
    config.firmwareVersion = simVersionWord(1, script.byte() & 31, script.byte() & 15);
    config.mode = (script.byte() & 7) == 0 ? 1 : 2;
    config.probeCapacity = 64 + script.byte() * 4;
    auto clock = std::make_shared<ManualSimClock>();
    SimHub hub(config, clock);
    SimHubLink link(hub);
    // Answers leave in the order of the requests they answer: each must be the answer the log
    // recorded for the next answered request, and carry that request's id.
    size_t logPos = 0;
    const auto released = [&](const SimBytes &answer) {
        const std::deque<SimLogEntry> &log = hub.requestLog();
        while (logPos < log.size() && log[logPos].answer.empty())
            ++logPos;
        if (logPos == log.size() || log[logPos].answer != answer)
            abort(); // an answer nobody asked for, or out of order
        checkAnswer(answer, log[logPos].request[1]);
        ++logPos;
    };
    const auto takeAnswers = [&]() {
        for (const SimBytes &answer : hub.takeAnswers())
            released(answer);
    };

    for (int steps = 0; steps < 2000 && !script.done(); ++steps) {
        switch (script.byte() % 10) {
        case 0:
        case 1:
        case 2: { // one request packet, opcode 0-31 made likely
            std::vector<uint8_t> packet = script.bytes(script.byte());
            if (!packet.empty())
                packet[0] &= 0x9F;
            hub.receive(packet.data(), packet.size());
            break;
        }
        case 3: { // framed bytes, as the serial line carries them
            const std::vector<uint8_t> bytes = script.bytes(script.byte());
            link.receiveBytes(bytes.data(), bytes.size());
            std::vector<uint8_t> out = link.takeOutput();
            uint8_t buffer[1024];
            int32_t n;
            while ((n = takeSerialFrame(out, buffer, sizeof buffer)) > 0)
                released(SimBytes(buffer, buffer + n));
            if (n < 0 || !out.empty())
                abort(); // the link frames every answer whole
            break;
        }
        case 4:
            clock->advance(script.byte() * 4);
            break;
        case 5: {
            const std::vector<uint8_t> bytes = script.bytes(4);
            if (bytes.size() == 4)
                hub.injectMidi({{bytes[0], bytes[1], bytes[2], bytes[3]}});
            break;
        }
        case 6: {
            const uint8_t what = script.byte();
            if (what < 64) {
                hub.switchPreset(script.byte());
            } else if (what < 128) {
                const pipe_id_t id = script.byte();
                const std::vector<uint8_t> bytes = script.bytes(12);
                pipe_t record{};
                if (!bytes.empty()) // the input may have run out
                    std::memcpy(record.bytes, bytes.data(), bytes.size());
                hub.changePipe(id, record);
            } else {
                const pipe_id_t id = script.byte();
                const uint8_t param = script.byte();
                hub.changeParam(id, param, int8_t(script.byte()));
            }
            break;
        }
        case 7:
            hub.failRequests(script.byte(), script.byte(), script.byte() & 3);
            break;
        case 8: {
            const uint8_t what = script.byte();
            if (what < 32)
                hub.goSilent(what);
            else if (what < 64)
                hub.setHandshakeDelay(what - 32);
            else if (what < 80)
                hub.unplug();
            else if (what < 96)
                hub.replug(what & 1);
            else
                hub.setProbeEventForm(what & 1 ? ProbeEncoder::EventForm::Raw : ProbeEncoder::EventForm::Compact);
            break;
        }
        default:
            takeAnswers();
            break;
        }
    }
    clock->advance(1000);
    takeAnswers();

    // The state, however it was reached, loads back as itself.
    SimHub copy(config);
    std::string error;
    if (!copy.loadState(hub.dumpState(), &error) || !(copy.state() == hub.state()))
        abort();
    return 0;
}
