#pragma once

// What the fuzz targets that run the hub link over fuzz input share: the input read byte by byte
// (zeros once it runs out), a single port whose answers a target makes from the input as each
// request is written (the mirror's reader thread waits and reads; the GUI thread writes), and the
// application object with short request time-outs that the mirror runs under.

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

    int32_t write(int32_t, const uint8_t *packet, uint32_t length) override
    {
        if (length < 2)
            return -1;
        std::vector<uint8_t> answer = makeAnswer(packet, length);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!answer.empty())
            m_answers.push_back(std::move(answer));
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

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<std::vector<uint8_t>> m_answers;
    bool m_open = false;
};

// The application object the mirror needs, made once for the program named `name` (which must
// outlive the program, as a string literal does).
inline void makeFuzzApplication(const char *name)
{
    static int argc = 1;
    static char *argv[] = {const_cast<char *>(name), nullptr};
    static QCoreApplication application(argc, argv);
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
