#pragma once

// The transport of a live connection. It writes packets to its writer port and runs a reader
// thread that waits on its reader port, reads every received packet and queues it in a ring
// (PacketRing) guarded by a mutex and a condition variable; the GUI thread pops packets with a
// timed wait (receive). The ports are not owned. Stop the reader (stopReader, attachReader with
// an empty port, or destruction) before the reader port is closed or its layer destroyed.
//
// Threads: the reader thread appends; everything else runs on the GUI thread.

#include "device/commportref.h"
#include "device/itransport.h"
#include "device/packetring.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class ICommAPI;

class CommTransport : public HubCom::ITransport
{
public:
    static constexpr uint32_t READ_BUFFER_SIZE = 1024;

    // Starts the reader thread when the reader layer and id are both set.
    CommTransport(ICommAPI *readerApi = nullptr, int32_t readerId = 0, ICommAPI *writerApi = nullptr,
                  int32_t writerId = 0);
    ~CommTransport() override;
    CommTransport(const CommTransport &) = delete;
    CommTransport &operator=(const CommTransport &) = delete;

    // Stops the reader, empties the ring, takes the new reader port and starts the reader again
    // when both values are set.
    void attachReader(ICommAPI *api, int32_t portId);
    void setWriter(ICommAPI *api, int32_t portId); // the thread is not touched
    CommPortRef readerPort() const;
    CommPortRef writerPort() const;

    // Starts the reader thread unless the reader port is unset or a reader already runs.
    void startReader();
    // Sets the stop flag, wakes every waiter (a blocked receive returns) and joins the thread.
    void stopReader();

    // Pops one packet, waiting up to timeoutMs while the ring is empty and the reader is not
    // stopped: its length, or 0 when none came in time or the packet exceeded size (dropped).
    uint32_t receive(uint8_t *buffer, uint32_t size, int timeoutMs);

    bool send(const uint8_t *packet, uint8_t length) override;
    bool sendLarge(const uint8_t *packet, uint16_t length) override;

    // Queues a packet as the reader thread queues one it read: for a port layer in the same
    // process that answers a request on the writing thread itself (the fuzz targets' hubs), so
    // that the answer is waiting before the request's wait begins. Packets of 0 or more than
    // 65535 bytes are dropped.
    void deliver(const uint8_t *packet, uint32_t length);
    // While set, no reader thread runs (a running one is stopped; attachReader keeps the port
    // but starts none) and receive does not wait: every answer comes through deliver.
    void setDelivered(bool delivered);

    // For diagnostics and tests: bytes queued in the ring (records with their length bytes), the
    // ring's size, and a wait until at least the given bytes are queued (false on time-out).
    uint32_t queuedBytes() const;
    uint32_t ringSize() const;
    bool waitForQueuedBytes(uint32_t bytes, int timeoutMs);

private:
    void readerLoop(ICommAPI *api, int32_t portId);

    ICommAPI *m_readerApi = nullptr;
    int32_t m_readerId = 0;
    CommPortRef m_writer;
    mutable std::mutex m_mutex; // guards m_ring
    std::condition_variable m_cond;
    PacketRing m_ring;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    bool m_delivered = false;
};
