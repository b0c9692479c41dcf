/*
 * Writes one document as preset JSON text, compact, with every object's members in ascending name
 * order. exportPresetJson has writePreset build the whole text in a JsonTextWriter. writePreset
 * checks the description and port-name limits first, then writes the top-level members, calls
 * writePortNames, and calls writePipe for each pipe, row by row. Only a complete text goes to the
 * device, and the warnings go both to the caller and to m_lastWarnings. exportPortNamesJson builds
 * the same port-name object as a QJsonObject.
 */
#include "document/presetjson.h"

#include "document/pipedisplayname.h"
#include "document/pipelinemodel.h"
#include "document/presetjsonimport.h"
#include "document/presetschema.h"

#include "pipecore/records_cc.h"
#include "pipes/iparametercatalog.h"
#include "pipes/jsontextwriter.h"
#include "pipes/parameterbinding.h"
#include "pipes/pipejson.h"
#include "pipes/pipetypenames.h"

#include <QIODevice>
#include <QMap>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace {

// The error pointer may be null; the text is then dropped.
void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// The pipe object of the record at (column, row), 0-based; false with the error text. The
// scratch texts keep their storage from pipe to pipe.
bool writePipe(JsonTextWriter &out, PipelineModel &document, IPipeNameProvider *names, ILiveDeviceInfo *live, int row,
               int column, pipe_id_t id, const pipe_t &record, const std::vector<MidiMappings::param_info_t> &infos,
               std::string *parameters, std::string *mappings, QString *error, QStringList *warnings)
{
    const QString type = pipeDisplayName(record);
    // The display name must map back to a pipe type so that the written "type" can be read again.
    // The scratch record is only the target of that check and is then discarded.
    pipe_t scratch;
    if (!createPipeFromDisplayName(type, &scratch)) {
        setError(error, QStringLiteral("Unsupported pipe type for JSON export: %1").arg(type));
        return false;
    }

    QString failure;
    QStringList nearest; // values written as the nearest ones the form holds
    // Nearest-value notes are reported even when the export then fails. The codec fills the two
    // scratch strings with ready JSON text.
    const bool exported = exportPipeJsonText(id, &document, live, names, record, parameters, mappings, &failure,
                                             &infos, &nearest);
    for (const QString &warning : std::as_const(nearest))
        warnings->append(QStringLiteral("Row %1 pipe %2: %3").arg(row + 1).arg(column + 1).arg(warning));
    if (!exported) {
        setError(error, failure);
        return false;
    }

    // Members go out in ascending name order (mappings, parameters, product, type). rawValue
    // inserts the codec's text as it stands.
    out.beginObject();
    if (!mappings->empty()) {
        out.name("mappings");
        out.rawValue(*mappings, 0, mappings->size());
    }
    if (!parameters->empty()) {
        out.name("parameters");
        out.rawValue(*parameters, 0, parameters->size());
    }
    // Only a pipe that isCCPipe accepts is asked for its catalog id; 0 means there is no product,
    // so no "product" member is written.
    const uint16_t productId = isCCPipe(record) ? cc_get_catalog_id(&record) : 0;
    if (productId != 0) {
        const IParameterCatalog *catalog = document.parameterCatalog();
        CatalogProduct product;
        if (catalog->productName(productId, &product)) {
            out.name("product");
            out.beginObject();
            out.name("manufacturer");
            out.value(product.manufacturer);
            out.name("name");
            out.value(product.name);
            out.endObject();
        } else {
            warnings->append(
                QStringLiteral("Row %1 pipe %2: product association could not be resolved; exported as custom. %3")
                    .arg(row + 1)
                    .arg(column + 1)
                    .arg(catalog->errorString()));
        }
    }
    out.name("type");
    out.value(type);
    out.endObject();
    return true;
}

// The "portNames" member, when any name is overridden (see exportPortNamesJson).
void writePortNames(JsonTextWriter &out, const PipelineModel &document)
{
    // QMap keeps its keys sorted, which gives the members their ascending order.
    QMap<QString, QString> directions[2]; // canonical name -> preset name, in Qt's member order
    for (int direction = 0; direction < 2; ++direction) {
        for (port_t port = 0; port < 16; ++port) {
            const QString name = document.portName(PipelineModel::PRESET_NAMES, direction, port);
            const QString canonical = portName(port);
            // A name that is empty, or equal to the canonical one, is not an override and is left
            // out.
            if (!name.isEmpty() && !canonical.isEmpty() && name != canonical)
                directions[direction].insert(canonical, name);
        }
    }
    if (directions[0].isEmpty() && directions[1].isEmpty())
        return;
    out.name("portNames");
    out.beginObject();
    // Direction 0 is "inputs", which also sorts before "outputs".
    const char *const names[] = {"inputs", "outputs"};
    for (int direction = 0; direction < 2; ++direction) {
        if (directions[direction].isEmpty())
            continue;
        out.name(names[direction]);
        out.beginObject();
        for (auto it = directions[direction].cbegin(); it != directions[direction].cend(); ++it) {
            out.name(it.key());
            out.value(it.value());
        }
        out.endObject();
    }
    out.endObject();
}

// The whole preset's text; false with the error text at the first row or pipe that cannot be
// written. Warnings are appended as they arise.
bool writePreset(JsonTextWriter &out, PipelineModel &document, IPipeNameProvider *names, ILiveDeviceInfo *live,
                 QString *error, QStringList *warnings)
{
    // What the import refuses is never written: a saved file must open again.
    if (!checkDescriptionLimit(document.description(), error))
        return false;
    // Each of the 32 preset names, over both directions, must fit its byte limit.
    for (int direction = 0; direction < 2; ++direction) {
        for (port_t port = 0; port < 16; ++port) {
            if (!checkPortNameBytes(document.portName(PipelineModel::PRESET_NAMES, direction, port), portName(port),
                                    error))
                return false;
        }
    }
    // Top-level members are written in ascending order: "$" sorts before every letter, so
    // "$schema" comes first.
    out.beginObject();
    out.name("$schema");
    out.valueLatin1(kPresetSchemaId);
    out.name("description");
    out.value(document.description());
    writePortNames(out, document);

    out.name("rows");
    out.beginArray();
    const MidiPipelineTableModel &table = document.tableModel();
    std::string parameters;
    std::string mappings;
    // The mapping infos of every pipe, indexed by pipe id, are fetched once for the whole export.
    const std::array<std::vector<MidiMappings::param_info_t>, 256> infos = document.mappings().paramInfosOfAll();
    for (int row = 0; row < table.rowCount(); ++row) {
        switch (table.rowKind(row)) {
        case MidiPipelineTableModel::ROW_COMMENT:
            out.beginObject();
            out.name("comment");
            out.value(table.commentText(row));
            out.name("rowType");
            out.valueLatin1("comment");
            out.endObject();
            break;
        case MidiPipelineTableModel::ROW_PIPELINE: {
            out.beginObject();
            out.name("pipes");
            out.beginArray();
            const int count = table.rowPipeCount(row);
            for (int column = 0; column < count; ++column) {
                const pipe_id_t id = table.pipeIdAt(column, row);
                // The first failing pipe ends the export. The half-built text is never written,
                // because exportPresetJson writes only after success.
                if (!writePipe(out, document, names, live, row, column, id, document.pipeAt(id), infos[id],
                               &parameters, &mappings, error, warnings))
                    return false;
            }
            out.endArray();
            out.name("rowType");
            out.valueLatin1("pipeline");
            out.endObject();
            break;
        }
        // Any row kind other than comment or pipeline fails the whole export.
        default:
            setError(error, QStringLiteral("Unsupported row type for JSON export."));
            return false;
        }
    }
    out.endArray();
    out.name("version");
    out.value(kPresetJsonVersion);
    out.endObject();
    return true;
}

} // namespace

// Uses the same selection as writePortNames, but builds it as a QJsonObject.
void exportPortNamesJson(const PipelineModel &document, QJsonObject *out)
{
    *out = QJsonObject();
    const char *const directions[] = {"inputs", "outputs"};
    for (int direction = 0; direction < 2; ++direction) {
        QJsonObject names;
        for (port_t port = 0; port < 16; ++port) {
            const QString name = document.portName(PipelineModel::PRESET_NAMES, direction, port);
            const QString canonical = portName(port);
            if (!name.isEmpty() && !canonical.isEmpty() && name != canonical)
                names.insert(canonical, name);
        }
        if (!names.isEmpty())
            out->insert(QString::fromLatin1(directions[direction]), names);
    }
}

bool PipelineModel::exportPresetJson(QIODevice *device, IPipeNameProvider *names, ILiveDeviceInfo *live,
                                     QString *error, QStringList *warnings)
{
    QStringList collected;
    JsonTextWriter text;
    QString failure;
    bool ok = writePreset(text, *this, names, live, &failure, &collected);
    if (ok) {
        // Everything is built in memory first, so a failure above writes nothing. A write that
        // takes less than the whole text leaves a truncated file: it fails like a refused one.
        const qint64 size = qint64(text.text().size());
        // No device counts as a failed write, because -1 never equals the text size.
        const qint64 written = device ? device->write(text.text().data(), size) : -1;
        if (written != size) {
            ok = false;
            failure = device ? device->errorString() : QStringLiteral("No device to write preset JSON to.");
        }
    }
    // The warnings are replaced on every call, even when the export fails, so they describe only
    // the last attempt.
    m_lastWarnings = collected;
    if (warnings)
        *warnings = collected;
    if (!ok)
        setError(error, failure);
    return ok;
}
