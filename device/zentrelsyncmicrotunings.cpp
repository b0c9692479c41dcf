// The hub mirror's microtunings: the reads of a slot's values and name (at connect, for a backup),
// the write of a slot (the microtunings dialog, the memory import) and the cached slots.
//
// A value v (cents) travels as the unsigned 64-bit integer v * 32768 truncated toward zero and
// comes back as that integer / 32768. A slot's values are held in numbered tuning entries of two
// fields: entry 0 is (count, value 0), entry k is (value 2k - 1, value 2k). The name is indexed
// data item 36: read at slot * 8192 + byte offset, written at the byte offset while key 35 names
// the slot; UTF-8 with a closing zero byte, in 8-byte chunks.

#include "device/devicetimeouts.h"
#include "device/zentrelsync.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t MICROTUNING_NAME_STRIDE = 8192; // index of a slot's name: slot * 8192 + offset
constexpr size_t MICROTUNING_NAME_LIMIT = 512;     // bytes of a slot's name area, its zero included
constexpr size_t MICROTUNING_NAME_CHUNK = 8;
constexpr double TUNING_SCALE = 32768.0;
constexpr uint32_t NO_TUNING_WRITE = 0xFFFFFFFF; // key 35 once a write is complete
constexpr uint8_t NO_TUNING_SLOT = 255;          // the mirrored key 35 then

// The wire form of a value; false for one it cannot carry: the conversion to an unsigned integer
// is undefined for a negative or non-finite value and for one at or above 2^64 / 32768.
bool tuningWireValue(float value, uint64_t &wire)
{
    const double scaled = double(value) * TUNING_SCALE;
    if (!std::isfinite(scaled) || scaled < 0.0 || scaled >= 18446744073709551616.0)
        return false;
    wire = uint64_t(scaled);
    return true;
}

float tuningValue(uint64_t wire) { return float(double(wire) / TUNING_SCALE); }

} // namespace

const Microtuning *ZentrelSync::microtuning(uint8_t index) const
{
    return index < m_device.microtuningCount && index < m_microtunings.size() ? &m_microtunings[index] : nullptr;
}

bool ZentrelSync::readMicrotuningValues(std::vector<float> &values, uint8_t slot)
{
    values.clear();
    if (slot > MAX_MICROTUNING_SLOT)
        return false;
    m_lastTuningEntry = LastTuningEntry();
    if (!request([this, slot] { return m_endpoint.getTuningEntry(slot, 0); }))
        return false;
    const uint32_t count = uint32_t(m_lastTuningEntry.first);
    // The count comes from the hub: a slot holds at most 127 values.
    if (count > MAX_MICROTUNING_VALUES)
        return false;
    if (count > 0)
        values.push_back(tuningValue(m_lastTuningEntry.second));
    for (uint32_t k = 1; k < count / 2 + 1; ++k) {
        const uint8_t entry = uint8_t(k);
        if (!request([this, slot, entry] { return m_endpoint.getTuningEntry(slot, entry); }))
            return false;
        values.push_back(tuningValue(m_lastTuningEntry.first));
        if (values.size() < count)
            values.push_back(tuningValue(m_lastTuningEntry.second));
    }
    return true;
}

bool ZentrelSync::fetchMicrotuningName(uint8_t slot, QString &name)
{
    name.clear();
    QByteArray bytes;
    for (;;) {
        const uint32_t index = uint32_t(slot) * MICROTUNING_NAME_STRIDE + uint32_t(bytes.size());
        if (index > 0xFFFF)
            return false; // beyond what the request can address
        m_lastIndexedData = LastIndexedData();
        if (!request([this, index] { return m_endpoint.getIndexedData(DeviceKey::MicrotuningName, uint16_t(index)); }))
            return false;
        const std::vector<uint8_t> &answer = m_lastIndexedData.bytes;
        const auto zero = std::find(answer.begin(), answer.end(), uint8_t(0));
        bytes.append(reinterpret_cast<const char *>(answer.data()), int(zero - answer.begin()));
        if (zero != answer.end() || bytes.size() % 8 != 0 || answer.empty() || size_t(bytes.size()) >= MICROTUNING_NAME_LIMIT)
            break;
    }
    // A name that fills the whole area has no room for its zero: the hub holds no name then.
    if (size_t(bytes.size()) < MICROTUNING_NAME_LIMIT)
        name = QString::fromUtf8(bytes);
    return true;
}

QString ZentrelSync::readMicrotuningName(uint8_t slot)
{
    QString name;
    fetchMicrotuningName(slot, name);
    return name;
}

bool ZentrelSync::readMicrotunings()
{
    bool all = true;
    for (uint8_t slot = 0; slot < m_device.microtuningCount && slot < m_microtunings.size(); ++slot) {
        Microtuning &entry = m_microtunings[slot];
        if (!readMicrotuningValues(entry.values, slot)) {
            entry.values.clear();
            all = false;
        }
        entry.description = readMicrotuningName(slot);
        if (!linkUp())
            return false;
    }
    return all;
}

bool ZentrelSync::writeMicrotuning(uint8_t slot, const std::vector<float> &values, const char *name)
{
    if (slot > MAX_MICROTUNING_SLOT || values.size() > MAX_MICROTUNING_VALUES)
        return false;
    // strnlen: a longer name is refused without reading past its 512th byte.
    const size_t nameLength = name ? strnlen(name, MAX_MICROTUNING_NAME_BYTES + 1) : 0;
    if (nameLength > MAX_MICROTUNING_NAME_BYTES)
        return false;
    std::vector<uint64_t> wire(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        if (!tuningWireValue(values[i], wire[i]))
            return false;
    }
    if (!isConnected())
        return false;

    const int slowMs = deviceTimeouts().slowRequestMs;
    if (!requestWithin([this, slot] { return m_endpoint.setValue(DeviceKey::MicrotuningSlot, slot); }, slowMs))
        return false;
    m_device.microtuningSlot = slot;

    const size_t count = wire.size();
    const uint64_t first = count > 0 ? wire[0] : 0;
    if (!requestWithin([this, count, first] { return m_endpoint.setTuningEntry(0, count, first); }, slowMs))
        return false;
    for (size_t i = 1; i < count; i += 2) {
        const uint8_t entry = uint8_t((i + 1) / 2);
        const uint64_t a = wire[i];
        const uint64_t b = i + 1 < count ? wire[i + 1] : 0;
        if (!requestWithin([this, entry, a, b] { return m_endpoint.setTuningEntry(entry, a, b); }, slowMs))
            return false;
    }

    if (nameLength > 0) {
        // The name's bytes and its closing zero: whole 8-byte chunks while more than 8 bytes
        // remain, then the rest (at most 8, the zero included) in a chunk padded with zeros.
        const size_t total = nameLength + 1;
        size_t offset = 0;
        for (; total - offset > MICROTUNING_NAME_CHUNK; offset += MICROTUNING_NAME_CHUNK) {
            const uint16_t index = uint16_t(offset);
            const auto *chunk = reinterpret_cast<const uint8_t *>(name + offset);
            if (!request([this, index, chunk] {
                    return m_endpoint.setIndexedData(DeviceKey::MicrotuningName, index, chunk, MICROTUNING_NAME_CHUNK);
                }))
                return false;
        }
        uint8_t last[MICROTUNING_NAME_CHUNK] = {};
        std::memcpy(last, name + offset, nameLength - offset); // the zero is already there
        const uint16_t index = uint16_t(offset);
        if (!request([this, index, &last] { return m_endpoint.setIndexedData(DeviceKey::MicrotuningName, index, last, sizeof last); }))
            return false;
    }

    if (!requestWithin([this] { return m_endpoint.setValue(DeviceKey::MicrotuningSlot, NO_TUNING_WRITE); }, slowMs))
        return false;
    m_device.microtuningSlot = NO_TUNING_SLOT;

    if (slot < m_device.microtuningCount && slot < m_microtunings.size()) {
        Microtuning &entry = m_microtunings[slot];
        entry.description = nameLength > 0 ? QString::fromUtf8(name, int(nameLength)) : QString();
        entry.values = values;
    }
    return true;
}
