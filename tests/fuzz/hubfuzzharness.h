#pragma once

// What the fuzz targets that run the hub link over fuzz input share: the input read byte by byte
// (zeros once it runs out), a single port whose answers a target makes from the input as each
// request is written, and the application object with short request time-outs that the mirror
// runs under.
//
// A port either queues its answers for a reader (the finder reads them; the mirror's reader thread
// waits and reads them), or, delivering to the mirror's transport (deliverTo), hands each answer
// to the transport's queue on the writing thread itself: the answer then waits before the
// request's wait begins, no thread is woken, and a time-out of a millisecond tells silence
// (deliveringHubTimeouts). That keeps a run to the work of the code under test.

#include "device/commtransport.h"
#include "device/devicetimeouts.h"
#include "device/icommapi.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

class FuzzInput
{
public:
    FuzzInput(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_pos >= m_size; }
    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    // The next `count` bytes appended to `out`.
    void bytes(std::vector<uint8_t> &out, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            out.push_back(byte());
    }
    // The next `count` bytes (at most 4) as a big-endian word.
    uint32_t word(int count)
    {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i)
            value = value << 8 | byte();
        return value;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Port 1, always there; each request written is answered by makeAnswer (nothing: silence).
class FuzzAnswerPort : public ICommAPI
{
public:
    IListener *listener() const override { return nullptr; }
    void setListener(IListener *) override {}
    void refreshPorts() override {}
    std::vector<CommPortRef> portIds() override { return {CommPortRef(this, 1)}; }
    bool open(int32_t id) override { return id == 1 && (m_open = true); }
    void close(int32_t) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = false;
        m_answers.clear();
        m_cond.notify_all();
    }
    int32_t kind(int32_t) const override { return 3; }
    bool isOpen(int32_t id) const override { return id == 1 && m_open; }
    bool hasHandle(int32_t id) const override { return id == 1; }
    const char *portName(int32_t) const override { return "fuzz"; }
    const char *lastError(int32_t) const override { return ""; }
    bool resync(int32_t) override { return true; }

    // Hands the answers to the transport's queue as they are made while the transport reads
    // this port, and the transport then runs no reader thread (null: queue them for read).
    void deliverTo(CommTransport *transport)
    {
        m_transport = transport;
        if (transport)
            transport->setDelivered(true);
    }

    int32_t write(int32_t, const uint8_t *packet, uint32_t length) override
    {
        if (length < 2)
            return -1;
        std::vector<std::vector<uint8_t>> answers = makeAnswers(packet, length);
        // Delivered while the mirror reads this port; queued for read otherwise (a finder probing).
        if (m_transport && !m_transport->readerPort().isEmpty()) {
            for (const std::vector<uint8_t> &answer : answers) {
                if (!answer.empty())
                    m_transport->deliver(answer.data(), uint32_t(answer.size()));
            }
            return int32_t(length);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        for (std::vector<uint8_t> &answer : answers) {
            if (!answer.empty())
                m_answers.push_back(std::move(answer));
        }
        m_cond.notify_all();
        return int32_t(length);
    }
    int32_t read(int32_t, uint8_t *buffer, uint32_t size) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_answers.empty())
            return 0;
        std::vector<uint8_t> answer = std::move(m_answers.front());
        m_answers.pop_front();
        const uint32_t n = std::min<uint32_t>(size, uint32_t(answer.size()));
        std::memcpy(buffer, answer.data(), n);
        return int32_t(n);
    }
    bool wait(int32_t, int32_t ms) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cond.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !m_answers.empty() || !m_open; });
        return true;
    }

protected:
    // The answer to one request of at least two bytes (opcode, id); called on the writing thread.
    virtual std::vector<uint8_t> makeAnswer(const uint8_t *packet, uint32_t length) = 0;
    // The answers to it, in order: makeAnswer's, unless a port makes several.
    virtual std::vector<std::vector<uint8_t>> makeAnswers(const uint8_t *packet, uint32_t length)
    {
        return {makeAnswer(packet, length)};
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<std::vector<uint8_t>> m_answers;
    bool m_open = false;
    CommTransport *m_transport = nullptr;
};

// The application object the mirror needs, made once for the program named `name` (which must
// outlive the program, as a string literal does).
inline void makeFuzzApplication(const char *name)
{
    static int argc = 1;
    static char *argv[] = {const_cast<char *>(name), nullptr};
    static QCoreApplication application(argc, argv);
}

// Time-outs for a port that delivers its answers to the mirror's transport: an answer is queued
// before its wait begins, so a millisecond tells silence; the idle reader thread looks at its
// port every millisecond, so that stopping it at a disconnect takes no longer.
inline DeviceTimeouts deliveringHubTimeouts()
{
    DeviceTimeouts timeouts;
    timeouts.requestMs = 1;
    timeouts.slowRequestMs = 1;
    timeouts.pingMs = 1;
    timeouts.monitorValueMs = 1;
    timeouts.monitorDataMs = 1;
    timeouts.requestRetries = 0;
    timeouts.readerWaitMs = 1;
    timeouts.readerRetryMs = 1;
    timeouts.eraseWaitMs = 1;
    timeouts.learnPollMs = 0;
    timeouts.eventSliceMs = 1;
    return timeouts;
}

// Time-outs short enough for many runs a second against a hub that answers at once or never.
inline DeviceTimeouts shortHubTimeouts()
{
    DeviceTimeouts timeouts;
    timeouts.requestMs = 20;
    timeouts.slowRequestMs = 20;
    timeouts.pingMs = 10;
    timeouts.monitorValueMs = 10;
    timeouts.monitorDataMs = 10;
    timeouts.requestRetries = 0;
    timeouts.readerWaitMs = 5;
    return timeouts;
}

// One port whose answers are made from the fuzz input as requests are written. The mirror's
// reader thread waits and reads; the GUI thread writes.
class FuzzHubApi : public FuzzAnswerPort
{
public:
    explicit FuzzHubApi(FuzzInput &input) : m_input(input) {}

protected:
    std::vector<uint8_t> makeAnswer(const uint8_t *packet, uint32_t length) override
    {
        const uint8_t opcode = packet[0] & 0x7F;
        const uint8_t id = packet[1];
        std::vector<uint8_t> answer;
        if (m_input.empty())
            return {0x80, id, 2, 0}; // the hub gives up: Status 2
        const uint8_t choice = m_input.byte();
        if (choice >= 248)
            return {}; // silence
        if (choice >= 232)
            return {0x80, id, m_input.byte(), 0};
        if (choice >= 200) {
            answer = {uint8_t(0x80 | (m_input.byte() & 0x1F)), id};
            m_input.bytes(answer, m_input.byte() % 48);
            return answer;
        }
        const auto field = [&](uint32_t from, uint32_t count) {
            for (uint32_t i = 0; i < count; ++i)
                answer.push_back(from + i < length ? packet[from + i] : 0);
        };
        answer = {uint8_t(0x80 | opcode), id};
        switch (opcode) {
        case 1: // Handshake: the last id
            answer.push_back(id);
            break;
        case 3:  // GetValue
        case 29: // QueryValue answers as GetValue
            answer[0] = 0x83;
            if (choice < 16)
                m_input.bytes(answer, 2); // another key
            else
                field(2, 2);
            m_input.bytes(answer, 4);
            break;
        case 5: // GetPipe
            field(2, 1);
            m_input.bytes(answer, 12);
            break;
        case 7: // GetPipelineHead
            field(2, 1);
            answer.push_back(m_input.byte());
            break;
        case 11: { // GetData
            field(2, 2);
            const uint8_t count = uint8_t(m_input.byte() % 215);
            answer.push_back(count);
            m_input.bytes(answer, count);
            break;
        }
        case 19: // GetMapping
            field(2, 2);
            m_input.bytes(answer, 8);
            break;
        case 21: // GetKeyHead
            field(2, 1);
            m_input.bytes(answer, 2);
            break;
        case 25: // GetTuningEntry
            field(2, 2);
            m_input.bytes(answer, 16);
            break;
        case 26: { // GetIndexedData
            field(2, 4);
            const uint8_t count = uint8_t(m_input.byte() % 213);
            answer.push_back(count);
            m_input.bytes(answer, count);
            break;
        }
        default: // writes and commands are acknowledged
            answer[0] = 0x82;
            break;
        }
        return answer;
    }

private:
    FuzzInput &m_input;
};
