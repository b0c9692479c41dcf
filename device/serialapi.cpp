#include "device/serialapi.h"

#include "device/devicetimeouts.h"
#include "device/serialframe.h"
#include "pipecore/hubserialnumber.h"

#include <algorithm>
#include <condition_variable>
#include <vector>

namespace {

// Bytes of a port's receive buffer taken from the port per read call.
constexpr int READ_CHUNK = 256;
// Unread input that resync discards at most: a device that never stops sending must not hold the
// GUI thread in the discard loop.
constexpr int RESYNC_MAX_DISCARD = 64 * 1024;
constexpr size_t RESYNC_SCRATCH = 1024;

// Time-out of one blocking transfer of bytes.
unsigned ioTimeoutMs()
{
    const int ms = deviceTimeouts().serialIoMs;
    return ms > 0 ? unsigned(ms) : 0u;
}

bool startsWithFirmwarePrefix(const std::string &text)
{
    return text.size() >= 3 && (text[0] == 'f' || text[0] == 'F') && (text[1] == 'w' || text[1] == 'W') && text[2] == '_';
}

} // namespace

struct SerialAPI::PortEntry
{
    std::string serialText; // the key under which the port is known; never changes
    std::string lastError;
    std::vector<uint8_t> received; // bytes read from the port and not yet returned as a frame
    // Counts the resyncs: bytes that a read took from the port before the last resync ended are
    // not appended to `received`.
    uint64_t resyncs = 0;
    std::unique_ptr<ISerialPort> handle;     // null while the device is absent
    std::unique_ptr<ISerialEventSet> events; // exists only while open
    bool open = false;

    // Guards the members above. Calls that use the handle or event set outside the lock count
    // themselves in users; retiring turns new ones away while the port is closed or dropped.
    std::mutex mutex;
    std::condition_variable idle;
    int users = 0;
    bool retiring = false;
};

// One call's hold on a port's handle and event set: taken only when the port meets the needs.
class SerialAPI::PortUse
{
public:
    enum Need : unsigned { NeedHandle = 1, NeedOpen = 2, NeedEvents = 4 };

    PortUse(PortEntry *entry, unsigned needs) : m_entry(entry)
    {
        if (!entry)
            return;
        std::lock_guard<std::mutex> lock(entry->mutex);
        if (entry->retiring || !entry->handle)
            return;
        if (((needs & NeedOpen) && !entry->open) || ((needs & NeedEvents) && !entry->events))
            return;
        ++entry->users;
        m_port = entry->handle.get();
        m_events = entry->events.get();
    }

    ~PortUse()
    {
        if (!m_port)
            return;
        std::lock_guard<std::mutex> lock(m_entry->mutex);
        if (--m_entry->users == 0)
            m_entry->idle.notify_all();
    }

    PortUse(const PortUse &) = delete;
    PortUse &operator=(const PortUse &) = delete;

    explicit operator bool() const { return m_port != nullptr; }
    ISerialPort *port() const { return m_port; }
    ISerialEventSet *events() const { return m_events; }

private:
    PortEntry *m_entry;
    ISerialPort *m_port = nullptr;
    ISerialEventSet *m_events = nullptr;
};

SerialAPI::SerialAPI() : SerialAPI(makeSerialBackend()) {}

SerialAPI::SerialAPI(std::unique_ptr<ISerialBackend> backend) : m_backend(std::move(backend))
{
    refreshPorts();
}

SerialAPI::~SerialAPI()
{
    for (auto &[id, entry] : m_ports) {
        std::unique_lock<std::mutex> lock(entry->mutex);
        retire(*entry, lock, true);
    }
}

std::string SerialAPI::hubSerialText(const SerialPortInfo &info)
{
    if (!info.usb || !info.usbSerial || info.name.empty())
        return {};
    const std::string &serial = *info.usbSerial;
    if (serial.size() <= 9)
        return {};
    std::string text = startsWithFirmwarePrefix(serial) ? serial.substr(3) : serial;
    if (text.find('\0') != std::string::npos)
        return {};
    if (HubSerialNumber::fromString(text.c_str()).family() != HUB_SERIAL_PREFIX_ZT)
        return {};
    return text;
}

SerialAPI::PortEntry *SerialAPI::entry(int32_t portId) const
{
    std::lock_guard<std::mutex> lock(m_tableMutex);
    const auto it = m_ports.find(portId);
    return it == m_ports.end() ? nullptr : it->second.get();
}

void SerialAPI::retire(PortEntry &entry, std::unique_lock<std::mutex> &lock, bool dropHandle)
{
    entry.retiring = true;
    if (entry.events)
        entry.events->interrupt();
    entry.idle.wait(lock, [&entry] { return entry.users == 0; });
    if (entry.open) {
        entry.handle->close();
        entry.open = false;
        entry.lastError.clear();
        entry.received.clear();
    }
    entry.events.reset();
    if (dropHandle)
        entry.handle.reset();
    entry.retiring = false;
}

ICommAPI::IListener *SerialAPI::listener() const { return m_listener; }

void SerialAPI::setListener(IListener *listener) { m_listener = listener; }

void SerialAPI::refreshPorts()
{
    std::unique_ptr<ISerialPortList> list = m_backend ? m_backend->listPorts() : nullptr;
    if (!list)
        return;

    struct Listed
    {
        size_t index;
        int32_t knownId;
    };
    // A hub that shows its serial string with and without "FW_" is one text: the first listing wins.
    std::map<std::string, Listed> listed;
    for (size_t i = 0; i < list->size(); ++i) {
        std::string text = hubSerialText(list->info(i));
        if (text.empty() || listed.count(text))
            continue;
        const auto known = m_idsBySerial.find(text);
        listed.emplace(std::move(text), Listed{i, known == m_idsBySerial.end() ? 0 : known->second});
    }

    std::vector<CommPortRef> added;
    std::vector<CommPortRef> removed;
    for (const auto &[text, id] : m_idsBySerial) {
        PortEntry &e = *entry(id);
        std::unique_lock<std::mutex> lock(e.mutex);
        const auto it = listed.find(text);
        if (it == listed.end()) {
            if (e.handle) {
                removed.emplace_back(this, id);
                retire(e, lock, true);
            }
            e.lastError.clear();
            continue;
        }
        const SerialPortInfo &info = list->info(it->second.index);
        if (e.handle && e.handle->info().usbSerial == info.usbSerial && e.handle->info().name == info.name)
            continue;
        std::unique_ptr<ISerialPort> copy = list->copyPort(it->second.index);
        if (!copy)
            continue;
        retire(e, lock, true);
        e.handle = std::move(copy);
        added.emplace_back(this, id);
    }

    for (const auto &[text, known] : listed) {
        if (known.knownId != 0)
            continue;
        std::unique_ptr<ISerialPort> copy = list->copyPort(known.index);
        if (!copy)
            continue;
        auto e = std::make_unique<PortEntry>();
        e->serialText = text;
        e->handle = std::move(copy);
        const int32_t id = ++m_lastId;
        {
            std::lock_guard<std::mutex> lock(m_tableMutex);
            m_ports.emplace(id, std::move(e));
            m_idsBySerial.emplace(text, id);
        }
        added.emplace_back(this, id);
    }

    list.reset();
    if (m_listener && (!added.empty() || !removed.empty()))
        m_listener->portsChanged(added, removed);
}

std::vector<CommPortRef> SerialAPI::portIds()
{
    std::lock_guard<std::mutex> lock(m_tableMutex);
    std::vector<CommPortRef> refs;
    refs.reserve(m_ports.size());
    for (const auto &[id, e] : m_ports)
        refs.emplace_back(this, id);
    return refs;
}

bool SerialAPI::open(int32_t portId)
{
    PortEntry *e = entry(portId);
    if (!e)
        return false;
    std::unique_lock<std::mutex> lock(e->mutex);
    if (!e->handle || e->retiring)
        return false;
    if (e->open)
        return true;
    ISerialPort *port = e->handle.get();
    bool ok = port->open();
    if (ok) {
        e->open = true;
        ok = port->setNoFlowControl() && port->setBaudrate(BAUDRATE);
    }
    if (ok) {
        e->events = port->newReceiveEventSet();
        ok = e->events != nullptr;
    }
    lock.unlock();
    if (ok && resync(portId))
        return true;

    lock.lock();
    const std::string error = e->handle ? e->handle->lastErrorMessage() : std::string();
    retire(*e, lock, false);
    e->lastError = error;
    return false;
}

void SerialAPI::close(int32_t portId)
{
    PortEntry *e = entry(portId);
    if (!e)
        return;
    std::unique_lock<std::mutex> lock(e->mutex);
    retire(*e, lock, false);
}

int32_t SerialAPI::kind(int32_t portId) const { return entry(portId) ? SERIAL_PORT_KIND : -1; }

bool SerialAPI::isOpen(int32_t portId) const
{
    PortEntry *e = entry(portId);
    if (!e)
        return false;
    std::lock_guard<std::mutex> lock(e->mutex);
    return e->open;
}

bool SerialAPI::hasHandle(int32_t portId) const
{
    PortEntry *e = entry(portId);
    if (!e)
        return false;
    std::lock_guard<std::mutex> lock(e->mutex);
    return e->handle != nullptr;
}

const char *SerialAPI::portName(int32_t portId) const
{
    const PortEntry *e = entry(portId);
    return e ? e->serialText.c_str() : "";
}

const char *SerialAPI::lastError(int32_t portId) const
{
    PortEntry *e = entry(portId);
    if (!e)
        return "";
    std::lock_guard<std::mutex> lock(e->mutex);
    return e->lastError.c_str();
}

int32_t SerialAPI::write(int32_t portId, const uint8_t *packet, uint32_t length)
{
    if (!packet || length > SERIAL_FRAME_MAX_PAYLOAD)
        return -1;
    PortUse use(entry(portId), PortUse::NeedHandle | PortUse::NeedOpen);
    if (!use)
        return -1;
    std::vector<uint8_t> frame;
    frame.reserve(length + SERIAL_FRAME_OVERHEAD);
    appendSerialFrame(frame, packet, length);
    const int written = use.port()->blockingWrite(frame.data(), frame.size(), ioTimeoutMs());
    return written == int(frame.size()) ? int32_t(length) : -1;
}

int32_t SerialAPI::read(int32_t portId, uint8_t *buffer, uint32_t size)
{
    PortEntry *e = entry(portId);
    PortUse use(e, PortUse::NeedHandle | PortUse::NeedOpen);
    if (!use || !buffer)
        return -1;
    if (size == 0)
        return 0;
    uint64_t resyncs = 0;
    {
        std::lock_guard<std::mutex> lock(e->mutex);
        resyncs = e->resyncs;
    }
    const int waiting = use.port()->inputWaiting();
    if (waiting < 0)
        return -1;
    uint8_t chunk[READ_CHUNK];
    int got = 0;
    if (waiting > 0) {
        got = use.port()->blockingRead(chunk, size_t(std::min(waiting, READ_CHUNK)), ioTimeoutMs());
        if (got == 0)
            return 0;
        if (got < 0)
            return -1;
    }
    std::lock_guard<std::mutex> lock(e->mutex);
    if (e->resyncs == resyncs)
        e->received.insert(e->received.end(), chunk, chunk + got);
    return takeSerialFrame(e->received, buffer, size);
}

bool SerialAPI::wait(int32_t portId, int32_t milliseconds)
{
    PortUse use(entry(portId), PortUse::NeedHandle | PortUse::NeedOpen | PortUse::NeedEvents);
    return use && use.events()->wait(milliseconds < 0 ? 0 : milliseconds);
}

bool SerialAPI::resync(int32_t portId)
{
    PortEntry *e = entry(portId);
    PortUse use(e, PortUse::NeedHandle);
    if (!use)
        return false;
    ISerialPort *port = use.port();
    if (!port->flushBoth())
        return false;
    uint8_t scratch[RESYNC_SCRATCH];
    for (int discarded = 0; discarded < RESYNC_MAX_DISCARD;) {
        const int n = port->nonblockingRead(scratch, sizeof scratch);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        discarded += n;
    }
    const std::vector<uint8_t> zeros(RESYNC_ZERO_BYTES, 0);
    port->blockingWrite(zeros.data(), zeros.size(), ioTimeoutMs());
    port->drain();
    // The receiver starts over at a frame start as well: a frame half built from stray bytes (a
    // length that was line noise, an answer cut short) would otherwise swallow the answers to
    // every later try, and what a read took from the port before the zeros went out belongs to
    // the broken exchange.
    std::lock_guard<std::mutex> lock(e->mutex);
    e->received.clear();
    ++e->resyncs;
    e->lastError.clear();
    return true;
}
