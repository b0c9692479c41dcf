/*
 * Turns a device memory image (settings, device and port names, presets with their pipes and
 * mappings, microtunings) into a QDataStream byte layout and reads it back. encodeMemoryFile
 * writes the fields in a fixed order, writing optional groups only when the image's preset format
 * version is high enough, then appends a two-byte Fletcher-16 sum. decodeMemoryFile reads in the
 * same order, replaces out-of-range settings with defaults, and returns at the first failure with
 * valid left unset. Preset bodies pass through a MidiPipelineTableModel bound to a work store. The
 * handler methods wrap both directions for a QIODevice.
 */
#include "app/zentrelmemoryhandler.h"

#include "device/serialframe.h"
#include "document/midipipelinetablemodel.h"
#include "document/presetstream.h"
#include "views/scalafile.h"

#include <QBuffer>
#include <QDataStream>
#include <QIODevice>

#include <array>
#include <vector>

namespace {

// Each group below is written and read only when the format version is at least its number;
// decoding refuses any version above kFormatVersion.
constexpr uint16_t kFirstWithStartup = 263;   // initial preset and last stored preset
constexpr uint16_t kFirstWithNames = 264;     // device name, default and preset port names
constexpr uint16_t kFirstWithUsbIds = 272;    // USB vendor and product id
constexpr uint16_t kFirstWithComments = 276;  // the preset's comment blob
constexpr int kPortNames = DeviceRecord::PORT_NAME_COUNT;
constexpr uint16_t kWorkSlots = 256;          // pipe slots of a preset body
constexpr uint16_t kReadMappings = 512;       // mapping records of a preset read from a file
constexpr uint8_t kDisabledProgramChangePort = 15;

bool streamOk(const QDataStream &stream)
{
    return stream.status() == QDataStream::Ok;
}

// The rows, pipes and mappings of one preset's store, through a row table bound to a copy of it
// (binding verifies the store and hands the mapping table an editor, which must not touch the
// image). A store of more than 256 slots, or none, is written as the empty preset.
bool writePresetBody(QDataStream &stream, const QSharedPointer<HeapPipes> &heap)
{
    // The work store always has 256 slots; slots past the heap's pipe count stay default pipes.
    std::vector<pipe_t> work(kWorkSlots, pipe_t{});
    std::array<pipe_id_t, PIPE_LIST_COUNT> heads = {};
    QSharedPointer<HeapPipes> mappings;
    // A heap with zero pipes, or more than 256, takes the else branch and is written as an empty
    // preset with an empty mapping table.
    if (heap && heap->pipeCount() >= 1 && heap->pipeCount() <= kWorkSlots) {
        mappings = cloneHeapPipes(*heap);
        for (uint16_t id = 0; id < heap->pipeCount(); ++id)
            work[id] = heap->store().pipe(pipe_id_t(id));
        for (uint8_t list = 0; list < PIPE_LIST_COUNT; ++list)
            heads[list] = heap->store().pipelineHead(list);
    } else {
        mappings = QSharedPointer<HeapPipes>::create(uint16_t(0), uint16_t(0));
    }
    MidiPipes store(work.data(), kWorkSlots, heads.data(), nullptr);
    MidiPipelineTableModel table;
    table.init(&store, mappings.data(), nullptr);
    const bool written = table.write(stream);
    // The table is destroyed on return, so the clone must not keep it as its editor.
    mappings->setEditor(nullptr);
    return written && streamOk(stream);
}

QSharedPointer<HeapPipes> readPresetBody(QDataStream &stream, int version)
{
    // Every preset is read into a fresh store of 256 slots and 512 mappings, whatever the file
    // version.
    auto heap = QSharedPointer<HeapPipes>::create(kWorkSlots, kReadMappings);
    bool ok = false;
    {
        MidiPipelineTableModel table;
        table.init(&heap->store(), heap.data(), nullptr);
        MidiPipelineTableModel::PipeNumberMap numbers;
        MidiPipelineTableModel::ParameterRemap remap;
        // readMappings runs only if the rows read; the same number map and remap are passed to
        // both calls.
        ok = table.read(numbers, remap, stream, version) && table.readMappings(stream, version, numbers, remap);
        // The store outlives the table.
        heap->setEditor(nullptr);
    }
    // Null on any failure, including a stream error after both table reads reported success.
    return ok && streamOk(stream) ? heap : nullptr;
}

void writeNames(QDataStream &stream, const QString (&names)[kPortNames])
{
    for (const QString &name : names)
        stream << name;
}

// The 32 names of a set, each refused beyond the preset file's limit from its count alone, as the
// preset stream refuses it: false with the reason (in `where`) for a name beyond it.
bool readNames(QDataStream &stream, QString (&names)[kPortNames], const QString &where, QString *error)
{
    QString reason;
    // Only TooLong fails here; a truncated stream surfaces later through the callers' status
    // checks.
    if (readPortNameTexts(stream, names, kPortNames, &reason) != StreamTextRead::TooLong)
        return true;
    if (error)
        *error = QStringLiteral("%1: %2").arg(where, reason);
    return false;
}

} // namespace

QByteArray encodeMemoryFile(const ZentrelMemory &image)
{
    if (!image.valid)
        return {};
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QDataStream stream(&buffer);
        const uint16_t version = image.presetFormat;
        const DeviceSettings &s = image.settings;
        // QDataStream writes big-endian by default, so the magic, version and counts have a fixed
        // byte order.
        stream << quint32(ZentrelMemoryHandler::kMagic) << quint16(version) << quint8(s.buttonHoldAction)
               << quint8(s.buttonOutputPorts);
        // An empty message is written as a zero-length array, which the decoder reads back and
        // does not keep.
        if (s.customMessageLength() == 0)
            stream << QByteArray();
        else
            stream << QByteArray(reinterpret_cast<const char *>(s.customMessage()), s.customMessageLength());
        stream << quint8(s.programChangeChannel) << quint8(s.programChangePort);
        if (version >= kFirstWithStartup)
            stream << quint8(s.initialPresetMode) << quint8(s.storedPresetSlot);
        if (version >= kFirstWithUsbIds)
            stream << quint16(s.usbVendorId) << quint16(s.usbProductId);
        if (version >= kFirstWithNames) {
            stream << image.deviceName;
            writeNames(stream, image.defaultPortNames);
        }

        stream << quint32(image.presets.size());
        for (const ZentrelMemory::Preset &preset : image.presets) {
            stream << preset.description;
            if (version >= kFirstWithNames)
                writeNames(stream, preset.portNames);
            if (version >= kFirstWithComments)
                stream << encodeAnnotations(preset.annotations, ZentrelMemoryHandler::kCommentLimit);
            // One failing preset body aborts the whole encoding with an empty array, which
            // exportMemory reports as failure.
            if (!writePresetBody(stream, preset.pipes))
                return {};
        }

        stream << quint32(image.microtunings.size());
        for (const ZentrelMemory::Microtuning &tuning : image.microtunings)
            stream << tuning.name << formatMicrotuningValues(tuning.values);
        if (!streamOk(stream))
            return {};
    }
    // The sum covers every byte written so far and is appended high byte first; decoding sums all
    // bytes but the last two.
    const uint16_t sum = fletcher16(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
    bytes.append(char(sum >> 8));
    bytes.append(char(sum & 0xFF));
    return bytes;
}

ZentrelMemory decodeMemoryFile(const QByteArray &bytes, QString *error)
{
    if (error)
        error->clear();
    ZentrelMemory image;
    // With fewer than two bytes the sum covers nothing; the header read then fails anyway.
    const size_t body = bytes.size() >= 2 ? size_t(bytes.size()) - 2 : 0;
    const uint16_t computed = fletcher16(reinterpret_cast<const uint8_t *>(bytes.constData()), body);

    QDataStream stream(bytes);
    quint32 magic = 0;
    quint16 version = 0;
    stream >> magic >> version;
    // On this and every later early return, valid is never set, so callers see a failed image.
    if (!streamOk(stream) || magic != ZentrelMemoryHandler::kMagic || version > ZentrelMemoryHandler::kFormatVersion)
        return image;

    DeviceSettings &s = image.settings;
    quint8 holdAction = 0, ports = 0, channel = 0, port = 0;
    QByteArray message;
    stream >> holdAction >> ports >> message >> channel >> port;
    // Hold actions 0 to 3 are kept; anything else becomes 0.
    s.buttonHoldAction = holdAction < 4 ? holdAction : 0;
    s.buttonOutputPorts = ports;
    // Only a message the hub can hold is kept.
    if (message.size() >= 1 && message.size() <= 255)
        s.setCustomMessage(reinterpret_cast<const uint8_t *>(message.constData()), size_t(message.size()));
    s.programChangeChannel = channel < 16 ? channel : 0;
    // Ports 16 and up become the disabled port: a stored 20 is read as 15.
    s.programChangePort = port < 16 ? port : kDisabledProgramChangePort;
    if (version >= kFirstWithStartup) {
        quint8 initial = 0, stored = 0;
        stream >> initial >> stored;
        s.initialPresetMode = initial;
        s.storedPresetSlot = stored;
    }
    // The defaults are set first so that files older than the USB id group still get ids.
    s.usbVendorId = DeviceSettings::DEFAULT_USB_VENDOR;
    s.usbProductId = DeviceSettings::DEFAULT_USB_PRODUCT;
    if (version >= kFirstWithUsbIds) {
        quint16 vendor = 0, product = 0;
        stream >> vendor >> product;
        s.usbVendorId = vendor;
        s.usbProductId = product;
    }
    if (version >= kFirstWithNames) {
        stream >> image.deviceName;
        if (!readNames(stream, image.defaultPortNames, QStringLiteral("Default port names"), error))
            return image;
    }

    quint32 presetCount = 0;
    stream >> presetCount;
    // A file needs at least one preset and at most kMaxPresets; a count of zero fails.
    if (!streamOk(stream) || presetCount < 1 || presetCount > ZentrelMemoryHandler::kMaxPresets)
        return image;
    for (quint32 i = 0; i < presetCount; ++i) {
        ZentrelMemory::Preset preset;
        // The prefix for error texts, e.g. the third preset gives "Preset 3: " before the reason.
        const QString where = QStringLiteral("Preset %1").arg(i + 1);
        QString reason;
        if (readPresetDescription(stream, &preset.description, &reason) == StreamTextRead::TooLong) {
            if (error)
                *error = QStringLiteral("%1: %2").arg(where, reason);
            return image;
        }
        if (version >= kFirstWithNames && !readNames(stream, preset.portNames, where, error))
            return image;
        if (version >= kFirstWithComments) {
            QByteArray blob;
            stream >> blob;
            bool decoded = false;
            preset.annotations = decodeAnnotations(blob, &decoded);
            // A comment blob that fails to decode ends the read.
            if (!streamOk(stream) || !decoded)
                return image;
        }
        // Stops before the body is handed to the table when an earlier field already broke the
        // stream.
        if (!streamOk(stream))
            return image;
        preset.pipes = readPresetBody(stream, version);
        if (!preset.pipes)
            return image;
        image.presets.push_back(std::move(preset));
    }

    quint32 tuningCount = 0;
    stream >> tuningCount;
    // At least one microtuning is required, as with presets.
    if (!streamOk(stream) || tuningCount < 1 || tuningCount > ZentrelMemoryHandler::kMaxMicrotunings)
        return image;
    for (quint32 i = 0; i < tuningCount; ++i) {
        ZentrelMemory::Microtuning tuning;
        QString values;
        stream >> tuning.name >> values;
        tuning.values = parseMicrotuningValues(values);
        image.microtunings.push_back(std::move(tuning));
    }

    quint16 stored = 0;
    stream >> stored;
    if (!streamOk(stream))
        return image;
    // An image from an older file is marked with the current format, so exporting it writes every
    // group, the defaulted ones included.
    image.presetFormat = ZentrelMemoryHandler::kFormatVersion;
    // Bytes after the checksum move the computed sum away from the one read, so they fail too.
    image.valid = stored == computed && stream.atEnd() ? 1 : 0;
    return image;
}

bool ZentrelMemoryHandler::exportMemory(QIODevice *device, const ZentrelMemory &image)
{
    // Refused before encoding: an invalid image, a null device or one not open for writing.
    if (!image.valid || !device || !device->isWritable())
        return false;
    const QByteArray bytes = encodeMemoryFile(image);
    if (bytes.isEmpty())
        return false;
    // A short write counts as failure.
    return device->write(bytes) == bytes.size();
}

ZentrelMemory ZentrelMemoryHandler::importMemory(QIODevice *device)
{
    // No error text is asked for here.
    return readMemoryFile(device, nullptr);
}

ZentrelMemory ZentrelMemoryHandler::readMemoryFile(QIODevice *device, QString *error)
{
    if (error)
        error->clear();
    // A default image and, if asked for, an empty error text.
    if (!device || !device->isReadable())
        return ZentrelMemory();
    return decodeMemoryFile(device->readAll(), error);
}
