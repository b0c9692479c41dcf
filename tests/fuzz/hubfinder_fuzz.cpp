// Hub discovery over ports whose answers come from the fuzz input: one to three ports, each
// request answered by the next choice of the input (a well-formed answer with input bytes in its
// fields, another request id or key, raw bytes, a Status, or silence), two scans, a look-up by
// serial number. No run may crash, read outside a buffer or leak, and the found list must hold
// each description once.

#include "device/devicetimeouts.h"
#include "device/icommapi.h"
#include "device/zentrelfinder.h"
#include "hubfuzzharness.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>
#include <vector>

namespace {

// Ports whose answers are made from the input as requests are written; single-threaded, as the
// finder is.
class FuzzPorts : public ICommAPI
{
public:
    // m_open is indexed by port id, which runs from 1 to count, so slot 0 stays unused and the
    // vector holds count + 1 flags.
    FuzzPorts(FuzzInput &input, int32_t count) : m_input(input), m_count(count), m_open(size_t(count) + 1, false) {}

    IListener *listener() const override { return m_listener; }
    void setListener(IListener *listener) override { m_listener = listener; }
    void refreshPorts() override {}
    std::vector<CommPortRef> portIds() override
    {
        std::vector<CommPortRef> ids;
        for (int32_t id = 1; id <= m_count; ++id)
            ids.emplace_back(this, id);
        return ids;
    }
    bool open(int32_t id) override
    {
        // Each open takes one input byte, and bytes 240 to 255 make it fail. Once the input runs
        // out, byte() returns 0, so every later open succeeds.
        if (!valid(id) || m_input.byte() >= 240)
            return false;
        m_open[size_t(id)] = true;
        return true;
    }
    void close(int32_t id) override
    {
        if (valid(id))
            m_open[size_t(id)] = false;
    }
    int32_t kind(int32_t) const override { return 3; }
    bool isOpen(int32_t id) const override { return valid(id) && m_open[size_t(id)]; }
    bool hasHandle(int32_t id) const override { return valid(id); }
    const char *portName(int32_t) const override { return "fuzz"; }
    const char *lastError(int32_t) const override { return ""; }
    bool resync(int32_t) override { return true; }
    // A wait returns false only on bytes 250 to 255, so exhausted input always reports data ready.
    bool wait(int32_t, int32_t) override { return m_input.byte() < 250; }

    int32_t write(int32_t id, const uint8_t *packet, uint32_t length) override
    {
        if (!isOpen(id) || length < 2)
            return -1;
        // A byte of 252 or more fails the write before any answer is made, so nothing is queued
        // for it.
        if (m_input.byte() >= 252)
            return -1;
        std::vector<uint8_t> answer = makeAnswer(packet, length);
        // A silent answer comes back empty and is not queued, so the next read finds nothing for
        // this request.
        if (!answer.empty())
            m_answers.push_back(std::move(answer));
        return int32_t(length);
    }
    int32_t read(int32_t id, uint8_t *buffer, uint32_t size) override
    {
        if (!isOpen(id))
            return -1;
        // With nothing queued, a read returns 0 while input remains and -1 once it is gone. That
        // error ends a reader that would otherwise poll forever.
        if (m_answers.empty())
            return m_input.empty() ? -1 : 0;
        std::vector<uint8_t> answer = std::move(m_answers.front());
        m_answers.pop_front();
        // An answer longer than the buffer is cut to size, and the rest is dropped rather than
        // kept for the next read.
        const uint32_t n = std::min<uint32_t>(size, uint32_t(answer.size()));
        std::memcpy(buffer, answer.data(), n);
        return int32_t(n);
    }

private:
    bool valid(int32_t id) const { return id >= 1 && id <= m_count; }

    std::vector<uint8_t> makeAnswer(const uint8_t *packet, uint32_t length)
    {
        const uint8_t opcode = packet[0] & 0x7F;
        uint8_t id = packet[1];
        // Once the input runs out, every request gets a Status 2 answer under its own id.
        if (m_input.empty())
            return {0x80, id, 2, 0};
        const uint8_t choice = m_input.byte();
        if (choice >= 248)
            return {}; // silence
        if (choice >= 236)
            return {0x80, id, m_input.byte(), 0};
        // Choices 220 to 235 change only the id and then fall through to the well-formed answer
        // below. For example, choice 225 answers under the id given by the next input byte.
        if (choice >= 220)
            id = m_input.byte(); // an answer under another id
        std::vector<uint8_t> answer;
        if (choice >= 200 && choice < 220) {
            // Choices 200 to 219 give a response opcode from the input's low five bits and up to
            // 47 raw bytes.
            answer = {uint8_t(0x80 | (m_input.byte() & 0x1F)), id};
            m_input.bytes(answer, m_input.byte() % 48);
            return answer;
        }
        // field copies request bytes from offset `from`, padding with zeros past the request's
        // end.
        const auto field = [&](uint32_t from, uint32_t count) {
            for (uint32_t i = 0; i < count; ++i)
                answer.push_back(from + i < length ? packet[from + i] : 0);
        };
        answer = {uint8_t(0x80 | opcode), id};
        switch (opcode) {
        case 1: // Handshake
            answer.push_back(m_input.byte());
            break;
        case 3: // GetValue
            // Choices below 24 answer GetValue under a key taken from the input instead of the one
            // asked for.
            if (choice < 24)
                m_input.bytes(answer, 2); // another key
            else
                field(2, 2);
            m_input.bytes(answer, 4);
            break;
        case 11: { // GetData
            if (choice < 24)
                m_input.bytes(answer, 2);
            else
                field(2, 2);
            // The count is at most 214, so a GetData answer is at most 2 + 2 + 1 + 214 = 219
            // bytes.
            const uint8_t count = uint8_t(m_input.byte() % 215);
            answer.push_back(count);
            m_input.bytes(answer, count);
            break;
        }
        default:
            answer[0] = 0x82;
            break;
        }
        return answer;
    }

    FuzzInput &m_input;
    int32_t m_count;
    std::vector<bool> m_open;
    std::deque<std::vector<uint8_t>> m_answers;
    IListener *m_listener = nullptr;
};

class CheckingListener : public ZentrelFinder::IListener
{
public:
    void hubsChanged(const std::vector<ZentrelFinder::Zentrel> &added, const std::vector<ZentrelFinder::Zentrel> &removed) override
    {
        // With at most three ports, one change reporting more than three hubs added or removed
        // means duplicates.
        if (added.size() > 3 || removed.size() > 3)
            abort();
    }
};

void checkDistinct(const ZentrelFinder &finder)
{
    std::set<QString> seen;
    for (const ZentrelFinder::Zentrel &hub : finder.hubs()) {
        // An empty description, or one already seen, aborts the run.
        if (!seen.insert(hub.description).second || hub.description.isEmpty())
            abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    DeviceTimeouts timeouts;
    // These time-outs are set once for the process, so probes against silent ports finish within a
    // few milliseconds.
    timeouts.probeAnswerMs = 0;
    timeouts.probeReplyMs = 2;
    timeouts.probePollMs = 1;
    setDeviceTimeouts(timeouts);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput input(data, size);
    FuzzPorts ports(input, 1 + input.byte() % 3);
    CheckingListener listener;
    {
        ZentrelFinder finder(&ports);
        finder.setListener(&listener);
        finder.findHubs(true);
        checkDistinct(finder);
        // The skipped port id is 1 to 3 whatever the port count, so it may name a port that does
        // not exist (count 1, skip 3).
        const CommPortRef skip(&ports, 1 + input.byte() % 3);
        finder.findHubs(false, &skip, nullptr);
        checkDistinct(finder);
        ZentrelFinder::Zentrel found;
        for (const ZentrelFinder::Zentrel &hub : finder.hubs()) {
            // Every hub in the list must be found again by its own serial number.
            if (!finder.findBySerial(hub.serialNumber, found))
                abort();
        }
    }
    // The finder is destroyed at the end of the block above, and after that the ports must hold no
    // listener.
    if (ports.listener() != nullptr)
        abort();
    return 0;
}
