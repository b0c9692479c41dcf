#include "document/presetjson.h"

#include "document/pipedisplayname.h"
#include "document/pipelinemodel.h"
#include "document/presetschema.h"

#include "pipecore/records_cc.h"
#include "pipes/iparametercatalog.h"
#include "pipes/parameterbinding.h"
#include "pipes/pipejson.h"
#include "pipes/pipetypenames.h"

#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// The pipe object of the record at (column, row), 0-based; false with the error text.
bool pipeObject(PipelineModel &document, IPipeNameProvider *names, ILiveDeviceInfo *live, int row, int column,
                pipe_id_t id, const pipe_t &record, QJsonObject *out, QString *error, QStringList *warnings)
{
    const QString type = pipeDisplayName(record);
    pipe_t scratch;
    if (!createPipeFromDisplayName(type, &scratch)) {
        setError(error, QStringLiteral("Unsupported pipe type for JSON export: %1").arg(type));
        return false;
    }

    QJsonObject parameters;
    QJsonArray mappings;
    QString failure;
    if (!exportPipeJson(id, &document, live, names, record, &parameters, &mappings, nullptr, &failure)) {
        setError(error, failure);
        return false;
    }

    QJsonObject pipe;
    pipe.insert(QStringLiteral("type"), type);
    const uint16_t productId = isCCPipe(record) ? cc_get_catalog_id(&record) : 0;
    if (productId != 0) {
        const IParameterCatalog *catalog = document.parameterCatalog();
        CatalogProduct product;
        if (catalog->productName(productId, &product)) {
            pipe.insert(QStringLiteral("product"), QJsonObject{{QStringLiteral("manufacturer"), product.manufacturer},
                                                               {QStringLiteral("name"), product.name}});
        } else {
            warnings->append(
                QStringLiteral("Row %1 pipe %2: product association could not be resolved; exported as custom. %3")
                    .arg(row + 1)
                    .arg(column + 1)
                    .arg(catalog->errorString()));
        }
    }
    if (!parameters.isEmpty())
        pipe.insert(QStringLiteral("parameters"), parameters);
    if (!mappings.isEmpty())
        pipe.insert(QStringLiteral("mappings"), mappings);
    *out = pipe;
    return true;
}

// The whole preset object; false with the error text at the first row or pipe that cannot be
// written. Warnings are appended as they arise.
bool presetObject(PipelineModel &document, IPipeNameProvider *names, ILiveDeviceInfo *live, QJsonObject *out,
                  QString *error, QStringList *warnings)
{
    QJsonObject root;
    root.insert(QStringLiteral("$schema"), QString::fromLatin1(kPresetSchemaId));
    root.insert(QStringLiteral("version"), kPresetJsonVersion);
    root.insert(QStringLiteral("description"), document.description());
    QJsonObject portNames;
    exportPortNamesJson(document, &portNames);
    if (!portNames.isEmpty())
        root.insert(QStringLiteral("portNames"), portNames);

    const MidiPipelineTableModel &table = document.tableModel();
    QJsonArray rows;
    for (int row = 0; row < table.rowCount(); ++row) {
        switch (table.rowKind(row)) {
        case MidiPipelineTableModel::ROW_COMMENT:
            rows.append(QJsonObject{{QStringLiteral("rowType"), QStringLiteral("comment")},
                                    {QStringLiteral("comment"), table.commentText(row)}});
            break;
        case MidiPipelineTableModel::ROW_PIPELINE: {
            QJsonArray pipes;
            const int count = table.rowPipeCount(row);
            for (int column = 0; column < count; ++column) {
                const pipe_id_t id = table.pipeIdAt(column, row);
                QJsonObject pipe;
                if (!pipeObject(document, names, live, row, column, id, document.pipeAt(id), &pipe, error, warnings))
                    return false;
                pipes.append(pipe);
            }
            rows.append(QJsonObject{{QStringLiteral("rowType"), QStringLiteral("pipeline")},
                                    {QStringLiteral("pipes"), pipes}});
            break;
        }
        default:
            setError(error, QStringLiteral("Unsupported row type for JSON export."));
            return false;
        }
    }
    root.insert(QStringLiteral("rows"), rows);
    *out = root;
    return true;
}

} // namespace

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
    QJsonObject root;
    QString failure;
    bool ok = presetObject(*this, names, live, &root, &failure, &collected);
    if (ok) {
        // Everything is built in memory first, so a failure above writes nothing. A write that
        // takes less than the whole text leaves a truncated file: it fails like a refused one.
        const QByteArray text = QJsonDocument(root).toJson(QJsonDocument::Compact);
        const qint64 written = device ? device->write(text) : -1;
        if (written != qint64(text.size())) {
            ok = false;
            failure = device ? device->errorString() : QStringLiteral("No device to write preset JSON to.");
        }
    }
    m_lastWarnings = collected;
    if (warnings)
        *warnings = collected;
    if (!ok)
        setError(error, failure);
    return ok;
}
