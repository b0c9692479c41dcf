// The hub mirror's device values, settings and commands, MIDI learn, live values and the update
// bracket of its ISync face (the preset reads and writes are in zentrelsyncpreset.cpp).

#include "device/devicetimeouts.h"
#include "device/hubcompacket.h"
#include "device/zentrelsync.h"

#include <QByteArray>

namespace {

// writeDescription sends the description in pieces of this many bytes; a short last piece is
// padded with 0xFF up to the full size.
constexpr size_t DESCRIPTION_CHUNK = 8;
// liveValue answers LIVE_VALUE_UNAVAILABLE for any index above this before it looks at
// capabilities, so 69 is refused even on wide-index firmware.
constexpr uint32_t MAX_LIVE_INDEX = 68;
// With the 27-bit shift an index of 31 fills bits 27 to 31 exactly; 32 would be shifted out of the
// uint32_t.
constexpr uint32_t NARROW_LIVE_INDEX_LIMIT = 32; // 5 bits above the 27-bit shift
// Sent in the length table for a port name that is empty after truncation, instead of 0.
constexpr uint8_t EMPTY_NAME_LENGTH = 255;

} // namespace

// ---- Values and settings ------------------------------------------------------------------------

DeviceSettings ZentrelSync::deviceSettings() const
{
    // Built from the mirrored record and the stored custom message alone, without any request to
    // the hub.
    return DeviceSettings::fromDevice(m_device, m_buttonCustomMessage);
}

// Only values 0 to 3 are accepted. A value equal to the mirror succeeds without a request, and the
// mirror changes only after the hub accepted the write.
bool ZentrelSync::setButtonHoldAction(uint32_t value)
{
    if (!isConnected() || value > 3)
        return false;
    if (value == m_device.buttonHoldAction)
        return true;
    if (!request([this, value] { return m_endpoint.setValue(DeviceKey::ButtonHoldAction, value); }))
        return false;
    m_device.buttonHoldAction = value;
    return true;
}

// Unlike the hold action, any port byte is sent as it stands; there is no range check.
bool ZentrelSync::setButtonOutputPorts(uint8_t ports)
{
    if (!isConnected())
        return false;
    if (ports == m_device.buttonOutputPorts)
        return true;
    if (!request([this, ports] { return m_endpoint.setValue(DeviceKey::ButtonOutputPorts, ports); }))
        return false;
    m_device.buttonOutputPorts = ports;
    return true;
}

bool ZentrelSync::setProgramChangeInput(uint8_t input)
{
    if (!isConnected())
        return false;
    if (input == m_device.programChangeInput)
        return true;
    if (!request([this, input] { return m_endpoint.setValue(DeviceKey::ProgramChangeInput, input); }))
        return false;
    m_device.programChangeInput = input;
    return true;
}

bool ZentrelSync::setInitialPresetMode(uint8_t mode)
{
    if (!isConnected())
        return false;
    if (mode == m_device.initialPresetMode)
        return true;
    if (!request([this, mode] { return m_endpoint.setValue(DeviceKey::InitialPresetMode, mode); }))
        return false;
    m_device.initialPresetMode = mode;
    return true;
}

// Comparing with the mirrored copy first means an identical message costs no request, even one
// longer than the packet limit.
bool ZentrelSync::setButtonCustomMessage(const std::vector<uint8_t> &message)
{
    if (!isConnected())
        return false;
    if (message == m_buttonCustomMessage)
        return true;
    // A message the packet cannot carry is refused here rather than failing on the link, which
    // would drop the connection.
    if (message.size() > HubCom::MAX_DATA_COUNT)
        return false;
    if (!request([this, &message] {
            return m_endpoint.setData(DeviceKey::ButtonCustomMessage, message.data(), message.size());
        }))
        return false;
    m_buttonCustomMessage = message;
    return true;
}

// Returns nothing, so a failure is silent. The mirrored flag stays as it was, and a later call
// with the same value tries the write again.
void ZentrelSync::setPresetModified(bool modified)
{
    if (!isConnected() || modified == m_device.presetModified)
        return;
    if (request([this, modified] { return m_endpoint.setValue(DeviceKey::PresetModified, modified ? 1 : 0); }))
        m_device.presetModified = modified;
}

// Reports only whether the request succeeded; the value is not returned here.
bool ZentrelSync::refreshValue(uint16_t key)
{
    if (!isConnected())
        return false;
    return request([this, key] { return m_endpoint.getValue(key); }) != 0;
}

// The stored-slot mask has bits only for slots 0 to 31. For example, slot 3 stored from a
// non-empty document sets bit 3 (0x8). A higher slot still becomes storedPresetSlot but leaves the
// mask alone.
bool ZentrelSync::storePreset(uint8_t slot, bool documentEmpty)
{
    if (!isConnected())
        return false;
    // Store and commit use slowRequest, while loading a preset uses a plain request.
    if (!slowRequest([this, slot] { return m_endpoint.command(COMMAND_STORE_PRESET, slot); }))
        return false;
    if (slot < 32) {
        if (documentEmpty)
            m_device.storedSlotMask &= ~(uint32_t(1) << slot);
        else
            m_device.storedSlotMask |= uint32_t(1) << slot;
    }
    m_device.storedPresetSlot = slot;
    return true;
}

bool ZentrelSync::loadPreset(uint8_t slot)
{
    if (!isConnected())
        return false;
    return request([this, slot] { return m_endpoint.command(COMMAND_LOAD_PRESET, slot); }) != 0;
}

bool ZentrelSync::commitSettings()
{
    if (!isConnected())
        return false;
    return slowRequest([this] { return m_endpoint.command(COMMAND_COMMIT_SETTINGS, 0); }) != 0;
}

// Selects the given preset slot for the guard's lifetime; selected() reports whether that request
// succeeded.
ZentrelSync::PresetContextGuard::PresetContextGuard(ZentrelSync &sync, uint8_t slot) : m_sync(sync)
{
    m_selected = m_sync.request([&sync, slot] { return sync.m_endpoint.setValue(DeviceKey::PresetSelector, slot); }) != 0;
}

ZentrelSync::PresetContextGuard::~PresetContextGuard()
{
    ZentrelSync &sync = m_sync;
    // The active preset is selected again even when the first selection failed, and the result of
    // this request is ignored.
    sync.request([&sync] { return sync.m_endpoint.setValue(DeviceKey::PresetSelector, ACTIVE_PRESET); });
}

// Opens the device-info bracket with 1 and sends the byte length, then the pieces. The bracket is
// left open for the caller to close. A 20-byte text goes out at offsets 0, 8 and 16, the last
// piece holding 4 bytes and 4 bytes of 0xFF. An empty text sends only the bracket and the length.
bool ZentrelSync::writeDescription(const QByteArray &utf8)
{
    const int slowMs = deviceTimeouts().slowRequestMs;
    const uint32_t length = uint32_t(utf8.size());
    if (!requestWithin([this] { return m_endpoint.setValue(DeviceKey::DeviceInfoBracket, 1); }, slowMs)
        || !requestWithin([this, length] { return m_endpoint.setValue(DeviceKey::DescriptionLength, length); }, slowMs))
        return false;
    for (size_t offset = 0; offset < size_t(utf8.size()); offset += DESCRIPTION_CHUNK) {
        uint8_t chunk[DESCRIPTION_CHUNK];
        const size_t count = std::min(DESCRIPTION_CHUNK, size_t(utf8.size()) - offset);
        std::fill(std::begin(chunk), std::end(chunk), uint8_t(0xFF));
        std::copy_n(reinterpret_cast<const uint8_t *>(utf8.constData()) + offset, count, chunk);
        // The wire index is the byte offset of the piece, not the piece number.
        const uint16_t index = uint16_t(offset);
        if (!requestWithin([this, index, &chunk] { return m_endpoint.setIndexedData(DeviceKey::Description, index, chunk, sizeof chunk); },
                           slowMs))
            return false;
    }
    return true;
}

bool ZentrelSync::writeDeviceInfo(const QString &description, const QString &deviceName, uint32_t usbId,
                                  const QString defaultNames[DeviceRecord::PORT_NAME_COUNT])
{
    if (!isConnected())
        return false;
    // Every return below runs the guard's destructor, which selects the active preset again.
    PresetContextGuard guard(*this, m_device.storedPresetSlot);
    if (!guard.selected())
        return false;
    const int slowMs = deviceTimeouts().slowRequestMs;
    if (!writeDescription(utf8Truncated(description, int(MAX_DESCRIPTION_BYTES))))
        return false;

    // Name and USB id are written only on firmware with the matching capability. The mirror then
    // holds the truncated name actually sent.
    if (hasCapability(CAPABILITY_WRITE_NAME)) {
        const QByteArray name = utf8Truncated(deviceName, DeviceRecord::MAX_NAME_BYTES);
        if (!requestWithin([this, &name] {
                return m_endpoint.setIndexedData(DeviceKey::DeviceName, 0, reinterpret_cast<const uint8_t *>(name.constData()),
                                                 size_t(name.size()));
            },
                           slowMs))
            return false;
        m_device.deviceName = QString::fromUtf8(name);
    }
    if (hasCapability(CAPABILITY_WRITE_USB_ID)) {
        if (!requestWithin([this, usbId] { return m_endpoint.setValue(DeviceKey::UsbId, usbId); }, slowMs))
            return false;
        m_device.usbId = usbId;
    }

    uint8_t lengths[DeviceRecord::PORT_NAME_COUNT];
    for (int index = 0; index < DeviceRecord::PORT_NAME_COUNT; ++index) {
        // With no array given, every port name is written as empty.
        const QString text = defaultNames ? defaultNames[index] : QString();
        const QByteArray name = utf8Truncated(text, DeviceRecord::MAX_NAME_BYTES);
        const uint16_t wireIndex = uint16_t(index);
        if (!requestWithin([this, wireIndex, &name] {
                return m_endpoint.setIndexedData(DeviceKey::DefaultPortNames, wireIndex,
                                                 reinterpret_cast<const uint8_t *>(name.constData()), size_t(name.size()));
            },
                           slowMs))
            return false;
        lengths[index] = name.isEmpty() ? EMPTY_NAME_LENGTH : uint8_t(name.size());
        m_device.defaultPortNames[index] = QString::fromUtf8(name);
    }
    // The length table goes out after all names, and writing 0 to the bracket ends the write.
    if (!requestWithin([this, &lengths] { return m_endpoint.setData(DeviceKey::DefaultNameLengths, lengths, sizeof lengths); }, slowMs)
        || !requestWithin([this] { return m_endpoint.setValue(DeviceKey::DeviceInfoBracket, 0); }, slowMs))
        return false;
    return true;
}

// Three sentinels tell the failures apart: an index out of range, a failed request, or a reply for
// another key. m_lastValue is cleared first so a stale reply cannot pass as the answer.
uint32_t ZentrelSync::liveValue(uint8_t pipe, uint32_t index)
{
    if (index > MAX_LIVE_INDEX)
        return LIVE_VALUE_UNAVAILABLE;
    const bool wide = hasCapability(CAPABILITY_WIDE_LIVE_INDEX);
    // Older firmware has 5 bits for the index above bit 27: a larger index would ask about
    // another parameter.
    if (!wide && index >= NARROW_LIVE_INDEX_LIMIT)
        return LIVE_VALUE_UNAVAILABLE;
    // The shift binds tighter than the OR, so the pipe sits in the low bits. On narrow firmware
    // index 2 with pipe 5 gives 0x10000005.
    const uint32_t argument = index << (wide ? 24 : 27) | pipe;
    m_lastValue = LastValue();
    if (!request([this, argument] { return m_endpoint.queryValue(DeviceKey::LiveValue, argument); }))
        return LIVE_VALUE_FAILED;
    return m_lastValue.key == DeviceKey::LiveValue ? m_lastValue.value : LIVE_VALUE_MISMATCH;
}

// m_cancelled is cleared at entry, so an earlier cancel does not end this wait. The learn message
// is zeroed before polling, so only a message captured from now on is nonzero.
bool ZentrelSync::waitForLearnMessage(uint32_t &message)
{
    m_cancelled = false;
    if (!isConnected())
        return false;
    if (!request([this] { return m_endpoint.setValue(DeviceKey::LearnMessage, 0); }))
        return false;
    stopMonitoring();
    const uint8_t preset = m_device.currentPreset;
    bool captured = false;
    bool presetChanged = false;
    uint32_t learnt = 0;
    // The loop ends on a captured message, a change of preset, a failed request or a cancel.
    // Monitoring is restarted after it in every case.
    while (!m_cancelled) {
        m_lastValue = LastValue();
        if (!request([this] { return m_endpoint.getValue(DeviceKey::LearnMessage); }))
            break; // the link is gone, and reported
        if (m_lastValue.key == DeviceKey::LearnMessage && m_lastValue.value != 0) {
            learnt = m_lastValue.value;
            captured = true;
            break;
        }
        // The comparison reads m_device.currentPreset after this request, so a reply changing the
        // mirror ends the wait.
        if (!request([this] { return m_endpoint.getValue(DeviceKey::CurrentPreset); }))
            break;
        if (m_device.currentPreset != preset) {
            presetChanged = true;
            break;
        }
        waitMs(deviceTimeouts().learnPollMs); // GUI events run here, so a cancel button works
    }
    startMonitoring();
    // A preset change is reported to listeners and counts as no capture; message is left
    // untouched.
    if (presetChanged) {
        emit currentPresetChanged(m_device.currentPreset);
        return false;
    }
    if (!captured)
        return false;
    message = learnt;
    return true;
}

// ---- ISync ---------------------------------------------------------------------------------------

bool ZentrelSync::hasCapability(uint32_t mask) const { return (m_capabilities & mask) != 0; }

// Returns 0 when not connected. Otherwise the lock request's result is ignored, monitoring stops
// and the value of monitor() is returned.
uint32_t ZentrelSync::beginUpdate()
{
    if (!isConnected())
        return 0;
    request([this] { return m_endpoint.setValue(DeviceKey::UpdateLock, 1); });
    stopMonitoring();
    return monitor();
}

// Releases the update lock, ignoring the result, and resumes the monitoring that beginUpdate
// stopped.
void ZentrelSync::endUpdate()
{
    if (!isConnected())
        return;
    request([this] { return m_endpoint.setValue(DeviceKey::UpdateLock, 0); });
    startMonitoring();
}

// A hub that is still syncing already counts as in sync.
bool ZentrelSync::isInSync() const { return m_status == STATUS_SYNCING || m_status == STATUS_IN_SYNC; }

uint8_t ZentrelSync::currentPreset() const { return m_device.currentPreset; }

uint32_t ZentrelSync::storedPresetMask() const { return m_device.storedSlotMask; }

Annotations ZentrelSync::annotations() const { return m_device.annotations; }
