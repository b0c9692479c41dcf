/*
 * Reads and writes the binary preset stream: a magic number and a version, the description,
 * kPortNameCount port names, an annotations blob, then the pipelines with their pipe records and
 * last the mapping entries. Writing gathers the pipelines and mappings from the table first and
 * numbers each written pipe from 1 in stream order, so that a mapping entry can name its pipe by
 * that number. Reading goes in the same order. The header and the bounded texts are checked before
 * the document changes. MidiPipelineTableModel::read then fills a number map and a parameter
 * remap, and readMappings needs both to place each mapping on the upgraded pipe. Older versions
 * are upgraded record by record. A failed body read empties pipes, mappings and rows, and every
 * path after layoutAboutToBeChanged ends in finishContentLayoutChange.
 */
#include "document/presetstream.h"

#include "document/midipipelinetablemodel.h"
#include "document/pipelinemodel.h"
#include "document/presetjsonimport.h"
#include "document/presetupgrade.h"

#include <QBuffer>
#include <QDataStream>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <iterator>

namespace {

// The count of port name strings on both sides; the model's names are passed as one flat run of
// this many strings.
constexpr int kPortNameCount = 64;
// Stream versions from which the body holds mappings, the pipe layout with its own byte 10, port
// names and the comments blob; an older stream lacks that part.
constexpr int kFirstVersionWithMappings = 258;
constexpr int kFirstVersionWithPipeByte10 = 260;
constexpr int kFirstVersionWithPortNames = 264;
constexpr int kFirstVersionWithComments = 276;
// A pipeline index read above this refuses the whole read.
constexpr uint8_t kHighestPipelineIndex = 17;
constexpr int kMaxPipeNumber = 255; // a mapping entry carries the number in one byte

// Any status but Ok counts as a failure, ReadPastEnd and ReadCorruptData alike.
bool streamOk(const QDataStream &stream)
{
    return stream.status() == QDataStream::Ok;
}

// Why a stream whose header was read could not be loaded: it ended early, or what it holds does
// not make a preset.
QString bodyFailure(const QDataStream &stream)
{
    return stream.status() == QDataStream::ReadPastEnd
        ? QStringLiteral("The file is too short: it ends before the preset does.")
        : QStringLiteral("The preset data is damaged.");
}

} // namespace

// Reads a QString as QDataStream stores it: a 32-bit byte count (0xFFFFFFFF for a null string),
// then UTF-16 units in the stream's byte order. The count is checked against maxUnits before
// anything is allocated. `units` gets the announced count even when the result is TooLong.
StreamTextRead readBoundedText(QDataStream &stream, quint32 maxUnits, QString *text, quint32 *units)
{
    quint32 bytes = 0;
    stream >> bytes;
    if (!streamOk(stream))
        return StreamTextRead::Damaged;
    if (bytes == 0xFFFFFFFFu) {
        *text = QString();
        return StreamTextRead::Read;
    }
    if (bytes % 2 != 0) {
        stream.setStatus(QDataStream::ReadCorruptData); // as Qt's own reader of a QString
        return StreamTextRead::Damaged;
    }
    *units = bytes / 2;
    // The text's bytes stay unread here, so the stream is no longer at the next field; every
    // caller shown stops on TooLong.
    if (*units > maxUnits)
        return StreamTextRead::TooLong;
    QByteArray raw(int(bytes), Qt::Uninitialized);
    // A short raw read is marked ReadPastEnd explicitly, so that bodyFailure later reports a file
    // that is too short.
    if (bytes > 0 && stream.readRawData(raw.data(), int(bytes)) != int(bytes)) {
        stream.setStatus(QDataStream::ReadPastEnd);
        return StreamTextRead::Damaged;
    }
    QString read(int(*units), Qt::Uninitialized);
    const bool bigEndian = stream.byteOrder() == QDataStream::BigEndian;
    // Each unit is built from two bytes in the stream's order: big-endian bytes 0x00 0x41 give
    // U+0041.
    for (quint32 i = 0; i < *units; ++i) {
        const uchar *unit = reinterpret_cast<const uchar *>(raw.constData()) + 2 * i;
        read[int(i)] = QChar(bigEndian ? qFromBigEndian<quint16>(unit) : qFromLittleEndian<quint16>(unit));
    }
    *text = read;
    return StreamTextRead::Read;
}

namespace {

// Every UTF-16 unit takes at least one UTF-8 byte, so a description of more units than the limit
// is beyond it: up to a few times the limit it is read all the same, for the exact count in the
// reason, and a longer one is refused from its count alone.
constexpr quint32 kDescriptionReadUnits = 4 * kPresetDescriptionLimit;

} // namespace

// A description announcing more than kDescriptionReadUnits units is refused from its count alone,
// and its reason gives that announced count. A shorter one is read and then judged by
// checkDescriptionLimit, which can still refuse it.
StreamTextRead readPresetDescription(QDataStream &stream, QString *description, QString *error)
{
    QString text;
    quint32 units = 0;
    const StreamTextRead read = readBoundedText(stream, kDescriptionReadUnits, &text, &units);
    if (read == StreamTextRead::TooLong && error)
        *error = QStringLiteral("Description exceeds the UTF-8 byte limit of %1 bytes (at least %2 used).")
                     .arg(kPresetDescriptionLimit)
                     .arg(units);
    // A damaged read returns without a message; the stream's status carries the failure.
    if (read != StreamTextRead::Read)
        return read;
    if (!checkDescriptionLimit(text, error))
        return StreamTextRead::TooLong;
    *description = text;
    return StreamTextRead::Read;
}

// Fills names[0] to names[count - 1] in order; names read before a failure stay in the array. The
// reason numbers the names from 1.
StreamTextRead readPortNameTexts(QDataStream &stream, QString *names, int count, QString *error)
{
    for (int i = 0; i < count; ++i) {
        quint32 units = 0;
        const StreamTextRead read = readBoundedText(stream, kPortNameReadUnits, &names[i], &units);
        if (read == StreamTextRead::TooLong) {
            if (error)
                *error = QStringLiteral("Port name %1 exceeds the limit of %2 characters (%3 announced).")
                             .arg(i + 1)
                             .arg(kPortNameReadUnits)
                             .arg(units);
            return read;
        }
        if (read == StreamTextRead::Damaged)
            return read;
    }
    return StreamTextRead::Read;
}

namespace {

// Record bytes as the little-endian integers the stream writes big-endian.
quint32 recordWord32(const uint8_t *bytes)
{
    // bytes[0] is the least significant byte: bytes 01 02 03 04 give 0x04030201, which the stream
    // then writes big-endian as 04 03 02 01.
    return quint32(bytes[0]) | quint32(bytes[1]) << 8 | quint32(bytes[2]) << 16 | quint32(bytes[3]) << 24;
}

// The inverse of recordWord32.
void putRecordWord32(uint8_t *bytes, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
}

// Builds the value from bytes[7] down to bytes[0], so bytes[0] ends up least significant, as in
// recordWord32.
quint64 mappingWord64(const mapping_t &record)
{
    quint64 value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | record.bytes[i];
    return value;
}

mapping_t mappingFromWord64(quint64 value)
{
    mapping_t record;
    for (int i = 0; i < 8; ++i)
        record.bytes[i] = uint8_t(value >> (8 * i));
    return record;
}

void writePipeEntry(QDataStream &stream, const pipe_t &pipe)
{
    // The layout that readPipeEntry reads for versions from kFirstVersionWithPipeByte10: byte 10,
    // bytes 0-3, bytes 4-7, then bytes 8-9 as one 16-bit word.
    stream << qint8(pipe.bytes[10]) << qint32(recordWord32(pipe.bytes)) << qint32(recordWord32(pipe.bytes + 4))
           << qint16(quint16(pipe.bytes[8] | pipe.bytes[9] << 8));
}

// One pipe entry in the layout of `version`; false when the stream fails.
bool readPipeEntry(QDataStream &stream, int version, pipe_t *out)
{
    pipe_t pipe = {};
    qint32 low = 0;
    qint32 high = 0;
    if (version >= kFirstVersionWithPipeByte10) {
        qint8 typeByte = 0;
        qint16 tail = 0;
        stream >> typeByte >> low >> high >> tail;
        pipe.bytes[8] = uint8_t(quint16(tail));
        pipe.bytes[9] = uint8_t(quint16(tail) >> 8);
        pipe.bytes[10] = uint8_t(typeByte);
    } else {
        // The type word kept the kind in its low byte and the bypass and broken bits in its high one.
        qint16 typeWord = 0;
        stream >> typeWord >> low >> high;
        const quint16 word = quint16(typeWord);
        // Keeps the kind and the top two bits of the high byte: a word of 0x8005 gives byte 10 =
        // 0x85. Bytes 8 and 9 stay zero in this layout.
        pipe.bytes[10] = uint8_t((word & 0xFF) | ((word >> 8) & 0xC0));
    }
    putRecordWord32(pipe.bytes, quint32(low));
    putRecordWord32(pipe.bytes + 4, quint32(high));
    *out = pipe;
    // The status is checked once, after every field; the record is stored in `out` either way.
    return streamOk(stream);
}

// Empties what a failed read placed: pipes, mappings and pipeline rows (comment rows stay with
// their comments until the caller replaces those).
void discardStreamRead(MidiPipelineTableModel &table)
{
    if (table.mappings())
        table.mappings()->clear();
    if (table.pipes())
        table.pipes()->clear();
    // Rows are rebuilt from the emptied store, so no row keeps pointing at a discarded pipe.
    resetPipeStore(table.pipes(), &table.pipeHeap());
    table.rebuildRows();
}

} // namespace

// ---- writing ------------------------------------------------------------------------------------

bool writePresetStream(QDataStream &stream, const QString &description, const QString *portNames,
                       const MidiPipelineTableModel &table)
{
    // Only the status after the header and port names is checked, then after the blob; the table's
    // part follows only when both are intact.
    stream << qint32(kPresetStreamMagic) << qint16(kPresetStreamVersion) << description;
    for (int i = 0; i < kPortNameCount; ++i)
        stream << portNames[i];
    if (!streamOk(stream))
        return false;
    // The comments go as one byte array; loadFromStream reads it back as a QByteArray from
    // kFirstVersionWithComments.
    stream << encodeAnnotations(table.comments(), table.commentCapacity());
    if (!streamOk(stream))
        return false;
    return table.write(stream);
}

bool MidiPipelineTableModel::write(QDataStream &stream) const
{
    // Everything is gathered before it is written, so each count in the stream is the number of
    // entries that follow it, also for a store the hub changed after the rows were built.
    struct Pipeline
    {
        uint8_t index = 0;
        std::vector<pipe_id_t> chain;
    };
    std::vector<Pipeline> pipelines;
    std::array<uint8_t, 256> numbers = {}; // pipe id -> number in the stream, 0 = not written
    int nextNumber = 1;
    for (const PipelineTableRow &row : m_rows) {
        if (row.kind != ROW_PIPELINE || !m_pipes)
            continue;
        Pipeline pipeline;
        pipeline.index = row.port;
        // Stops at the row's pipeCount or at the chain's end; the count written is the chain's
        // real length.
        for (PipeCursor cursor = m_pipes->cursor(row.source); cursor.pipe() && pipeline.chain.size() < row.pipeCount;
             cursor.nextInChain()) {
            pipeline.chain.push_back(cursor.position());
            // Numbers run on across pipelines: chains of 3 and 2 pipes get 1-3 and 4-5. A pipe
            // past kMaxPipeNumber gets 0, which no read pipe has, so its mappings are skipped on
            // reading.
            numbers[cursor.position()] = nextNumber <= kMaxPipeNumber ? uint8_t(nextNumber) : 0;
            ++nextNumber;
        }
        pipelines.push_back(std::move(pipeline));
    }

    struct MappingEntry
    {
        uint8_t number;
        uint8_t key;
        mapping_t record;
    };
    std::vector<MappingEntry> mappings;
    if (m_mappings && m_mappings->usedCount() != 0) {
        for (uint8_t key = 0; key < MAPPING_KEY_COUNT; ++key) {
            uint16_t index = 0;
            // A key with no head has no mappings; each chain follows the record links until index
            // 0.
            if (!m_mappings->keyHead(key, &index))
                continue;
            // A chain read from the hub may loop; no chain is longer than the table.
            for (uint16_t steps = 0; index != 0 && steps < m_mappings->capacity(); ++steps) {
                mapping_t record;
                // A record that cannot be read fails the write before any of the body is written.
                if (!m_mappings->mapping(index, &record))
                    return false;
                // The mapping's pipe is written as its stream number; a pipe in no written
                // pipeline has 0 and is skipped on reading.
                mappings.push_back({numbers[mapping_get_pipe(&record)], key, record});
                index = mapping_get_link(&record);
            }
        }
    }

    // Written as signed 32 bits; the reader reads the count as quint32.
    stream << qint32(pipelines.size());
    for (const Pipeline &pipeline : pipelines) {
        stream << qint8(pipeline.index) << qint16(pipeline.chain.size());
        for (pipe_id_t id : pipeline.chain)
            writePipeEntry(stream, m_pipes->pipe(id));
    }
    stream << qint32(mappings.size());
    for (const MappingEntry &entry : mappings)
        stream << qint8(entry.number) << qint8(entry.key) << qint64(mappingWord64(entry.record));
    return streamOk(stream);
}

bool PipelineModel::saveToStream(QDataStream &stream) const
{
    // The port names are handed over as one run of kPortNameCount strings.
    return writePresetStream(stream, m_description, &m_portNames[0][0][0], m_table);
}

// Writes the whole stream into `out` through a buffer; false when the buffer cannot open or the
// write fails, in which case `out` may hold part of a stream.
bool PipelineModel::snapshot(const PipelineModel &document, QByteArray &out)
{
    out.clear();
    QBuffer buffer(&out);
    if (!buffer.open(QIODevice::WriteOnly))
        return false;
    QDataStream stream(&buffer);
    return document.saveToStream(stream);
}

// ---- reading ------------------------------------------------------------------------------------

bool MidiPipelineTableModel::read(PipeNumberMap &numbers, ParameterRemap &remap, QDataStream &stream, int version)
{
    // `numbers` maps each stream pipe number to the first id its records became; `remap` maps a
    // number and an old parameter to the id and parameter where an upgrade moved it. readMappings
    // needs both.
    numbers.clear();
    remap.clear();
    if (!resetPipeStore(m_pipes, &m_pipeHeap))
        return false;

    auto readRows = [&]() -> bool {
        m_rows.clear();
        m_widestRow = 0;
        m_pipes->clear();
        if (m_mappings)
            m_mappings->clear();

        quint32 pipelineCount = 0;
        stream >> pipelineCount;
        // Each pipeline holds at least one pipe, so more pipelines than the store holds cannot
        // load.
        if (!streamOk(stream) || pipelineCount > m_pipes->count())
            return false;

        uint32_t total = 0;
        int nextNumber = 1;
        for (quint32 position = 0; position < pipelineCount; ++position) {
            qint8 index = 0;
            qint16 count = 0;
            stream >> index >> count;
            // A pipeline holds at least its source.
            if (!streamOk(stream) || quint8(index) > kHighestPipelineIndex || count < 1)
                return false;
            // The running total refuses an overfull announcement before its records are read.
            total += uint32_t(count);
            if (total > m_pipes->count())
                return false;
            PipelineTableRow row;
            row.kind = ROW_PIPELINE;
            row.pipeCount = uint16_t(count);
            row.port = quint8(index);
            m_rows.push_back(row);

            pipe_id_t last = 0; // 0: the next record starts the pipeline
            for (int entry = 0; entry < count; ++entry) {
                pipe_t old;
                if (!readPipeEntry(stream, version, &old))
                    return false;
                // One old record can become several; only the first takes the stream number, and
                // the first record of a pipeline must be a source.
                const std::vector<UpgradedPipe> records = upgradePipeRecord(old, version);
                if (entry == 0 && !records.front().record.isSource())
                    return false;
                // One number per stream entry, counted as the writer counted them.
                const int number = nextNumber++;
                for (size_t k = 0; k < records.size(); ++k) {
                    // A refused insertion (the store is full, or an old Filter split overran it)
                    // ends the read: the pipeline would otherwise lose its place.
                    const pipe_id_t id = m_pipeHeap.insertPipe(last, records[k].record).first;
                    if (id == 0)
                        return false;
                    if (last == 0) {
                        // The source's byte 1 is set to the pipeline's position only when it
                        // differs.
                        if (m_pipes->pipe(id).bytes[1] != position)
                            m_pipes->setPipelineOrder(id, uint8_t(position));
                        m_rows.back().source = id;
                    }
                    if (k == 0)
                        numbers[number] = id;
                    for (const auto &[oldIndex, newIndex] : records[k].parameterRemap)
                        remap[{number, oldIndex}] = {id, newIndex};
                    last = id;
                }
            }
        }
        // The whole pipeline is verified after the read; a failure discards everything read.
        if (m_pipeline.verify() != MidiPipeline::Ok)
            return false;
        rebuildRows();
        return true;
    };

    // The discard happens inside the change batch, so the store's state after it is what
    // endChanges reports.
    m_pipes->beginChanges();
    const bool ok = readRows();
    if (!ok)
        discardStreamRead(*this);
    m_pipes->endChanges();
    return ok;
}

// A mapping whose number names no read pipe is skipped. One the store refuses fails the read, and
// the discard then also empties the pipes read before.
bool MidiPipelineTableModel::readMappings(QDataStream &stream, int version, const PipeNumberMap &numbers,
                                          const ParameterRemap &remap)
{
    if (!m_pipes)
        return false;

    auto readEntries = [&]() -> bool {
        quint32 count = 0;
        stream >> count;
        if (!streamOk(stream) || !m_mappings || count > m_mappings->capacity())
            return false;
        for (quint32 i = 0; i < count; ++i) {
            // The pipe number is a byte 0-255: pipes above 127 are numbered too.
            quint8 number = 0;
            quint8 key = 0;
            qint64 word = 0;
            stream >> number >> key >> word;
            if (!streamOk(stream))
                return false;
            mapping_t record = upgradeMappingRecord(mappingFromWord64(quint64(word)), version);
            const auto target = numbers.find(number);
            if (target == numbers.end())
                continue;
            pipe_id_t id = target->second;
            // The lookup uses the upgraded record's parameter; a match moves the mapping to the
            // pipe and parameter the upgrade chose.
            const auto moved = remap.find({number, mapping_get_param(&record)});
            if (moved != remap.end()) {
                id = moved->second.first;
                mapping_set_param(&record, uint8_t(moved->second.second));
            }
            if (m_mappings->addMapping(nullptr, id, key, record) == 0)
                return false;
        }
        return true;
    };

    m_pipes->beginChanges();
    const bool ok = readEntries();
    if (!ok)
        discardStreamRead(*this);
    m_pipes->endChanges();
    return ok;
}

// The content is replaced, not moved: a persistent index beyond the new row or column count
// becomes invalid. An index at row 5 over 3 new rows is dropped, while one at row 1 keeps that
// row.
void PipelineModel::finishContentLayoutChange()
{
    // The content is replaced, not moved: a persistent index keeps its cell while the cell exists.
    const QModelIndexList persistent = persistentIndexList();
    const int rows = rowCount();
    const int columns = columnCount();
    for (const QModelIndex &index : persistent) {
        if (index.row() >= rows || index.column() >= columns)
            changePersistentIndex(index, QModelIndex());
    }
    emit layoutChanged();
}

bool PipelineModel::loadFromStream(QDataStream &stream, QString *reason)
{
    if (reason)
        reason->clear();
    qint32 magic = 0;
    qint16 rawVersion = 0;
    stream >> magic >> rawVersion;
    // The version is read as signed and taken as unsigned, so a word of 0x8000 counts as 32768, a
    // newer version, not a negative one.
    const int version = quint16(rawVersion);
    const bool badHeader = magic != kPresetStreamMagic || !streamOk(stream) || version < kOldestPresetStreamVersion ||
                           version > kPresetStreamVersion;
    const auto refuse = [reason](const QString &text) {
        if (reason)
            *reason = text;
        return false;
    };

    // A description or a port name beyond its limit refuses the stream before anything of the
    // document changes.
    QString description;
    // Only a text that is too long refuses here. A damaged one passes, and the stream's status
    // makes the body read fail with its reason.
    if (!badHeader && readPresetDescription(stream, &description, reason) == StreamTextRead::TooLong)
        return false;
    // Names stay empty for a version without port names; they still replace the document's names
    // below.
    QString streamNames[kPortNameCount];
    if (!badHeader && version >= kFirstVersionWithPortNames && streamOk(stream)
        && readPortNameTexts(stream, streamNames, kPortNameCount, reason) == StreamTextRead::TooLong)
        return false;

    emit layoutAboutToBeChanged();
    auto endLayoutChange = [this] { finishContentLayoutChange(); };

    // A bad header clears the table and gives its reason, checked in order: short stream, wrong
    // magic, newer version, then an unsupported older one.
    if (badHeader) {
        const int rows = m_table.rowCount();
        if (rows > 0)
            beginRemoveRows(QModelIndex(), 0, rows - 1); // the extra empty row stays
        m_table.clear();
        setVersion(0);
        if (rows > 0)
            endRemoveRows();
        endLayoutChange();
        if (!streamOk(stream))
            return refuse(QStringLiteral("The file is too short to be a preset."));
        if (magic != kPresetStreamMagic)
            return refuse(QStringLiteral("The file is not a Zentrel preset."));
        if (version > kPresetStreamVersion)
            return refuse(QStringLiteral("The preset was saved in a newer format (version %1); this editor reads "
                                         "versions up to %2.")
                              .arg(QString::number(version), QString::number(kPresetStreamVersion)));
        return refuse(QStringLiteral("The preset format version %1 is not supported.").arg(version));
    }

    assignDescription(description);
    std::copy(std::begin(streamNames), std::end(streamNames), &m_portNames[0][0][0]);

    Annotations comments;
    // Before this version there is no blob, and the empty comments replace the document's own at
    // setComments.
    if (version >= kFirstVersionWithComments) {
        QByteArray blob;
        stream >> blob;
        bool intact = false;
        comments = decodeAnnotations(blob, &intact);
        // A damaged blob refuses before the table is read, so the table is left as it was.
        if (!intact) {
            endLayoutChange();
            return refuse(bodyFailure(stream));
        }
    }

    // One batch for the hub synchroniser around the pipes and the mappings.
    MidiPipelineTableModel::PipeNumberMap numbers;
    MidiPipelineTableModel::ParameterRemap remap;
    // One outer batch around both reads; the batches inside read and readMappings nest within it.
    m_pipes.beginChanges();
    bool ok = m_table.read(numbers, remap, stream, version);
    if (ok && version >= kFirstVersionWithMappings)
        ok = m_table.readMappings(stream, version, numbers, remap);
    m_pipes.endChanges();

    // Set after either outcome, so comment rows kept by a discard are replaced here.
    setComments(comments);
    endLayoutChange();
    // True on success; otherwise the reason comes from the stream's status.
    return ok || refuse(bodyFailure(stream));
}
