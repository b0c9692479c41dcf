#include "document/presetjsonimport.h"

#include "document/mappingnames.h"
#include "document/pipedisplayname.h"
#include "document/presetschema.h"

#include "pipecore/records_cc.h"
#include "pipes/iparametercatalog.h"
#include "pipes/mappinghelpers.h"
#include "pipes/parameterbinding.h"
#include "pipes/pipejson.h"
#include "pipes/pipetypenames.h"
#include "uicommon/utf8text.h"

#include <QBuffer>
#include <QDataStream>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QUndoCommand>
#include <QUndoStack>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <unordered_map>
#include <utility>

namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

bool fail(QString *error, const QString &text)
{
    setError(error, text);
    return false;
}

void assignText(QString &target, const QString &text)
{
    if (target != text)
        target = text;
}

QSet<QString> keySet(std::initializer_list<const char *> names)
{
    QSet<QString> set;
    for (const char *name : names)
        set.insert(QString::fromLatin1(name));
    return set;
}

// Whether every member of the object is named in `accepted`: the accepted names are looked up, and
// none of the object's names is read out (a full preset has thousands of members).
bool hasOnlyKeys(const QJsonObject &object, const QSet<QString> &accepted)
{
    if (object.size() > accepted.size())
        return false;
    int found = 0;
    for (const QString &name : accepted)
        found += object.contains(name) ? 1 : 0;
    return found == object.size();
}

// checkSupportedKeys with a context made only for the message.
template <typename Context>
bool supportedKeys(const QJsonObject &object, const QSet<QString> &accepted, const Context &context, QString *error)
{
    return hasOnlyKeys(object, accepted) || checkSupportedKeys(object, accepted, context(), error);
}

QString capacityMessage()
{
    return QStringLiteral("Imported preset comments exceed the annotation capacity of the current device or profile.");
}

// The members a mapping object may carry, in ascending name order (presetMappingKeys).
enum MappingMember : int { CHANNEL, MODE, PARAMETER, PORT, RANGE, SKIP, SLOT, SOURCE, MAPPING_MEMBERS };
const char *const kMappingMembers[MAPPING_MEMBERS] = {"channel", "mode",  "parameter", "port",
                                                      "range",   "skipPipelineProcessing", "slot", "source"};

// The mappings of pipe element k of row j (both 0-based) into *out. Each mapping object is read
// in one pass over its members: a full preset has hundreds.
bool parseMappings(const PipelineModel &document, const QJsonValue &value, const MappableKeys &keys,
                   IPipeNameProvider *names, int j, int k, std::vector<ParsedMapping> *out, QString *error)
{
    const QJsonArray mappings = value.toArray(); // no array counts as none
    for (const QJsonValue &element : mappings) {
        if (!element.isObject())
            return fail(error, QStringLiteral("Row %1 pipe %2 mappings must contain only objects.").arg(j + 1).arg(k + 1));
        const QJsonObject mapping = element.toObject();
        // The members looked up by name; when they are not all the object has, the first other
        // name in ascending order is the message, as checkSupportedKeys gives it.
        QJsonValue members[MAPPING_MEMBERS];
        int found = 0;
        for (int m = 0; m < MAPPING_MEMBERS; ++m) {
            const auto member = mapping.constFind(QLatin1String(kMappingMembers[m]));
            if (member == mapping.constEnd()) {
                members[m] = QJsonValue(QJsonValue::Undefined);
            } else {
                members[m] = member.value();
                ++found;
            }
        }
        if (found != mapping.size() &&
            !checkSupportedKeys(mapping, presetMappingKeys(),
                                QStringLiteral("Row %1 pipe %2 mapping").arg(j + 1).arg(k + 1), error))
            return false;

        const QString parameter = members[PARAMETER].toString();
        const auto target = keys.constFind(parameter);
        if (target == keys.constEnd())
            return fail(error, QStringLiteral("Unknown mapped parameter \"%1\" in row %2.")
                                   .arg(parameter, QString::number(j + 1)));

        uint8_t mode = 0;
        uint8_t source = 0;
        port_t port = 0;
        if (!parseMappingMode(members[MODE].toString(), &mode))
            return fail(error, QStringLiteral("Unknown mapping mode for parameter \"%1\".").arg(parameter));
        if (!parseMappingTrigger(members[SOURCE].toString(), &source))
            return fail(error, QStringLiteral("Unknown mapping source for parameter \"%1\".").arg(parameter));
        if (!resolveMappingPort(names, members[PORT].toString(), &port))
            return fail(error, QStringLiteral("Unknown mapping port for parameter \"%1\".").arg(parameter));

        const QJsonValue &rangeValue = members[RANGE];
        const QJsonArray range = rangeValue.toArray();
        if (!rangeValue.isArray() || range.size() != 2)
            return fail(error, QStringLiteral("Mapping range for parameter \"%1\" must be [low, high].").arg(parameter));
        const int low = range.at(0).toInt(0);
        const int high = range.at(1).toInt(0);

        // The slot is the key the mapping listens to; beyond the key table it would wrap in a byte.
        const int slot = members[SLOT].toInt(-1);
        if (slot < 0 || slot >= int(document.mappings().capacity()) || slot >= MAPPING_KEY_COUNT)
            return fail(error, QStringLiteral("Mapping slot for parameter \"%1\" is out of range.").arg(parameter));

        const int channel = members[CHANNEL].toInt(1);
        const uint8_t channelNibble = channel - 1 < 1 ? 0 : uint8_t((channel - 1) & 0x0F);
        const bool skip = members[SKIP].toBool(false);

        ParsedMapping parsed;
        parsed.slot = uint8_t(slot);
        parsed.record = packMapping(port, channelNibble, 0, uint8_t(low), uint8_t(high), uint8_t(target.value()), mode,
                                    source, skip, 0);
        for (const ParsedMapping &earlier : *out) {
            if (earlier.slot == parsed.slot && std::memcmp(earlier.record.bytes, parsed.record.bytes, 6) == 0)
                return fail(error,
                            QStringLiteral("Mapping slot %1 is assigned more than once to the same parameter on the "
                                           "same pipe.")
                                .arg(slot));
        }
        out->push_back(parsed);
    }
    return true;
}

// The catalog product of a CC, RPN or NRPN pipe ("product" present): its id into the record, 0
// with a warning when the catalog does not know exactly one such product.
bool applyProduct(const PipelineModel &document, const QJsonValue &value, int j, int k, pipe_t *record,
                  QString *error, QStringList *warnings)
{
    const QString invalid = QStringLiteral("Row %1 pipe %2: invalid product identity.").arg(j + 1).arg(k + 1);
    if (!isCCPipe(*record) || !value.isObject())
        return fail(error, invalid);
    const QJsonObject product = value.toObject();
    const QJsonValue manufacturer = product.value(QLatin1String("manufacturer"));
    const QJsonValue name = product.value(QLatin1String("name"));
    if (product.size() != 2 || !manufacturer.isString() || !name.isString() ||
        manufacturer.toString().trimmed().isEmpty() || name.toString().trimmed().isEmpty())
        return fail(error, invalid);

    const IParameterCatalog *catalog = document.parameterCatalog();
    uint16_t id = 0;
    if (!catalog->findProduct({manufacturer.toString(), name.toString()}, &id)) {
        id = 0;
        warnings->append(QStringLiteral("Row %1 pipe %2: unknown or ambiguous product %3 / %4; imported as custom. %5")
                             .arg(j + 1)
                             .arg(k + 1)
                             .arg(manufacturer.toString(), name.toString(), catalog->errorString()));
    }
    cc_set_catalog_id(record, id);
    return true;
}

// A hash of the values in an object's members, arrays and objects within included (the member
// names are compared only on a match: pipes of one type name the same members); false when a
// number is a negative zero, which Qt's JSON compares equal to zero while the codec may not read
// it alike.
bool valuesHash(const QJsonValue &value, size_t *hash)
{
    auto mix = [hash](size_t part) { *hash ^= part + 0x9e3779b97f4a7c15ULL + (*hash << 6) + (*hash >> 2); };
    mix(size_t(value.type()));
    switch (value.type()) {
    case QJsonValue::Double: {
        const double number = value.toDouble();
        if (number == 0 && std::signbit(number))
            return false;
        uint64_t bits = 0;
        std::memcpy(&bits, &number, sizeof bits);
        mix(size_t(bits));
        return true;
    }
    case QJsonValue::Bool:
        mix(value.toBool() ? 1 : 0);
        return true;
    case QJsonValue::String:
        mix(qHash(value.toString()));
        return true;
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        mix(size_t(array.size()));
        for (const QJsonValue &item : array) {
            if (!valuesHash(item, hash))
                return false;
        }
        return true;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        mix(size_t(object.size()));
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!valuesHash(it.value(), hash))
                return false;
        }
        return true;
    }
    default:
        return true;
    }
}

// The pipes of one import already read through the pipe JSON codec: a preset repeats pipes of one
// type with the same parameters (the defaults most of all), and the codec's answer depends only on
// the type's default record, the parameters, the column and the document, which phase 1 does not
// change. Only successful reads are kept (a failure ends the import). Parameters are equal as Qt's
// JSON compares them: the same members, texts and truth values, numbers of the same value (the
// codec reads numbers only by their value; negative zeros are not kept).
class ImportedPipes
{
public:
    // The imported record and, when `keys` is given, the mappable keys of an earlier equal read.
    bool find(const pipe_t &record, bool firstColumn, const QJsonObject &parameters, size_t hash, pipe_t *imported,
              MappableKeys *keys) const
    {
        const auto [first, last] = m_entries.equal_range(hash);
        for (auto it = first; it != last; ++it) {
            const Entry &entry = it->second;
            if (entry.record == record && entry.firstColumn == firstColumn && entry.withKeys == (keys != nullptr) &&
                entry.parameters == parameters) {
                *imported = entry.imported;
                if (keys)
                    *keys = entry.keys;
                return true;
            }
        }
        return false;
    }

    void keep(const pipe_t &record, bool firstColumn, const QJsonObject &parameters, size_t hash,
              const pipe_t &imported, const MappableKeys *keys)
    {
        m_entries.emplace(hash, Entry{record, firstColumn, keys != nullptr, parameters, imported,
                                      keys ? *keys : MappableKeys()});
    }

private:
    struct Entry
    {
        pipe_t record;
        bool firstColumn;
        bool withKeys;
        QJsonObject parameters;
        pipe_t imported;
        MappableKeys keys;
    };
    std::unordered_multimap<size_t, Entry> m_entries;
};

// Pipe element k of pipeline row j into *out.
bool parsePipe(PipelineModel &document, const QJsonValue &value, IPipeNameProvider *names, ILiveDeviceInfo *live,
               int j, int k, int pipeCount, ImportedPipes &imports, ParsedPresetPipe *out, QString *error,
               QStringList *warnings)
{
    if (!value.isObject())
        return fail(error, QStringLiteral("Row %1 pipe %2 must be an object.").arg(j + 1).arg(k + 1));
    const QJsonObject pipe = value.toObject();
    const auto context = [j, k] { return QStringLiteral("Row %1 pipe %2").arg(j + 1).arg(k + 1); };
    if (!supportedKeys(pipe, presetPipeKeys(), context, error))
        return false;

    const QString type = pipe.value(QLatin1String("type")).toString();
    pipe_t record;
    if (!createPipeFromDisplayName(type, &record))
        return fail(error, QStringLiteral("Unknown pipe type \"%1\" in row %2.").arg(type, QString::number(j + 1)));

    // Judged on the type's default record, before its parameters could change its mode.
    if (k == 0 && !record.isSource())
        return fail(error, QStringLiteral("Row %1 pipeline must start with an input or generator pipe.").arg(j + 1));
    const bool misplacedSource = k > 0 && record.isSource() && !record.isGeneratorType();
    const bool misplacedOutput = pipe_get_type(&record) == PIPE_TYPE_OUTPUT && k != pipeCount - 1;
    if (misplacedSource || misplacedOutput)
        return fail(error,
                    QStringLiteral("Pipe \"%1\" cannot occupy column %2 in row %3.")
                        .arg(type, QString::number(k + 1), QString::number(j + 1)));

    const QJsonValue parameters = pipe.value(QLatin1String("parameters"));
    if (!parameters.isUndefined() && !parameters.isObject())
        return fail(error, QStringLiteral("Row %1 pipe %2: \"parameters\" must be an object.").arg(j + 1).arg(k + 1));

    // The mappable keys only for a pipe with mappings to resolve: most pipes have none.
    const QJsonValue mappings = pipe.value(QLatin1String("mappings"));
    const bool mapped = !mappings.toArray().isEmpty();
    MappableKeys keys;
    pipe_t imported;
    const QJsonObject parameterObject = parameters.toObject();
    size_t hash = 0;
    const bool kept = valuesHash(parameterObject, &hash);
    if (!kept || !imports.find(record, k == 0, parameterObject, hash, &imported, mapped ? &keys : nullptr)) {
        QString failure;
        if (!importPipeJson(0, &document, live, names, record, parameterObject, &imported, mapped ? &keys : nullptr,
                            &failure, k == 0))
            return fail(error, QStringLiteral("Row %1, pipe %2: %3").arg(j + 1).arg(k + 1).arg(failure));
        if (kept)
            imports.keep(record, k == 0, parameterObject, hash, imported, mapped ? &keys : nullptr);
    }

    const QJsonValue product = pipe.value(QLatin1String("product"));
    if (!product.isUndefined()) {
        if (!applyProduct(document, product, j, k, &imported, error, warnings))
            return false;
    } else if (isCCPipe(imported)) {
        cc_set_catalog_id(&imported, 0);
    }

    out->record = imported;
    out->mappings.clear();
    return parseMappings(document, mappings, keys, names, j, k, &out->mappings, error);
}

// What all comment rows of a preset's "rows" need in the annotation blob, counted as the blob
// counts them (the rows that are no comment or hold no text take nothing).
int64_t commentRowsSize(const QJsonArray &rows)
{
    const int64_t empty = encodedAnnotationsSize(Annotations());
    int64_t size = empty;
    for (const QJsonValue &rowValue : rows) {
        const QJsonObject row = rowValue.toObject();
        const QJsonValue comment = row.value(QLatin1String("comment"));
        if (row.value(QLatin1String("rowType")).toString() == QLatin1String("comment") && comment.isString()
            && !comment.toString().isEmpty())
            size += encodedAnnotationsSize(Annotations{{0, comment.toString()}}) - empty;
    }
    return size;
}

} // namespace

const QSet<QString> &presetRootKeys()
{
    static const QSet<QString> keys =
        keySet({"$schema", "version", "description", "name", "portNames", "usbFilters", "rows"});
    return keys;
}

const QSet<QString> &pipelineRowKeys()
{
    static const QSet<QString> keys = keySet({"rowType", "pipes", "row", "columnCount"});
    return keys;
}

const QSet<QString> &commentRowKeys()
{
    static const QSet<QString> keys = keySet({"rowType", "comment", "row"});
    return keys;
}

const QSet<QString> &presetPipeKeys()
{
    static const QSet<QString> keys = keySet({"type", "product", "parameters", "mappings", "address", "broken"});
    return keys;
}

const QSet<QString> &presetMappingKeys()
{
    static const QSet<QString> keys = [] {
        QSet<QString> set;
        for (const char *name : kMappingMembers)
            set.insert(QString::fromLatin1(name));
        return set;
    }();
    return keys;
}

bool checkSupportedKeys(const QJsonObject &object, const QSet<QString> &accepted, const QString &context,
                        QString *error)
{
    if (hasOnlyKeys(object, accepted))
        return true;
    // A QJsonObject iterates its members in ascending name order.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!accepted.contains(it.key()))
            return fail(error, QStringLiteral("%1 contains unsupported key \"%2\".").arg(context, it.key()));
    }
    return true;
}

bool checkDescriptionLimit(const QString &description, QString *error)
{
    if (fitsUtf8Budget(description, kPresetDescriptionLimit))
        return true;
    return fail(error, QStringLiteral("Description exceeds the UTF-8 byte limit of %1 bytes (%2 used).")
                           .arg(kPresetDescriptionLimit)
                           .arg(utf8ByteLength(description)));
}

bool checkPortNameBytes(const QString &name, const QString &key, QString *error)
{
    if (error)
        error->clear();
    if (name.isEmpty() || fitsUtf8Budget(name, kPortNameByteLimit))
        return true;
    return fail(error, QStringLiteral("Port name for \"%1\" exceeds the UTF-8 byte limit of %2 bytes (%3 used).")
                           .arg(key)
                           .arg(kPortNameByteLimit)
                           .arg(utf8ByteLength(name)));
}

bool importPortNamesJson(const QJsonObject &portNames, PortNameSet *names, QString *error)
{
    PortNameSet result;
    const char *const directions[] = {"inputs", "outputs"};
    for (int direction = 0; direction < 2; ++direction) {
        const QJsonObject members = portNames.value(QLatin1String(directions[direction])).toObject();
        for (auto it = members.begin(); it != members.end(); ++it) {
            if (!it.value().isString())
                return fail(error, QStringLiteral("Port name override for \"%1\" must be a string.").arg(it.key()));
            const int32_t port = portFromName(it.key());
            if (port < 0 || port > 15)
                return fail(error, QStringLiteral("Unknown canonical port name \"%1\".").arg(it.key()));
            if (uint32_t(it.value().toString().size()) > kPortNameReadUnits)
                return fail(error, QStringLiteral("Port name override for \"%1\" exceeds the limit of %2 characters.")
                                       .arg(it.key())
                                       .arg(kPortNameReadUnits));
            if (!checkPortNameBytes(it.value().toString(), it.key(), error))
                return false;
            result[size_t(direction * 16 + port)] = it.value().toString();
        }
    }
    *names = result;
    return true;
}

bool resolveMappingPort(const IPipeNameProvider *names, const QString &text, port_t *port)
{
    for (port_t candidate = 0; candidate < 16; ++candidate) {
        if (portName(candidate) == text) {
            *port = candidate;
            return true;
        }
    }
    if (names) {
        for (port_t candidate = 0; candidate < 16; ++candidate) {
            if (portDisplayName(*names, candidate, true) == text) {
                *port = candidate;
                return true;
            }
        }
    }
    *port = 255;
    return false;
}

bool parsePresetJson(PipelineModel &document, const QJsonObject &root, IPipeNameProvider *names,
                     ILiveDeviceInfo *live, ParsedPreset *out, QString *error, QStringList *warnings)
{
    if (!checkSupportedKeys(root, presetRootKeys(), QStringLiteral("Preset root"), error))
        return false;
    if (root.value(QLatin1String("version")).toInt(0) != 1)
        return fail(error, QStringLiteral("Unsupported preset JSON version."));

    ParsedPreset preset;
    const QJsonValue description = root.value(QLatin1String("description"));
    if (!description.isUndefined() && !description.isString())
        return fail(error, QStringLiteral("Preset field \"description\" must be a string."));
    preset.description = description.toString();
    if (!checkDescriptionLimit(preset.description, error))
        return false;

    const QJsonValue portNames = root.value(QLatin1String("portNames"));
    if (!portNames.isUndefined()) {
        if (!portNames.isObject())
            return fail(error, QStringLiteral("Preset field \"portNames\" must be an object."));
        if (!importPortNamesJson(portNames.toObject(), &preset.portNames, error))
            return false;
    }

    const QJsonValue rowsValue = root.value(QLatin1String("rows"));
    if (!rowsValue.isArray())
        return fail(error, QStringLiteral("Preset field \"rows\" must be an array."));
    const QJsonArray rows = rowsValue.toArray();
    // Only to measure the comments' storage: keys 0, 1, 2, ... in order of appearance.
    Annotations comments;
    ImportedPipes imports;
    for (int j = 0; j < rows.size(); ++j) {
        const QJsonValue rowValue = rows.at(j);
        if (!rowValue.isObject())
            return fail(error, QStringLiteral("Row %1 must be an object.").arg(j + 1));
        const QJsonObject row = rowValue.toObject();
        const QString rowType = row.value(QLatin1String("rowType")).toString();
        const auto context = [j] { return QStringLiteral("Row %1").arg(j + 1); };
        ParsedPresetRow parsed;
        if (rowType == QLatin1String("pipeline")) {
            if (!supportedKeys(row, pipelineRowKeys(), context, error))
                return false;
            const QJsonValue pipesValue = row.value(QLatin1String("pipes"));
            if (!pipesValue.isArray())
                return fail(error, QStringLiteral("Row %1 pipeline field \"pipes\" must be an array.").arg(j + 1));
            const QJsonArray pipes = pipesValue.toArray();
            if (pipes.isEmpty())
                return fail(error, QStringLiteral("Row %1 pipeline must contain at least one pipe.").arg(j + 1));
            parsed.kind = ParsedPresetRow::PIPELINE;
            parsed.pipes.resize(size_t(pipes.size()));
            for (int k = 0; k < pipes.size(); ++k) {
                if (!parsePipe(document, pipes.at(k), names, live, j, k, pipes.size(), imports,
                               &parsed.pipes[size_t(k)], error, warnings))
                    return false;
            }
        } else if (rowType == QLatin1String("comment")) {
            if (!supportedKeys(row, commentRowKeys(), context, error))
                return false;
            const QJsonValue comment = row.value(QLatin1String("comment"));
            if (!comment.isString())
                return fail(error, QStringLiteral("Row %1 comment field must be a string.").arg(j + 1));
            if (comment.toString().isEmpty())
                return fail(error, QStringLiteral("Row %1 comment field must be a non-empty string.").arg(j + 1));
            comments.insert(uint16_t(comments.size()), comment.toString());
            if (encodedAnnotationsSize(comments) > int64_t(document.commentCapacity()))
                return fail(error, QStringLiteral("Imported preset comments exceed the annotation capacity of the "
                                                  "current device or profile (%1 of %2 bytes required).")
                                       .arg(QString::number(commentRowsSize(rows)),
                                            QString::number(document.commentCapacity())));
            parsed.kind = ParsedPresetRow::COMMENT;
            parsed.comment = comment.toString();
        } else {
            return fail(error, QStringLiteral("Row %1 has unsupported rowType \"%2\".").arg(j + 1).arg(rowType));
        }
        preset.rows.push_back(std::move(parsed));
    }
    *out = std::move(preset);
    return true;
}

// ---- the document's side ------------------------------------------------------------------------

bool PipelineModel::importPresetJson(QIODevice *device, IPipeNameProvider *names, ILiveDeviceInfo *live,
                                     QString *error, QStringList *warnings)
{
    m_lastWarnings.clear();
    QStringList collected;
    QString failure;
    bool ok = false;
    if (!device) {
        failure = QStringLiteral("No device to read preset JSON from.");
    } else {
        QJsonParseError parseError;
        const QByteArray text = device->readAll();
        const QJsonDocument json = QJsonDocument::fromJson(text, &parseError);
        ParsedPreset preset;
        if (parseError.error != QJsonParseError::NoError)
            failure = parseError.errorString();
        else if (!json.isObject())
            failure = QStringLiteral("Preset JSON root must be an object.");
        else if (validateParsedPresetJson(text, json, &failure) &&
                 parsePresetJson(*this, json.object(), names, live, &preset, &failure, &collected))
            ok = rebuildFromPreset(preset, &failure);
    }
    m_lastWarnings = collected;
    if (warnings)
        *warnings = collected;
    if (!ok)
        setError(error, failure);
    return ok;
}

bool PipelineModel::rebuildFromPreset(const ParsedPreset &preset, QString *error)
{
    QByteArray backup;
    {
        QBuffer buffer(&backup);
        QDataStream stream(&buffer);
        if (!buffer.open(QIODevice::WriteOnly) || !saveToStream(stream))
            return fail(error, QStringLiteral("Failed to create preset backup before JSON import."));
    }
    // The mapping steps go onto the undo stack as they are made (counted in m_importedSteps); a
    // failure takes back every one that is still there. Counted, not remembered as an index: a
    // bounded history drops its oldest steps as new ones come, and the index shifts with them.
    m_importedSteps = 0;

    emit layoutAboutToBeChanged();
    m_table.clear();
    m_pipes.beginChanges();

    // Every failure from here on puts the backup back.
    auto restore = [&](const QString &text) {
        m_bracketsAsOneCommand = false;
        if (m_undoStack && m_editNesting == 0) {
            m_undoStack->setIndex(std::max(0, m_undoStack->index() - m_importedSteps));
            // Pushing an obsolete command drops the redo tail and leaves nothing behind.
            auto *dropTail = new QUndoCommand;
            dropTail->setObsolete(true);
            m_undoStack->push(dropTail);
        }
        finishContentLayoutChange();
        QBuffer buffer(&backup);
        if (buffer.open(QIODevice::ReadOnly)) {
            QDataStream stream(&buffer);
            loadFromStream(stream);
        }
        m_pipes.endChanges();
        return fail(error, text);
    };

    // A text that stays the same keeps its string: the binary stream tells a null text from an
    // empty one, and an unchanged preset must give the same bytes.
    assignText(m_description, preset.description);
    for (int i = 0; i < 32; ++i) {
        assignText(m_portNames[PRESET_NAMES][i / 16][i % 16], preset.portNames[size_t(i)]);
        assignText(m_portNames[DEFAULT_NAMES][i / 16][i % 16], QString());
    }

    // Pipes: each pipeline becomes the last row, its further pipes join at columns 1, 2, ...
    std::vector<std::vector<pipe_id_t>> placed;
    for (const ParsedPresetRow &row : preset.rows) {
        if (row.kind != ParsedPresetRow::PIPELINE || row.pipes.empty())
            continue;
        const pipe_t &first = row.pipes.front().record;
        std::vector<pipe_id_t> ids;
        const pipe_id_t head = m_table.insertPipeline(0, uint8_t(first.bytes[10] & 0x3F), first.bytes[10] & 0x80,
                                                      first.bytes);
        if (head == 0)
            return restore(QStringLiteral("Failed to rebuild pipeline during JSON import."));
        ids.push_back(head);
        const int tableRow = m_table.rowCount() - 1;
        for (size_t k = 1; k < row.pipes.size(); ++k) {
            const pipe_id_t id = m_table.insertPipeAt(tableRow, int(k), row.pipes[k].record, false);
            if (id == 0)
                return restore(QStringLiteral("Failed to rebuild pipeline during JSON import."));
            ids.push_back(id);
        }
        placed.push_back(std::move(ids));
    }
    m_table.rebuildRows();

    // Mappings, each one undo step of its own (map()), each pushed as one command. Mapping moves
    // no pipe: the cells of all the pipes are looked up once, in one walk over the rows.
    m_bracketsAsOneCommand = true;
    std::array<std::pair<int, int>, 256> cells;
    m_table.findPipes(&cells);
    size_t pipeline = 0;
    for (const ParsedPresetRow &row : preset.rows) {
        if (row.kind != ParsedPresetRow::PIPELINE || row.pipes.empty())
            continue;
        const std::vector<pipe_id_t> &ids = placed[pipeline++];
        for (size_t k = 0; k < row.pipes.size(); ++k) {
            if (row.pipes[k].mappings.empty())
                continue;
            const auto [cellRow, cellColumn] = cells[ids[k]];
            const QModelIndex cell = cellRow < 0 ? QModelIndex() : index(cellRow, cellColumn);
            for (const ParsedMapping &mapping : row.pipes[k].mappings) {
                if (mapAtCell(cell, ids[k], mapping.slot, mapping_word0(&mapping.record),
                              mapping_word1(&mapping.record)) == 0)
                    return restore(QStringLiteral("Failed to restore mapping for imported preset."));
            }
        }
    }
    m_bracketsAsOneCommand = false;

    // Comments: each run of comment rows is anchored before the pipeline that follows it, or after
    // the last row when none follows; the comments of a run then follow one another.
    pipeline = 0;
    for (size_t i = 0; i < preset.rows.size();) {
        if (preset.rows[i].kind != ParsedPresetRow::COMMENT) {
            if (!preset.rows[i].pipes.empty())
                ++pipeline;
            ++i;
            continue;
        }
        size_t end = i;
        while (end < preset.rows.size() && preset.rows[end].kind == ParsedPresetRow::COMMENT)
            ++end;
        QModelIndex anchor;
        bool after = false;
        if (end < preset.rows.size()) {
            uint16_t row = 0;
            uint16_t column = 0;
            if (pipeline >= placed.size() || placed[pipeline].empty() ||
                !m_table.findPipe(placed[pipeline].front(), &row, &column))
                return restore(QStringLiteral("Failed to locate imported pipeline for comment restoration."));
            anchor = index(row, 0);
        } else {
            if (placed.empty())
                return restore(QStringLiteral("Cannot import comment rows without at least one pipeline row."));
            anchor = index(m_table.rowCount(), 0);
            after = true;
        }
        for (; i < end; ++i) {
            QString reason;
            if (!canInsertImportedComment(anchor, &reason))
                return restore(QStringLiteral("Row %1 comment import failed: %2").arg(i + 1).arg(reason));
            int row = anchor.row();
            if (after && m_table.rowKind(row) == MidiPipelineTableModel::ROW_COMMENT)
                ++row;
            storeImportedComment(anchor, preset.rows[i].comment, after);
            anchor = index(row, 0);
            after = true;
            if (!anchor.isValid())
                return restore(
                    QStringLiteral("Failed to preserve imported comment position during comment restoration."));
        }
    }

    emit descriptionChanged();
    finishContentLayoutChange();
    m_pipes.endChanges();
    return true;
}

bool PipelineModel::canInsertImportedComment(const QModelIndex &anchor, QString *error) const
{
    if (!anchor.isValid())
        return fail(error, QStringLiteral("Failed to locate the imported pipeline for comment insertion."));
    if (!canAddAnnotation(error))
        return false;
    // The blob's count byte says at most 255 entries: a further comment would be lost on saving,
    // whatever room the anchor's own text leaves.
    if (m_table.availableCommentBytes(anchor.row()) == 0 || m_table.comments().size() >= kMaxAnnotationEntries)
        return fail(error, capacityMessage());
    return true;
}

bool PipelineModel::canAddAnnotation(QString *error) const
{
    if (m_sync && m_sync->isInSync() && !m_sync->hasCapability(ISync::CAPABILITY_ANNOTATIONS))
        return fail(error, QStringLiteral("The current device does not support annotations."));
    if (commentBytesLeft() <= 0)
        return fail(error, capacityMessage());
    return true;
}

void PipelineModel::storeImportedComment(const QModelIndex &anchor, const QString &text, bool after)
{
    const int row = anchor.row();
    uint16_t key = m_table.rowKey(row);
    if (m_table.rowKind(row) != MidiPipelineTableModel::ROW_COMMENT)
        key &= 0xFF00;
    const Annotations &comments = m_table.comments();
    if (after) {
        while (key != 0xFFFF && comments.contains(key))
            ++key;
    } else {
        while (key != 0 && comments.contains(key))
            --key;
    }
    m_table.setComment(key, text);
    if (m_sync)
        m_sync->writeAnnotations(m_table.comments());
}
