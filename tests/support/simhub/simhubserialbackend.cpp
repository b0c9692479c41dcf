/*
 * Connects the serial back-end interfaces to in-process simulated hubs.
 * SimHubSerialBackend::listPorts asks each SimHubPort whether its hub is plugged and snapshots the
 * plugged ones into a SimHubPortList, whose copyPort hands out SimHubSerialPort handles sharing
 * that SimHubPort. Every handle call goes through the SimHubPort, which holds one mutex over the
 * hub and its SimHubLink: written bytes enter the link, pump moves the link's answers into
 * m_output, and reads take them from there. Waiters sleep on m_cond and are woken by write,
 * interrupt, withHub and notify; interrupts are a counter that each SimHubEventSet compares with
 * the count it last saw.
 */
#include "simhub/simhubserialbackend.h"

#include <algorithm>
#include <chrono>

namespace {

class SimHubEventSet : public ISerialEventSet
{
public:
    // Starts from the port's current interrupt count, so only interrupts made after the set exists
    // end its waits; wait then advances m_seen, so one interrupt ends one wait of this set.
    explicit SimHubEventSet(std::shared_ptr<SimHubPort> port) : m_port(std::move(port)), m_seen(m_port->interrupts()) {}
    bool wait(int milliseconds) override { return m_port->wait(milliseconds, m_seen); }
    void interrupt() override { m_port->interrupt(); }

private:
    std::shared_ptr<SimHubPort> m_port;
    uint64_t m_seen;
};

class SimHubSerialPort : public ISerialPort
{
public:
    SimHubSerialPort(SerialPortInfo info, std::shared_ptr<SimHubPort> port) : m_info(std::move(info)), m_port(std::move(port)) {}
    ~SimHubSerialPort() override { close(); }

    const SerialPortInfo &info() const override { return m_info; }
    bool open() override
    {
        // Fails only while the hub is unplugged, with m_error holding the text for
        // lastErrorMessage.
        m_opened = m_port->open();
        if (!m_opened)
            m_error = "device not present";
        return m_opened;
    }
    void close() override
    {
        // Only a handle that opened closes the shared port; the port keeps one open flag for all
        // handles on it.
        if (m_opened)
            m_port->close();
        m_opened = false;
    }
    // Line settings have no effect on the simulation; they succeed exactly while the handle is
    // open.
    bool setNoFlowControl() override { return m_opened; }
    bool setBaudrate(int) override { return m_opened; }
    std::unique_ptr<ISerialEventSet> newReceiveEventSet() override
    {
        return m_opened ? std::make_unique<SimHubEventSet>(m_port) : nullptr;
    }
    int inputWaiting() override { return m_opened ? m_port->waiting() : -1; }
    // The timeout is ignored: the read returns at once with whatever is ready, possibly 0 bytes.
    int blockingRead(void *buffer, size_t count, unsigned) override { return nonblockingRead(buffer, count); }
    int nonblockingRead(void *buffer, size_t count) override { return m_opened ? m_port->read(buffer, count) : -1; }
    int blockingWrite(const void *data, size_t count, unsigned) override
    {
        return m_opened ? m_port->write(data, count) : -1;
    }
    bool flushBoth() override
    {
        if (!m_opened)
            return false;
        // Only received bytes are discarded; written bytes have already reached the hub.
        m_port->flushInput();
        return true;
    }
    bool drain() override { return m_opened; }
    std::string lastErrorMessage() const override { return m_error; }

private:
    SerialPortInfo m_info;
    std::shared_ptr<SimHubPort> m_port;
    bool m_opened = false;
    std::string m_error;
};

class SimHubPortList : public ISerialPortList
{
public:
    void add(const SerialPortInfo &info, std::shared_ptr<SimHubPort> port)
    {
        m_infos.push_back(info);
        m_ports.push_back(std::move(port));
    }
    size_t size() const override { return m_infos.size(); }
    const SerialPortInfo &info(size_t index) const override { return m_infos.at(index); }
    std::unique_ptr<ISerialPort> copyPort(size_t index) const override
    {
        // Each call makes a new, unopened handle on the same shared SimHubPort.
        return std::make_unique<SimHubSerialPort>(m_infos.at(index), m_ports.at(index));
    }

private:
    std::vector<SerialPortInfo> m_infos;
    std::vector<std::shared_ptr<SimHubPort>> m_ports;
};

} // namespace

SimHubPort::SimHubPort(std::string name, std::shared_ptr<SimHub> hub)
    : m_name(std::move(name)), m_hub(std::move(hub)), m_link(*m_hub)
{
}

bool SimHubPort::listing(SerialPortInfo *info)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hub->poll(); // a restart may be over by now
    if (!m_hub->isPlugged())
        return false;
    info->name = m_name;
    info->usbSerial = m_hub->usbSerial();
    info->usb = true;
    return true;
}

bool SimHubPort::open()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hub->poll();
    if (!m_hub->isPlugged())
        return false;
    m_open = true;
    return true;
}

void SimHubPort::close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = false;
}

bool SimHubPort::isOpen()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_open;
}

void SimHubPort::pump()
{
    // Called only with m_mutex held; appends every answer the link has ready, keeping bytes in
    // arrival order.
    const std::vector<uint8_t> bytes = m_link.takeOutput();
    m_output.insert(m_output.end(), bytes.begin(), bytes.end());
}

int SimHubPort::write(const void *data, size_t count)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_hub->isPlugged())
            return -1;
        // The hub gets the bytes at once; pumping right after makes answers that are already due
        // readable without a wait.
        m_link.receiveBytes(static_cast<const uint8_t *>(data), count);
        pump();
    }
    // Notified after the lock is released so a woken reader can take the mutex at once.
    m_cond.notify_all();
    return int(count);
}

int SimHubPort::waiting()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_hub->isPlugged())
        return -1;
    pump();
    // Capped at 1 << 20 (1048576) bytes so the count fits the int result.
    return int(std::min<size_t>(m_output.size(), 1 << 20));
}

int SimHubPort::read(void *buffer, size_t count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_hub->isPlugged())
        return -1;
    pump();
    // Example: count 10 with 4 bytes ready copies and removes 4 and returns 4; nothing ready
    // returns 0.
    const size_t n = std::min(count, m_output.size());
    std::copy(m_output.begin(), m_output.begin() + ptrdiff_t(n), static_cast<uint8_t *>(buffer));
    m_output.erase(m_output.begin(), m_output.begin() + ptrdiff_t(n));
    return int(n);
}

bool SimHubPort::wait(int milliseconds, uint64_t &interruptsSeen)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Negative times count as 0, so the loop still checks once before timing out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(milliseconds, 0));
    for (;;) {
        // An unseen interrupt is checked first, so it ends the wait with false even when bytes are
        // ready.
        if (m_interrupts != interruptsSeen) {
            interruptsSeen = m_interrupts;
            return false;
        }
        if (!m_hub->isPlugged())
            return false;
        pump();
        if (!m_output.empty())
            return true;
        auto until = deadline;
        // Example: an answer due at 1500 ms on the hub's clock with nowMs 1200 wakes the wait
        // after 301 ms unless the deadline comes first; the extra millisecond makes the answer due
        // when it looks again.
        if (const std::optional<uint64_t> due = m_hub->nextAnswerDueMs()) {
            // A held answer: look again when it falls due (on a steady clock that is real time).
            const uint64_t now = m_hub->clock().nowMs();
            const uint64_t delay = *due > now ? *due - now : 0;
            until = std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(delay + 1));
        }
        // Timing out still returns true, like a serial wait ending after its time; the caller then
        // finds no bytes.
        if (std::chrono::steady_clock::now() >= deadline)
            return true;
        m_cond.wait_until(lock, until);
    }
}

void SimHubPort::interrupt()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_interrupts;
    }
    m_cond.notify_all();
}

uint64_t SimHubPort::interrupts()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_interrupts;
}

void SimHubPort::flushInput()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    pump();
    m_output.clear();
}

std::unique_ptr<ISerialPortList> SimHubSerialBackend::listPorts()
{
    // Counts every call and lets a test make listing fail with nullptr; hubs not plugged at this
    // moment are left out of the list.
    ++listings;
    if (listingFails)
        return nullptr;
    auto list = std::make_unique<SimHubPortList>();
    for (const auto &port : m_ports) {
        SerialPortInfo info;
        if (port->listing(&info))
            list->add(info, port);
    }
    return list;
}
