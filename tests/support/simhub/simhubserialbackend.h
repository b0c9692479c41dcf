#pragma once

// In-process serial ports to simulated hubs, for tests of the editor's link without a pty: a
// serial back-end (device/iserialbackend.h) whose ports lead to SimHubs. The real SerialAPI runs
// over it unchanged, so listing rules, frames, the resync and the reader thread of CommTransport
// all take part, deterministically:
//
//   auto port = std::make_shared<SimHubPort>("/sim/hub", std::make_shared<SimHub>(config));
//   auto backend = std::make_unique<SimHubSerialBackend>();
//   backend->add(port);
//   SerialAPI api(std::move(backend));
//
// A hub is listed as a USB port with its serial string (SimHub::usbSerial) while it is plugged;
// unplugged, its port is left out of listings and its handles fail every call. Bytes written to
// a port reach the hub at once; answers are taken when they are due on the hub's clock. Waits
// end when bytes are ready, on interrupt, or after their time (and after a test's notify()).
//
// Threads: a port may be used by the GUI thread (writes) and a reader thread (waits and reads)
// at once; a test that touches the hub while a reader runs does so through withHub.

#include "device/iserialbackend.h"
#include "simhub/simhub.h"
#include "simhub/simhublink.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class SimHubPort
{
public:
    SimHubPort(std::string name, std::shared_ptr<SimHub> hub);

    const std::string &name() const { return m_name; }
    // The hub without the lock: for tests that run no reader thread.
    SimHub &hub() const { return *m_hub; }
    // Runs fn(SimHub &) with the port locked, then wakes waiters (the hub may have answers now).
    template <class Fn>
    auto withHub(Fn fn)
    {
        struct Wake
        {
            SimHubPort &port;
            ~Wake() { port.m_cond.notify_all(); }
        } wake{*this};
        std::lock_guard<std::mutex> lock(m_mutex);
        return fn(*m_hub);
    }
    // Wakes waiters to look at the hub again (after the test advanced a manual clock).
    void notify() { m_cond.notify_all(); }

    // The back-end's side.
    bool listing(SerialPortInfo *info);
    bool open();
    void close();
    bool isOpen();
    int write(const void *data, size_t count);
    int waiting();
    int read(void *buffer, size_t count);
    bool wait(int milliseconds, uint64_t &interruptsSeen); // false after an interrupt not yet seen
    void interrupt();
    uint64_t interrupts();
    void flushInput();

private:
    void pump(); // due answers into the output bytes; lock held

    std::string m_name;
    std::shared_ptr<SimHub> m_hub;
    SimHubLink m_link;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<uint8_t> m_output;
    uint64_t m_interrupts = 0;
    bool m_open = false;
};

class SimHubSerialBackend : public ISerialBackend
{
public:
    void add(std::shared_ptr<SimHubPort> port) { m_ports.push_back(std::move(port)); }
    std::unique_ptr<ISerialPortList> listPorts() override;

    bool listingFails = false;
    int listings = 0;

private:
    std::vector<std::shared_ptr<SimHubPort>> m_ports;
};
