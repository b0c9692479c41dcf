/*
 * Finds hubs on the serial ports of an ICommAPI. findHubs optionally rescans, opens each port
 * except up to two skipped ones, and probes it. A probe sends a Handshake and reads one answer,
 * then asks for the firmware version, model, serial number and optional name to build a
 * description, and finally reads four values. merge matches the results against the previous list
 * by description and reports the added and removed hubs to the listener. While it exists, the
 * finder is installed as the API's listener, and the destructor puts the previous listener back.
 */
#include "device/zentrelfinder.h"

#include "device/devicekeys.h"
#include "device/devicerecord.h"
#include "device/devicetimeouts.h"
#include "device/hclistener.h"
#include "device/hubcompacket.h"
#include "device/outtransport.h"

#include <QByteArray>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

namespace {

// Must equal the kind SerialAPI reports for its ports, or no port is scanned.
constexpr int32_t SERIAL_PORT_KIND = 3; // a port that sends and receives
constexpr uint32_t HANDSHAKE_READ_BYTES = 64;
constexpr uint32_t REPLY_READ_BYTES = 128;
constexpr uint32_t MODEL_MINI = 2;

void registerFinderMetaType()
{
    // The static initializer registers the type only once per process, however many finders are
    // built.
    static const bool registered = [] {
        qRegisterMetaType<ZentrelFinder::Zentrel>("ZentrelFinder::Zentrel");
        return true;
    }();
    (void)registered;
}

} // namespace

// The previous listener is kept so the destructor can restore it.
ZentrelFinder::ZentrelFinder(ICommAPI *api) : m_api(api), m_previousListener(api ? api->listener() : nullptr)
{
    registerFinderMetaType();
    if (m_api)
        m_api->setListener(this);
}

ZentrelFinder::~ZentrelFinder()
{
    if (m_api)
        m_api->setListener(m_previousListener);
}

// ---- Scanning ----------------------------------------------------------------------------------

void ZentrelFinder::findHubs(bool refresh, const CommPortRef *skip1, const CommPortRef *skip2)
{
    std::vector<Zentrel> found;
    if (m_api) {
        if (refresh)
            m_api->refreshPorts();
        const std::vector<CommPortRef> ports = m_api->portIds();
        // Only the first port's kind is checked. For any other kind found stays empty, so merge
        // reports every listed hub as removed.
        if (!ports.empty() && ports.front().kind() == SERIAL_PORT_KIND) {
            for (const CommPortRef &port : ports) {
                if ((skip1 && port == *skip1) || (skip2 && port == *skip2))
                    continue;
                // A port that is already open counts as opened. Ports that fail after the
                // Handshake answer stay open.
                if (!port.open())
                    continue;
                Zentrel record;
                if (probe(port, record))
                    found.push_back(std::move(record));
            }
        }
    }
    merge(found);
}

bool ZentrelFinder::probe(const CommPortRef &port, Zentrel &found)
{
    OutTransport transport(port);
    HubCom::Endpoint endpoint;
    endpoint.setTransport(&transport);
    // When handshake returns zero, the port is closed and the probe gives up.
    if (endpoint.handshake() == 0) {
        port.close();
        return false;
    }

    // One look at the port after a short pause: a hub answers a Handshake at once, and a port
    // that does not is left for the next scan (and stays open).
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max(0, deviceTimeouts().probeAnswerMs)));
    uint8_t answer[HANDSHAKE_READ_BYTES];
    const int32_t length = port.read(answer, sizeof answer);
    // A zero result from handlePacket means the packet was not taken as the Handshake answer.
    if (length <= 0 || endpoint.handlePacket(answer, uint32_t(length)) == 0)
        return false;

    HubSerialNumber serialNumber;
    QString name;
    const QString description = identify(port, endpoint, serialNumber, &name);
    if (description.isEmpty()) {
        port.close();
        return false;
    }
    Zentrel record;
    record.description = description;
    record.name = name;
    record.serialNumber = serialNumber;
    // The four reads run in this order and stop at the first failure, which leaves the port open.
    if (!readValue(DeviceKey::FirmwareVersion, port, endpoint, record.firmwareVersion)
        || !readValue(DeviceKey::HardwareVersion, port, endpoint, record.hardwareVersion)
        || !readValue(DeviceKey::Mode, port, endpoint, record.mode) || !readValue(DeviceKey::Model, port, endpoint, record.model))
        return false;
    // One serial port serves as both input and output of the hub.
    record.inputPort = port;
    record.outputPort = port;
    found = std::move(record);
    return true;
}

void ZentrelFinder::merge(const std::vector<Zentrel> &found)
{
    // A record's identity is its description; the previous list's descriptions not found again
    // are the removed hubs.
    std::set<QString> unseen;
    // Each description of the previous list starts as unseen. Any left in the set after the scan
    // are the removed hubs.
    for (const Zentrel &hub : m_hubs)
        unseen.insert(hub.description);
    const auto listed = [this](const QString &description) {
        return std::find_if(m_hubs.begin(), m_hubs.end(), [&](const Zentrel &hub) { return hub.description == description; });
    };

    std::vector<Zentrel> added;
    std::vector<Zentrel> removed;
    for (const Zentrel &record : found) {
        const auto it = listed(record.description);
        if (it == m_hubs.end()) {
            m_hubs.push_back(record);
            added.push_back(record);
            continue;
        }
        // Found again (or twice in this scan): the record is replaced, neither added nor removed.
        unseen.erase(record.description);
        *it = record;
    }
    for (const QString &description : unseen) {
        // Each removal looks the hub up again, because erasing shifts the vector's later elements.
        const auto it = listed(description);
        if (it == m_hubs.end())
            continue;
        removed.push_back(*it);
        m_hubs.erase(it);
    }
    // The listener is told even when both lists are empty.
    if (m_listener)
        m_listener->hubsChanged(added, removed);
}

bool ZentrelFinder::findBySerial(const HubSerialNumber &serialNumber, Zentrel &out) const
{
    // The first hub whose serial number matches is returned.
    for (const Zentrel &hub : m_hubs) {
        if (hub.serialNumber == serialNumber) {
            out = hub;
            return true;
        }
    }
    return false;
}

// ---- Probe helpers -----------------------------------------------------------------------------

bool ZentrelFinder::waitForReply(const CommPortRef &port, HubCom::Endpoint &endpoint, uint8_t requestId, int timeoutMs)
{
    // A zero request id means no request went out, so there is nothing to wait for.
    if (requestId == 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    // A Status response whose second byte is this request's id is how the hub refuses it.
    const uint8_t statusAnswer = uint8_t(HubCom::opcodeByte(HubCom::Opcode::Status) | HubCom::RESPONSE_FLAG);
    uint8_t packet[REPLY_READ_BYTES];
    for (;;) {
        const int32_t length = port.read(packet, sizeof packet);
        if (length < 0)
            return false; // the port failed or went away: nothing will come
        if (length > 0) {
            // A refusal of this request is its answer: waiting on would only wait out the time.
            const bool refused = length >= 2 && packet[0] == statusAnswer && packet[1] == requestId;
            // The id of the request that the packet answers, as judged by the endpoint.
            const uint8_t accepted = endpoint.handlePacket(packet, uint32_t(length));
            if (accepted == requestId)
                return true;
            if (refused)
                return false;
        }
        // The deadline is checked after every packet, so a stream of unrelated packets cannot hold
        // the loop past timeoutMs.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        if (length > 0)
            continue; // another packet may be waiting already
        // Sleep on the port until bytes arrive, at most one poll interval.
        const int sliceMs = int(std::min<int64_t>(left.count(), std::max(1, deviceTimeouts().probePollMs)));
        // When wait returns false (no bytes in time, or no event set), the thread also sleeps the
        // slice.
        if (!port.wait(sliceMs))
            std::this_thread::sleep_for(std::chrono::milliseconds(sliceMs));
    }
}

bool ZentrelFinder::readValue(uint16_t key, const CommPortRef &port, HubCom::Endpoint &endpoint, uint32_t &value)
{
    // The listener is built before the request is sent, so the reply's value reaches it.
    HCListener listener(endpoint);
    if (!waitForReply(port, endpoint, endpoint.getValue(key), deviceTimeouts().probeReplyMs))
        return false;
    const std::optional<HCListener::Value> &answer = listener.lastValue();
    // A value for another key, such as a late answer to an earlier request, is rejected.
    if (!answer || answer->key != key)
        return false;
    value = answer->value;
    return true;
}

QString ZentrelFinder::identify(const CommPortRef &port, HubCom::Endpoint &endpoint, HubSerialNumber &serialNumber,
                                QString *nameOut)
{
    const int timeoutMs = deviceTimeouts().probeReplyMs;
    HCListener listener(endpoint);
    const auto value = [&](uint16_t key, uint32_t &out) {
        if (!waitForReply(port, endpoint, endpoint.getValue(key), timeoutMs))
            return false;
        const std::optional<HCListener::Value> &answer = listener.lastValue();
        if (!answer || answer->key != key)
            return false;
        out = answer->value;
        return true;
    };

    uint32_t firmware = 0;
    uint32_t model = 0;
    if (!value(DeviceKey::FirmwareVersion, firmware) || !value(DeviceKey::Model, model))
        return QString();
    // The description shows bits 16-23, then bits 0-7, then bits 8-15, so 0x00010203 gives v1.3.2.
    const uint32_t major = firmware >> 16 & 0xFF;
    const uint32_t minor = firmware & 0xFF;
    const uint32_t patch = firmware >> 8 & 0xFF;

    // The serial number is required: without its data the probe fails.
    if (!waitForReply(port, endpoint, endpoint.getData(DeviceKey::SerialNumber), timeoutMs) || !listener.lastData()
        || listener.lastData()->key != DeviceKey::SerialNumber)
        return QString();
    const std::vector<uint8_t> serialBytes = listener.lastData()->bytes;
    serialNumber = HubSerialNumber::fromBytes(serialBytes.data(), serialBytes.size());

    // The name is optional: a hub that does not answer it has none.
    waitForReply(port, endpoint, endpoint.getData(DeviceKey::DeviceName), timeoutMs);
    QString name;
    if (listener.lastData() && listener.lastData()->key == DeviceKey::DeviceName) {
        const std::vector<uint8_t> &bytes = listener.lastData()->bytes;
        name = deviceNameText(bytes.data(), bytes.size());
    }
    // Model 2 gets the Mini default name; every other model gets the plain one.
    if (name.isEmpty())
        name = model == MODEL_MINI ? QStringLiteral("Zentrel Mini") : QStringLiteral("Zentrel");
    if (nameOut)
        *nameOut = name;

    // For example, the name "Zentrel" and firmware 0x00010203 give "Zentrel v1.3.2 " followed by
    // the raw serial-number bytes.
    QByteArray description = name.toUtf8();
    description += " v" + QByteArray::number(major) + '.' + QByteArray::number(minor) + '.' + QByteArray::number(patch) + ' ';
    description.append(reinterpret_cast<const char *>(serialBytes.data()), int(serialBytes.size()));
    return QString::fromUtf8(description);
}
