/*
 * A reader thread waits on the reader port, reads packets and appends them to the mutex-guarded
 * ring with a notify, while receive takes them off on the caller's thread until a deadline; writes
 * go straight to the writer reference. The ring, m_stop and the condition variable are all the
 * threads share, and stopReader joins the thread before the reader port may change.
 */
#include "device/commtransport.h"

#include "device/devicetimeouts.h"
#include "device/icommapi.h"

#include <chrono>
#include <vector>

CommTransport::CommTransport(ICommAPI *readerApi, int32_t readerId, ICommAPI *writerApi, int32_t writerId)
    : m_readerApi(readerApi), m_readerId(readerId), m_writer(writerApi, writerId)
{
    startReader();
}

CommTransport::~CommTransport() { stopReader(); }

void CommTransport::attachReader(ICommAPI *api, int32_t portId)
{
    // The old thread is joined first, so no packet from the previous port can land in the ring
    // after it is emptied.
    stopReader();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ring.clear();
    }
    m_readerApi = api;
    m_readerId = portId;
    startReader();
}

void CommTransport::setWriter(ICommAPI *api, int32_t portId) { m_writer = CommPortRef(api, portId); }

CommPortRef CommTransport::readerPort() const { return CommPortRef(m_readerApi, m_readerId); }

CommPortRef CommTransport::writerPort() const { return m_writer; }

void CommTransport::startReader()
{
    // The joinable test keeps a second thread from starting over a live one; stopReader's join
    // makes it startable again.
    if (m_delivered || !m_readerApi || m_readerId == 0 || m_thread.joinable())
        return;
    m_stop = false;
    m_thread = std::thread(&CommTransport::readerLoop, this, m_readerApi, m_readerId);
}

void CommTransport::stopReader()
{
    {
        // Set under the mutex so that a waiter between its test and its wait cannot miss the wake.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_cond.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

uint32_t CommTransport::receive(uint8_t *buffer, uint32_t size, int timeoutMs)
{
    // A time-out of 0 or less makes the deadline now, so only packets already queued are taken.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_ring.isEmpty() && !m_stop)
        m_cond.wait_until(lock, deadline, [this] { return m_stop || !m_ring.isEmpty(); });
    return m_ring.take(buffer, size);
}

// A short write or a failure (-1) counts as false; only the whole length written is true.
bool CommTransport::send(const uint8_t *packet, uint8_t length) { return m_writer.write(packet, length) == int32_t(length); }

bool CommTransport::sendLarge(const uint8_t *packet, uint16_t length)
{
    return m_writer.write(packet, length) == int32_t(length);
}

void CommTransport::setDelivered(bool delivered)
{
    if (delivered)
        stopReader();
    // On true the thread is stopped before the flag is set; on false the flag is cleared first,
    // since startReader refuses to start while it is set.
    m_delivered = delivered;
    if (!delivered)
        startReader();
}

void CommTransport::deliver(const uint8_t *packet, uint32_t length)
{
    // The bound matches the uint16_t record length the ring stores, so the cast below cannot
    // truncate.
    if (!packet || length == 0 || length > 0xFFFF)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ring.append(packet, uint16_t(length));
    }
    m_cond.notify_all();
}

uint32_t CommTransport::queuedBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ring.used();
}

uint32_t CommTransport::ringSize() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ring.capacity();
}

bool CommTransport::waitForQueuedBytes(uint32_t bytes, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_until(lock, deadline, [this, bytes] { return m_ring.used() >= bytes; });
}

void CommTransport::readerLoop(ICommAPI *api, int32_t portId)
{
    std::vector<uint8_t> packet(READ_BUFFER_SIZE);
    // After a packet the port is read again at once: a second frame that came in the same chunk
    // is already in the receive buffer and must not wait for the next byte or time-out.
    bool readAgain = false;
    while (!m_stop) {
        const DeviceTimeouts timeouts = deviceTimeouts();
        int32_t n = 0;
        if (readAgain || api->wait(portId, timeouts.readerWaitMs))
            n = api->read(portId, packet.data(), READ_BUFFER_SIZE);
        else
            n = -1; // port closed, gone or failing
        // A zero-byte or failed read ends the fast path, so the next pass waits on the port again.
        readAgain = n > 0;
        if (n < 0) {
            // A closed or failing port answers at once; pause instead of spinning a core.
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cond.wait_for(lock, std::chrono::milliseconds(timeouts.readerRetryMs), [this] { return m_stop.load(); });
            continue;
        }
        if (n == 0)
            continue;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Checked under the mutex so that nothing is appended once stopReader has set the flag
            // and woken the waiters.
            if (m_stop)
                break;
            m_ring.append(packet.data(), uint16_t(n));
        }
        m_cond.notify_all();
    }
}
