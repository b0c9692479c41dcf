/*
 * Replaces a document's whole content from preset JSON by staging the import in a throwaway copy,
 * and compares a document with a given preset JSON text. replaceFromJson snapshots the live
 * document, loads that snapshot into a StagingDocument, runs importPresetJson there and pushes one
 * ReplacePresetCommand holding the before and after snapshots, so the live document changes only
 * through that command. The equivalence path exports the document to JSON, parses the given bytes,
 * normalises both with the same rules and compares them with jsonValuesEqual.
 * replaceFromJsonIfEquivalent reads the device once and replaces only when that comparison holds.
 */
#include "document/presetjsonreplace.h"

#include "document/dummysync.h"
#include "document/pipelinemodel.h"
#include "document/replacepresetcommand.h"

#include <QBuffer>
#include <QDataStream>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <memory>

namespace {

// Writes the message only when a target is given and always returns false, so callers can write
// "return fail(...)".
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// The staging copy of a document for one replacement: an empty document of the live one's
// capacities with the live one's port names, catalog and comment capacity, and a staging device
// link. It has no undo stack: its edits are never undone (a failed import puts its backup back,
// and a failed replacement drops the copy), so each edit is run at once instead of being kept as
// an undo step nobody takes back; the stores come out the same.
struct StagingDocument
{
    // The members are destroyed in reverse order, so the model, which was given &sync and &parent,
    // goes before both of them.
    QObject parent;
    ReplacePresetStagingSync sync;
    std::unique_ptr<PipelineModel> model;

    // Takes the live document's pipe count and mapping capacity, so the staged import is held to
    // the same limits as the live one.
    StagingDocument(const PipelineModel &live, IParameterCatalog *catalog)
    {
        const PortNameSet presetNames = live.portNames(PipelineModel::PRESET_NAMES);
        const PortNameSet defaultNames = live.portNames(PipelineModel::DEFAULT_NAMES);
        model = std::make_unique<PipelineModel>(&parent, nullptr, live.pipes().count(), live.mappings().capacity(),
                                                presetNames.data(), defaultNames.data(), &sync, nullptr);
        model->setParameterCatalog(catalog);
        model->setCommentCapacity(live.commentCapacity());
    }
};

} // namespace

// The document is exported through its own JSON writer into memory and read back, so the
// comparison sees exactly what a save would write.
bool exportPresetJsonObject(PipelineModel &document, IPipeNameProvider *names, ILiveDeviceInfo *live,
                            QJsonObject *out, QString *error)
{
    QByteArray text;
    QBuffer buffer(&text);
    if (!buffer.open(QIODevice::WriteOnly))
        return fail(error, QStringLiteral("Failed to open preset export buffer for equivalence check."));
    QString failure;
    if (!document.exportPresetJson(&buffer, names, live, &failure, nullptr))
        return fail(error, failure);
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError || !json.isObject())
        return fail(error, QStringLiteral("Failed to parse exported preset JSON for equivalence check."));
    *out = json.object();
    return true;
}

bool parsePresetJsonObject(const QByteArray &bytes, QJsonObject *out, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(error,
                    QStringLiteral("Failed to parse preset JSON for equivalence check: %1").arg(parseError.errorString()));
    if (!json.isObject())
        return fail(error, QStringLiteral("Preset JSON for equivalence check must be an object."));
    *out = json.object();
    return true;
}

void normalizePresetJsonForComparison(QJsonObject &preset)
{
    preset.remove(QLatin1String("version"));
    preset.remove(QLatin1String("name"));
    preset.remove(QLatin1String("usbFilters"));
    // A missing description and an empty one then compare equal.
    if (!preset.contains(QLatin1String("description")))
        preset.insert(QLatin1String("description"), QString());
    // toObject() gives an empty object for a value that is no object, so such a "portNames" is
    // removed as well.
    if (preset.value(QLatin1String("portNames")).toObject().isEmpty())
        preset.remove(QLatin1String("portNames"));

    // An absent or non-array "rows" reads as an empty array and is written back as one at the end.
    QJsonArray rows = preset.value(QLatin1String("rows")).toArray();
    for (auto row = rows.begin(); row != rows.end(); ++row) {
        if (!(*row).isObject())
            continue;
        QJsonObject object = (*row).toObject();
        // Only pipeline rows are normalised; comment rows and rows of any other type are compared
        // as they stand.
        if (object.value(QLatin1String("rowType")).toString() != QLatin1String("pipeline"))
            continue;
        QJsonArray pipes = object.value(QLatin1String("pipes")).toArray();
        for (auto pipe = pipes.begin(); pipe != pipes.end(); ++pipe) {
            if (!(*pipe).isObject())
                continue;
            QJsonObject pipeObject = (*pipe).toObject();
            // toObject() returns a copy, so each changed pipe is written back through the
            // iterator, and each row and the rows array are then written back too.
            normalizePipeJsonForComparison(pipeObject);
            *pipe = pipeObject;
        }
        object.insert(QLatin1String("pipes"), pipes);
        *row = object;
    }
    preset.insert(QLatin1String("rows"), rows);
}

void normalizePipeJsonForComparison(QJsonObject &pipe)
{
    QJsonObject parameters = pipe.value(QLatin1String("parameters")).toObject();
    const QJsonArray mappings = pipe.value(QLatin1String("mappings")).toArray();
    // A mapped parameter's value follows incoming MIDI: it is not compared.
    for (const QJsonValue &mapping : mappings) {
        if (!mapping.isObject())
            continue;
        const QString parameter = mapping.toObject().value(QLatin1String("parameter")).toString();
        if (!parameter.isEmpty())
            parameters.remove(parameter);
    }
    // For example, parameters {"gain":1,"pan":0} with one mapping naming "gain" keep {"pan":0}; if
    // "gain" were the only parameter, "parameters" would be dropped altogether.
    if (parameters.isEmpty())
        pipe.remove(QLatin1String("parameters"));
    else
        pipe.insert(QLatin1String("parameters"), parameters);
    if (mappings.isEmpty())
        pipe.remove(QLatin1String("mappings"));
    else
        pipe.insert(QLatin1String("mappings"), mappings);
}

bool jsonValuesEqual(const QJsonValue &a, const QJsonValue &b)
{
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return true;
    case QJsonValue::Bool:
        return a.toBool() == b.toBool();
    case QJsonValue::Double:
        // Every JSON number is a double here, so 1 and 1.0 compare equal.
        return a.toDouble() == b.toDouble();
    case QJsonValue::String:
        return a.toString() == b.toString();
    case QJsonValue::Array: {
        const QJsonArray left = a.toArray();
        const QJsonArray right = b.toArray();
        if (left.size() != right.size())
            return false;
        for (int i = 0; i < left.size(); ++i) {
            if (!jsonValuesEqual(left.at(i), right.at(i)))
                return false;
        }
        return true;
    }
    case QJsonValue::Object: {
        const QJsonObject left = a.toObject();
        const QJsonObject right = b.toObject();
        // Equal sizes plus every left key being found on the right mean the key sets are the same;
        // member order plays no part, while array order does.
        if (left.size() != right.size())
            return false;
        for (auto it = left.begin(); it != left.end(); ++it) {
            const auto other = right.constFind(it.key());
            if (other == right.constEnd() || !jsonValuesEqual(it.value(), other.value()))
                return false;
        }
        return true;
    }
    }
    return false;
}

// ---- the document's side ------------------------------------------------------------------------

bool PipelineModel::replaceFromJson(QIODevice *device, IPipeNameProvider *names, ILiveDeviceInfo *live,
                                    QString *error, QStringList *warnings)
{
    // Cleared first so that no warnings from an earlier call can outlive this one.
    m_lastWarnings.clear();
    QStringList collected;
    QString failure;

    // A lambda, so that each early return still reaches the hand-off of warnings and the error
    // below.
    auto replace = [&]() -> bool {
        QByteArray before;
        if (!snapshot(*this, before))
            return fail(&failure, QStringLiteral("Failed to serialize the current preset before replacement."));

        // The staging copy starts as an exact copy of the live content, so the after snapshot
        // differs from the before snapshot only by what the import changed.
        StagingDocument staging(*this, m_catalog);
        QBuffer buffer;
        buffer.setData(before);
        if (!buffer.open(QIODevice::ReadOnly))
            return fail(&failure,
                        QStringLiteral("Failed to open the current preset snapshot for replacement staging."));
        QDataStream stream(&buffer);
        if (!staging.model->loadFromStream(stream))
            return fail(&failure, QStringLiteral("Failed to initialize preset replacement staging state."));

        // On failure the import has already written its message into failure, and the live
        // document has not been touched.
        if (!staging.model->importPresetJson(device, names, live, &failure, &collected))
            return false;
        // The import empties the device default names; a replacement changes only what preset
        // JSON carries.
        staging.model->applyPortNames(DEFAULT_NAMES, portNames(DEFAULT_NAMES));

        QByteArray after;
        if (!snapshot(*staging.model, after))
            return fail(&failure, QStringLiteral("Failed to serialize the replacement preset."));
        // An import that changes nothing pushes no command, so the undo history stays as it was
        // while the call still succeeds.
        if (after != before) {
            beginEdit({});
            pushCommand(new ReplacePresetCommand(this, before, after));
            endEdit({});
        }
        return true;
    };

    const bool ok = replace();
    // Warnings are published even when the replacement fails, so a failing import still reports
    // the warnings it met before the fault.
    m_lastWarnings = collected;
    if (warnings)
        *warnings = collected;
    if (!ok && error)
        *error = failure;
    return ok;
}

bool PipelineModel::isEquivalentToJson(const QByteArray &json, IPipeNameProvider *names, ILiveDeviceInfo *live,
                                       bool *equivalent, QString *error)
{
    // Reset first so that a false return never leaves a stale true behind.
    if (equivalent)
        *equivalent = false;
    QJsonObject own;
    if (!exportPresetJsonObject(*this, names, live, &own, error))
        return false;
    QJsonObject given;
    if (!parsePresetJsonObject(json, &given, error))
        return false;
    // Both sides go through the same normalisation, so members that it drops or fills in can never
    // make a difference.
    normalizePresetJsonForComparison(own);
    normalizePresetJsonForComparison(given);
    if (equivalent)
        *equivalent = jsonValuesEqual(own, given);
    return true;
}

bool PipelineModel::replaceFromJsonIfEquivalent(QIODevice *device, IPipeNameProvider *names, ILiveDeviceInfo *live,
                                                bool *equivalent, QString *error)
{
    if (equivalent)
        *equivalent = false;
    if (error)
        error->clear();
    // The device is read only once; a null device gives empty bytes, which then fail to parse and
    // return the parser's message.
    const QByteArray bytes = device ? device->readAll() : QByteArray();
    bool same = false;
    if (!isEquivalentToJson(bytes, names, live, &same, error))
        return false;
    if (equivalent)
        *equivalent = same;
    // Not being equivalent still counts as success: *equivalent is false and the document is left
    // unchanged.
    if (!same)
        return true;
    // The device has already been read to its end, so the same bytes are wrapped in a fresh buffer
    // for the import.
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("Failed to open equivalent preset buffer for replacement."));
    // The given text is imported, not the document's own export, so members the comparison ignores
    // come from that text. Passing no warning list still leaves the warnings in m_lastWarnings.
    return replaceFromJson(&buffer, names, live, error, nullptr);
}
