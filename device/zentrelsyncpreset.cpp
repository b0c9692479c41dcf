// The hub mirror's presets on the hub: the read-back of a preset into a fresh HeapPipes, the
// upload of the editor's stores over the active preset, one preset's indexed data items
// (description, annotations) and its port names.
//
// What the hub answers is outside input. Every answer must carry what was asked for (the pipe,
// list, key or index of the request); a pipe id or mapping index at or above the heap's capacity
// fails the read-back with its step's code and is never stored; every walk along source links,
// chain links and mapping chains fails with its step's code when it comes back to a place it
// has passed, so no walk outlasts the capacity; an indexed chunk longer than what is left fails
// the read. Such a failure leaves the link up: the read-back is closed (key 12 = 0) and the
// status set back to 1.

#include "device/devicetimeouts.h"
#include "device/hubcompacket.h"
#include "device/zentrelsync.h"
#include "pipecore/heappipes.h"
#include "pipecore/midipipeline.h"

#include <QByteArray>

#include <algorithm>
#include <bitset>
#include <memory>
#include <vector>

namespace {

constexpr int PORT_NAMES = DeviceRecord::PORT_NAME_COUNT;
constexpr uint16_t MAX_PIPE_SLOTS = 256;        // pipe ids are 8 bits
constexpr int64_t ANNOTATION_LIMIT = 1024;      // bytes of the hub's comment blob
constexpr size_t ANNOTATION_CHUNK = 100;        // bytes per SetIndexedData of the blob
constexpr int PROGRESS_KEYS = MAPPING_KEY_COUNT; // each key counts one step
constexpr uint32_t TRANSFER_CLOSED = 0;
constexpr uint32_t TRANSFER_WRITE = 1;
constexpr uint32_t TRANSFER_READ_BACK = 2;

int portNameIndex(int group, uint8_t port)
{
    return group >= 0 && group < 2 && port < 16 ? group * 16 + port : -1;
}

} // namespace

// ---- Shared steps --------------------------------------------------------------------------------

int ZentrelSync::slotReadable(uint8_t slot)
{
    m_lastValue = LastValue();
    m_lastValue.key = uint16_t(~DeviceKey::SlotReadable);
    if (!request([this, slot] { return m_endpoint.queryValue(DeviceKey::SlotReadable, slot); })) {
        m_cancelled = true;
        return -1;
    }
    return m_lastValue.key == DeviceKey::SlotReadable && m_lastValue.value != 0 ? 1 : 0;
}

bool ZentrelSync::selectPreset(uint8_t selector, std::optional<PresetContextGuard> &guard)
{
    if (selector == ACTIVE_PRESET)
        return request([this] { return m_endpoint.setValue(DeviceKey::PresetSelector, ACTIVE_PRESET); }) != 0;
    if (slotReadable(selector) != 1)
        return false;
    guard.emplace(*this, selector);
    return guard->selected();
}

bool ZentrelSync::readPipe(pipe_id_t id, pipe_t &record)
{
    // Slot 0 is never read, so a record still naming it was not answered for this id.
    m_lastPipe = LastPipe();
    if (!request([this, id] { return m_endpoint.getPipe(id); }) || m_lastPipe.pipeId != id)
        return false;
    record = m_lastPipe.pipe;
    return true;
}

// ---- Read-back -----------------------------------------------------------------------------------

bool ZentrelSync::readBackPipelines(HeapPipes &heap, int &progress, int32_t &result)
{
    MidiPipes &store = heap.store();
    const uint16_t capacity = store.count();
    // Lists beyond the store's 17 have no head to keep.
    const uint8_t lists = std::min<uint8_t>(m_device.pipelineCount, PIPE_LIST_COUNT);
    for (uint8_t port = 0; port < lists && !m_cancelled; ++port) {
        m_lastPipelineHead = LastPipelineHead();
        m_lastPipelineHead.port = uint8_t(~port);
        if (!request([this, port] { return m_endpoint.getPipelineHead(port); }) || m_lastPipelineHead.port != port
            || (m_lastPipelineHead.pipeId != 0 && m_lastPipelineHead.pipeId >= capacity)) {
            result = READ_HEAD_FAILED;
            return false;
        }
        const pipe_id_t head = m_lastPipelineHead.pipeId;
        store.setPipelineHead(port, head, false);

        std::bitset<MAX_PIPE_SLOTS> sourcesSeen;
        pipe_id_t source = head;
        while (source != 0 && !m_cancelled) {
            pipe_t record;
            if (source >= capacity || sourcesSeen.test(source) || !readPipe(source, record)) {
                result = READ_FIRST_PIPE_FAILED;
                return false;
            }
            sourcesSeen.set(source);
            // A head that is not a source (a timed pipe first in the tick list) is stored with
            // the chain it belongs to, and ends this list's walk.
            const bool isSource = record.isSource();
            const pipe_id_t nextSource = isSource ? record.bytes[2] : 0;
            if (isSource) {
                store.setPipe(source, record);
                emit progressChanged(++progress);
                std::bitset<MAX_PIPE_SLOTS> chainSeen;
                chainSeen.set(source);
                pipe_id_t next = pipe_get_next(&record);
                while (next != 0 && !m_cancelled) {
                    pipe_t linked;
                    if (next >= capacity || chainSeen.test(next) || !readPipe(next, linked)) {
                        result = READ_CHAINED_PIPE_FAILED;
                        return false;
                    }
                    chainSeen.set(next);
                    store.setPipe(next, linked);
                    emit progressChanged(++progress);
                    next = pipe_get_next(&linked);
                }
            }
            source = nextSource;
        }
    }
    return true;
}

bool ZentrelSync::readBackMappings(HeapPipes &heap, int &progress, int32_t &result)
{
    // The heap has no record at the capacity itself: indexes run below it.
    const uint16_t capacity = heap.capacity();
    std::vector<bool> seen(capacity);
    for (uint16_t key = 0; key < MAPPING_KEY_COUNT && !m_cancelled; ++key) {
        const uint8_t wireKey = uint8_t(key);
        m_lastKeyHead = LastKeyHead();
        m_lastKeyHead.key = uint8_t(~wireKey);
        if (!request([this, wireKey] { return m_endpoint.getKeyHead(wireKey); }) || m_lastKeyHead.key != wireKey
            || (m_lastKeyHead.head != 0 && m_lastKeyHead.head >= capacity)) {
            result = READ_KEY_HEAD_FAILED;
            return false;
        }
        const uint16_t head = m_lastKeyHead.head;
        heap.setKeyHeadRaw(wireKey, head);

        std::fill(seen.begin(), seen.end(), false);
        uint16_t index = head;
        while (index != 0 && !m_cancelled) {
            if (index >= capacity || seen[index]) {
                result = READ_MAPPING_FAILED;
                return false;
            }
            seen[index] = true;
            m_lastMapping = LastMapping(); // index 0: never asked for, so never an answer
            if (!request([this, index] { return m_endpoint.getMapping(index); }) || m_lastMapping.index != index) {
                result = READ_MAPPING_FAILED;
                return false;
            }
            const mapping_t record = m_lastMapping.mapping;
            heap.setMappingRaw(index, mapping_word0(&record), mapping_word1(&record));
            emit progressChanged(++progress);
            index = mapping_get_link(&record);
        }
        emit progressChanged(++progress);
    }
    return true;
}

QSharedPointer<HeapPipes> ZentrelSync::readPreset(uint8_t selector, int32_t *result)
{
    return readPresetStores(selector, result, true);
}

QSharedPointer<HeapPipes> ZentrelSync::readPresetStores(uint8_t selector, int32_t *result, bool verify)
{
    int32_t ignored = 0;
    int32_t &code = result ? *result : ignored;
    code = 0;
    m_cancelled = false;
    if (!isConnected()) {
        code = PRESET_NOT_CONNECTED;
        return nullptr;
    }
    const bool active = selector == ACTIVE_PRESET;
    if (active) {
        setStatus(STATUS_SYNCING);
    } else if (slotReadable(selector) == 0) {
        code = READ_SLOT_EMPTY;
        return nullptr;
    }

    // Each failure below has dropped the link and set cancelled; the steps after it honour that.
    std::optional<PresetContextGuard> guard;
    if (active) {
        if (!request([this] { return m_endpoint.setValue(DeviceKey::PresetSelector, ACTIVE_PRESET); }))
            m_cancelled = true;
    } else {
        guard.emplace(*this, selector);
        if (!guard->selected())
            m_cancelled = true;
    }
    if (!request([this] { return m_endpoint.getValue(DeviceKey::CurrentPreset); }))
        m_cancelled = true;
    if (!request([this] { return m_endpoint.setValue(DeviceKey::TransferState, TRANSFER_READ_BACK); }))
        m_cancelled = true;

    const uint16_t pipeCapacity = std::min<uint16_t>(m_device.maxPipeCount, MAX_PIPE_SLOTS);
    auto heap = QSharedPointer<HeapPipes>::create(pipeCapacity, m_device.maxMappingCount);
    emit maximumChanged(int(m_device.pipesInUse) + int(m_device.mappingsInUse) + PROGRESS_KEYS);
    int progress = 0;

    if (!readBackPipelines(*heap, progress, code) || !readBackMappings(*heap, progress, code)) {
        // A failed request has dropped the link already; an answer the heap cannot take has
        // not, and the hub is told that the read-back is over.
        if (isConnected()) {
            request([this] { return m_endpoint.setValue(DeviceKey::TransferState, TRANSFER_CLOSED); });
            if (active && isConnected())
                setStatus(STATUS_CONNECTED);
        }
        return nullptr;
    }

    if (!request([this] { return m_endpoint.setValue(DeviceKey::TransferState, TRANSFER_CLOSED); }))
        m_cancelled = true;
    if (m_cancelled) {
        if (active && isConnected())
            setStatus(STATUS_CONNECTED);
        return nullptr;
    }

    if (hasCapability(CAPABILITY_NAMES)) {
        // Each answer refreshes the mirrored preset port names; the outcomes are not needed.
        for (uint16_t index = 0; index < PORT_NAMES; ++index)
            request([this, index] { return m_endpoint.getIndexedData(DeviceKey::PresetPortNames, index); });
    } else {
        for (QString &name : m_device.presetPortNames)
            name.clear();
    }
    m_device.annotations = hasCapability(CAPABILITY_ANNOTATIONS) ? readAnnotations(selector) : Annotations();
    // A read above may have lost the link (and reported it): a preset is in sync only with a hub.
    if (!isConnected())
        return nullptr;

    if (verify && m_skipFirmwareCheck != 1) {
        const auto pipeline = std::make_unique<MidiPipeline>();
        code = MidiPipeline::reset(*pipeline, &heap->store(), heap.data());
        if (code != 0) {
            if (active)
                setStatus(STATUS_CONNECTED);
            return nullptr;
        }
    }
    if (active)
        setStatus(STATUS_IN_SYNC);
    return heap;
}

// ---- Upload --------------------------------------------------------------------------------------

void ZentrelSync::uploadPipelines(const MidiPipes &pipes, int &progress, int32_t &result)
{
    for (uint8_t list = 0; list < PIPE_LIST_COUNT && !m_cancelled; ++list) {
        // The store's own bounded walks: a looped source list or chain ends after count() steps.
        const PipeCursor first = PipeCursor(&pipes, list).sourcesBegin();
        const pipe_id_t head = first.position();
        if (!request([this, list, head] { return m_endpoint.setPipelineHead(list, head); })) {
            result = UPLOAD_HEAD_FAILED;
            m_cancelled = true;
            return;
        }
        for (PipeCursor source = first; source != first.sourcesEnd() && !m_cancelled; source.nextSource()) {
            const pipe_t *sourceRecord = source.pipe();
            // A timed pipe in the tick list is written with the chain it belongs to.
            if (!sourceRecord || !sourceRecord->isSource())
                continue;
            for (PipeCursor pipe = *source; pipe.position() != 0 && !m_cancelled; pipe.nextInChain()) {
                const pipe_id_t id = pipe.position();
                const pipe_t record = *pipe.pipe();
                if (!request([this, id, &record] { return m_endpoint.setPipe(id, record); })) {
                    result = UPLOAD_PIPE_FAILED;
                    m_cancelled = true;
                    return;
                }
                emit progressChanged(++progress);
            }
        }
    }
}

void ZentrelSync::uploadMappings(const MidiMappings &mappings, int &progress, int32_t &result)
{
    const uint16_t capacity = mappings.capacity();
    for (uint16_t key = 0; key < MAPPING_KEY_COUNT && !m_cancelled; ++key) {
        const uint8_t wireKey = uint8_t(key);
        uint16_t head = 0;
        mappings.keyHead(wireKey, &head);
        if (!request([this, wireKey, head] { return m_endpoint.setKeyHead(wireKey, head); })) {
            result = UPLOAD_KEY_HEAD_FAILED;
            m_cancelled = true;
            return;
        }
        emit progressChanged(++progress);
        // A chain holds fewer records than the capacity; more steps than that mean a loop.
        uint16_t index = head;
        for (uint32_t steps = 0; index != 0 && !m_cancelled; ++steps) {
            mapping_t record;
            if (steps >= capacity || !mappings.mapping(index, &record)) {
                result = UPLOAD_MAPPING_FAILED;
                m_cancelled = true;
                return;
            }
            const uint64_t wire = HubCom::mappingToWire(record);
            if (!request([this, index, wire] { return m_endpoint.setMapping(index, wire); })) {
                result = UPLOAD_MAPPING_FAILED;
                m_cancelled = true;
                return;
            }
            emit progressChanged(++progress);
            index = mapping_get_link(&record);
        }
    }
}

bool ZentrelSync::uploadPreset(const MidiPipes &pipes, const MidiMappings &mappings, int32_t *result)
{
    int32_t ignored = 0;
    int32_t &code = result ? *result : ignored;
    code = 0;
    m_cancelled = false;
    if (!isConnected()) {
        code = PRESET_NOT_CONNECTED;
        return false;
    }
    setStatus(STATUS_SYNCING);
    if (!request([this] { return m_endpoint.setValue(DeviceKey::TransferState, TRANSFER_WRITE); })) {
        code = UPLOAD_OPEN_FAILED;
        m_cancelled = true;
    } else {
        emit maximumChanged(int(pipes.usedSlotCount()) + mappings.usedCount() + PROGRESS_KEYS);
    }
    int progress = 0;
    if (!m_cancelled && !request([this] { return m_endpoint.setPipe(0, pipe_t{}); })) {
        code = UPLOAD_CLEAR_FAILED;
        m_cancelled = true;
    }
    if (!m_cancelled)
        uploadPipelines(pipes, progress, code);
    if (!m_cancelled)
        uploadMappings(mappings, progress, code);

    // The first failure's code is kept: after a failed request the link is gone and every request
    // below fails at once.
    if (isConnected() && !request([this] { return m_endpoint.setValue(DeviceKey::TransferState, TRANSFER_CLOSED); })) {
        if (code == 0)
            code = UPLOAD_CLOSE_FAILED;
        m_cancelled = true;
    }
    // A cancelled or rejected upload leaves the hub's pipes empty rather than half written.
    const auto abandon = [this] {
        if (!isConnected())
            return;
        setStatus(STATUS_CONNECTED);
        request([this] { return m_endpoint.clearStore(0); });
    };
    if (m_cancelled) {
        abandon();
        return false;
    }
    m_lastValue = LastValue();
    m_lastValue.key = uint16_t(~DeviceKey::PipelineVerdict);
    if (!request([this] { return m_endpoint.getValue(DeviceKey::PipelineVerdict); })
        || m_lastValue.key != DeviceKey::PipelineVerdict) {
        code = UPLOAD_VERDICT_FAILED;
        abandon();
        return false;
    }
    // A verdict is reported as a positive code, also one with its top bit set.
    code = int32_t(std::min<uint32_t>(m_lastValue.value, INT32_MAX));
    if (code != 0) {
        abandon();
        return false;
    }
    setStatus(STATUS_IN_SYNC);
    return true;
}

// ---- Preset data ---------------------------------------------------------------------------------

bool ZentrelSync::readPresetData(QByteArray &out, uint8_t selector, uint32_t maxLength, uint16_t key, uint32_t lengthKey)
{
    out.clear();
    if (!isConnected())
        return false;
    std::optional<PresetContextGuard> guard;
    if (!selectPreset(selector, guard))
        return false;

    uint32_t length = maxLength;
    if (lengthKey != NO_LENGTH_KEY) {
        const uint16_t wireKey = uint16_t(lengthKey);
        m_lastValue = LastValue();
        m_lastValue.key = uint16_t(~wireKey);
        if (!request([this, wireKey] { return m_endpoint.getValue(wireKey); }) || m_lastValue.key != lengthKey)
            return false;
        length = m_lastValue.value & 0xFFFF;
    }
    // The length is a signed 16-bit count on the hub.
    if (length > 0x7FFF || length > maxLength)
        return false;

    QByteArray bytes;
    bytes.reserve(int(length));
    uint32_t remaining = length;
    while (remaining > 0) {
        const uint16_t index = uint16_t(bytes.size());
        m_lastIndexedData = LastIndexedData();
        m_lastIndexedData.key = uint16_t(~key);
        if (!request([this, key, index] { return m_endpoint.getIndexedData(key, index); }))
            return false;
        const std::vector<uint8_t> &chunk = m_lastIndexedData.bytes;
        // The answer must be the asked-for chunk, and no longer than what is left to read.
        if (m_lastIndexedData.key != key || m_lastIndexedData.index != index || chunk.empty() || chunk.size() > remaining)
            return false;
        bytes.append(reinterpret_cast<const char *>(chunk.data()), int(chunk.size()));
        remaining -= uint32_t(chunk.size());
    }
    out = bytes;
    return true;
}

QString ZentrelSync::presetDescription(uint8_t selector)
{
    QByteArray utf8;
    if (!readPresetData(utf8, selector, uint32_t(MAX_DESCRIPTION_BYTES), DeviceKey::Description, DeviceKey::DescriptionLength))
        return QString();
    return QString::fromUtf8(utf8);
}

Annotations ZentrelSync::readAnnotations(uint8_t selector)
{
    if (!hasCapability(CAPABILITY_ANNOTATIONS))
        return Annotations();
    QByteArray blob;
    if (!readPresetData(blob, selector, uint32_t(ANNOTATION_LIMIT), DeviceKey::Annotations, NO_LENGTH_KEY))
        return Annotations();
    return decodeAnnotations(blob);
}

bool ZentrelSync::writeAnnotations(const Annotations &annotations)
{
    if (!hasCapability(CAPABILITY_ANNOTATIONS))
        return true;
    const QByteArray blob = encodeAnnotations(annotations, ANNOTATION_LIMIT);
    const auto *bytes = reinterpret_cast<const uint8_t *>(blob.constData());
    const size_t size = size_t(blob.size());
    for (size_t offset = 0; offset < size; offset += ANNOTATION_CHUNK) {
        const size_t count = std::min(ANNOTATION_CHUNK, size - offset);
        const uint16_t index = uint16_t(offset);
        if (!request([this, index, bytes, offset, count] {
                return m_endpoint.setIndexedData(DeviceKey::Annotations, index, bytes + offset, count);
            }))
            return false;
    }
    return true;
}

// ---- Port names ----------------------------------------------------------------------------------

bool ZentrelSync::readPresetPortNames(QString names[32], uint8_t selector)
{
    if (names == nullptr || !isConnected())
        return false;
    if (!hasCapability(CAPABILITY_NAMES)) {
        for (int i = 0; i < PORT_NAMES; ++i)
            names[i].clear();
        return true;
    }
    std::optional<PresetContextGuard> guard;
    if (!selectPreset(selector, guard))
        return false;
    for (uint16_t index = 0; index < PORT_NAMES; ++index) {
        m_lastIndexedData = LastIndexedData();
        m_lastIndexedData.key = uint16_t(~DeviceKey::PresetPortNames);
        if (!request([this, index] { return m_endpoint.getIndexedData(DeviceKey::PresetPortNames, index); })
            || m_lastIndexedData.key != DeviceKey::PresetPortNames || m_lastIndexedData.index != index)
            return false;
        names[index] = m_device.presetPortNames[index];
    }
    return true;
}

bool ZentrelSync::setPresetPortName(int group, uint8_t port, const QString &name)
{
    const int index = portNameIndex(group, port);
    if (index < 0)
        return false;
    const QByteArray utf8 = name.toUtf8();
    if (utf8.size() > DeviceRecord::MAX_NAME_BYTES)
        return false;
    const uint16_t wireIndex = uint16_t(index);
    if (!request([this, wireIndex, &utf8] {
            return m_endpoint.setIndexedData(DeviceKey::PresetPortNames, wireIndex,
                                             reinterpret_cast<const uint8_t *>(utf8.constData()), size_t(utf8.size()));
        }))
        return false;
    m_device.presetPortNames[index] = name;
    return true;
}

bool ZentrelSync::setDefaultPortNames(const QString names[32])
{
    return writeDeviceInfo(presetDescription(m_device.storedPresetSlot), m_device.deviceName, m_device.usbId, names);
}

QString ZentrelSync::presetPortName(int group, uint8_t port) const
{
    const int index = portNameIndex(group, port);
    if (index < 0 || !isInSync() || !hasCapability(CAPABILITY_NAMES))
        return QString();
    return m_device.presetPortNames[index];
}

QString ZentrelSync::defaultPortName(int group, uint8_t port) const
{
    const int index = portNameIndex(group, port);
    if (index < 0 || !isInSync() || !hasCapability(CAPABILITY_NAMES))
        return QString();
    return m_device.defaultPortNames[index];
}

void ZentrelSync::defaultPortNames(QString names[32]) const
{
    if (names == nullptr)
        return;
    for (int index = 0; index < PORT_NAMES; ++index)
        names[index] = defaultPortName(index / 16, uint8_t(index % 16));
}
