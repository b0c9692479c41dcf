/*
 * Simulates serial hardware in memory. Each listing copies the public ports vector at the time
 * listPorts is called, so later changes to ports affect only later listings, while copyFails is
 * read anew on each copyPort. copyPort binds a FakeSerialPort to the device of that port's name,
 * and every port and event set made for one name shares that device. Every access to a device's
 * queues, counters and flags locks its own mutex, so a test thread can feed bytes or flip failure
 * flags while code under test works on another thread.
 */
#pragma once

// A serial back-end in memory for tests and fuzz targets: the test sets the next listing, makes
// listings or copies fail, feeds the bytes a device sends and reads back what was written to it.
// Devices are found by port name and outlive the handles made of them. Waits never block.

#include "device/iserialbackend.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct FakeSerialDevice
{
    std::mutex mutex;
    std::deque<uint8_t> input;   // bytes the device sends, read by the port
    std::vector<uint8_t> output; // bytes written to the device
    // Set by each successful open and cleared by each close, including the close in a port's
    // destructor. With two handles on one device, closing either one clears it.
    bool open = false;
    int opens = 0;
    int flushes = 0;
    // When set, open fails without changing open or opens and copies failText into that port's
    // last error.
    bool openFails = false;
    // Makes every wait on this device's event sets return false.
    bool waitFails = false;
    std::string failText = "fake port failure";

    void feed(const std::vector<uint8_t> &bytes)
    {
        std::lock_guard<std::mutex> lock(mutex);
        input.insert(input.end(), bytes.begin(), bytes.end());
    }
    size_t pending()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return input.size();
    }
};

class FakeSerialEventSet : public ISerialEventSet
{
public:
    explicit FakeSerialEventSet(std::shared_ptr<FakeSerialDevice> device) : m_device(std::move(device)) {}
    // Returns at once whatever the timeout, true unless waitFails is set.
    bool wait(int) override
    {
        std::lock_guard<std::mutex> lock(m_device->mutex);
        return !m_device->waitFails;
    }
    void interrupt() override {}

private:
    std::shared_ptr<FakeSerialDevice> m_device;
};

class FakeSerialPort : public ISerialPort
{
public:
    FakeSerialPort(SerialPortInfo info, std::shared_ptr<FakeSerialDevice> device)
        : m_info(std::move(info)), m_device(std::move(device))
    {
    }
    // Closing here means destroying a handle also marks its device closed.
    ~FakeSerialPort() override { close(); }

    const SerialPortInfo &info() const override { return m_info; }
    bool open() override
    {
        std::lock_guard<std::mutex> lock(m_device->mutex);
        if (m_device->openFails) {
            m_lastError = m_device->failText;
            return false;
        }
        m_device->open = true;
        ++m_device->opens;
        return true;
    }
    void close() override
    {
        std::lock_guard<std::mutex> lock(m_device->mutex);
        m_device->open = false;
    }
    bool setNoFlowControl() override { return true; }
    bool setBaudrate(int) override { return true; }
    std::unique_ptr<ISerialEventSet> newReceiveEventSet() override
    {
        return std::make_unique<FakeSerialEventSet>(m_device);
    }
    int inputWaiting() override
    {
        std::lock_guard<std::mutex> lock(m_device->mutex);
        return int(m_device->input.size());
    }
    // Ignores the timeout and returns only what is already queued, which may be 0.
    int blockingRead(void *buffer, size_t count, unsigned) override { return nonblockingRead(buffer, count); }
    // Takes bytes from the front in arrival order. For example, with 5 queued and count 3, it
    // returns 3 and leaves 2 queued.
    int nonblockingRead(void *buffer, size_t count) override
    {
        std::lock_guard<std::mutex> lock(m_device->mutex);
        size_t n = 0;
        auto *bytes = static_cast<uint8_t *>(buffer);
        while (n < count && !m_device->input.empty()) {
            bytes[n++] = m_device->input.front();
            m_device->input.pop_front();
        }
        return int(n);
    }
    // Always accepts the whole buffer and reports count as written.
    int blockingWrite(const void *data, size_t count, unsigned) override
    {
        std::lock_guard<std::mutex> lock(m_device->mutex);
        const auto *bytes = static_cast<const uint8_t *>(data);
        m_device->output.insert(m_device->output.end(), bytes, bytes + count);
        return int(count);
    }
    // Clears only the input. Output stays, so a test can still inspect what was written before the
    // flush.
    bool flushBoth() override
    {
        std::lock_guard<std::mutex> lock(m_device->mutex);
        m_device->input.clear();
        ++m_device->flushes;
        return true;
    }
    bool drain() override { return true; }
    std::string lastErrorMessage() const override { return m_lastError; }

private:
    SerialPortInfo m_info;
    std::shared_ptr<FakeSerialDevice> m_device;
    std::string m_lastError;
};

class FakeSerialBackend : public ISerialBackend
{
public:
    std::vector<SerialPortInfo> ports; // the next listing
    bool listingFails = false;
    std::set<std::string> copyFails; // port names whose handle cannot be made
    int listings = 0;

    // A USB port with a serial string, the common entry of a listing.
    static SerialPortInfo usbPort(std::string name, std::string serial)
    {
        SerialPortInfo info;
        info.name = std::move(name);
        info.usbSerial = std::move(serial);
        info.usb = true;
        return info;
    }

    // Creates the device on first lookup. A test can therefore set flags or feed bytes before any
    // listing, and ports made later share that same object.
    std::shared_ptr<FakeSerialDevice> device(const std::string &name)
    {
        auto &slot = m_devices[name];
        if (!slot)
            slot = std::make_shared<FakeSerialDevice>();
        return slot;
    }

    // Counts every call, including calls that fail because listingFails is set.
    std::unique_ptr<ISerialPortList> listPorts() override
    {
        ++listings;
        if (listingFails)
            return nullptr;
        return std::make_unique<List>(this, ports);
    }

private:
    class List : public ISerialPortList
    {
    public:
        // Keeps a raw pointer to the back-end, so the back-end must outlive every list it returns.
        List(FakeSerialBackend *backend, std::vector<SerialPortInfo> infos) : m_backend(backend), m_infos(std::move(infos)) {}
        size_t size() const override { return m_infos.size(); }
        // Uses at(), so an index past the end throws std::out_of_range instead of reading garbage.
        const SerialPortInfo &info(size_t index) const override { return m_infos.at(index); }
        std::unique_ptr<ISerialPort> copyPort(size_t index) const override
        {
            const SerialPortInfo &info = m_infos.at(index);
            // The check is by name, so it applies to every entry carrying that name.
            if (m_backend->copyFails.count(info.name))
                return nullptr;
            return std::make_unique<FakeSerialPort>(info, m_backend->device(info.name));
        }

    private:
        FakeSerialBackend *m_backend;
        std::vector<SerialPortInfo> m_infos;
    };

    std::map<std::string, std::shared_ptr<FakeSerialDevice>> m_devices;
};
