/*
 * Builds a preset's JSON text in one pass. exportPreset walks the table model's rows, turns each
 * comment row into a small object, and hands each pipe of a pipeline row to pipeObject. pipeObject
 * asks exportPipeJson for the pipe's parameters and mappings and asks the catalog for its product.
 * Both report through one Result: warnings accumulate across pipes, and the first failure stops
 * the walk with ok false and no text.
 */
#pragma once

// The preset JSON export as it was first written, for the tests and fuzz targets that hold the
// streaming export (presetjson.cpp) to it: the whole preset built as QJsonObject trees from the
// pipe JSON codec's objects (exportPipeJson) and serialised by Qt's writer. Same members, same
// failures and warnings, in the same order. Header-only so that a fuzz target needs no test
// library; GUI thread only.

#include "document/pipedisplayname.h"
#include "document/pipelinemodel.h"
#include "document/presetjson.h"
#include "document/presetschema.h"

#include "pipecore/records_cc.h"
#include "pipes/iparametercatalog.h"
#include "pipes/parameterbinding.h"
#include "pipes/pipejson.h"
#include "pipes/pipetypenames.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <utility>

namespace presetjsonreference {

// Outcome of one export. warnings may be filled even when ok is false, because warnings gathered
// before the failing pipe are kept.
struct Result
{
    bool ok = false;
    QByteArray text; // empty on failure
    QString error;
    QStringList warnings;
};

// Fills *out with one pipe's JSON object and returns true. On failure it returns false and leaves
// *out untouched; the error is set either here or by exportPipeJson.
inline bool pipeObject(PipelineModel &document, int row, int column, pipe_id_t id, const pipe_t &record,
                       QJsonObject *out, Result *result)
{
    const QString type = pipeDisplayName(record);
    pipe_t scratch;
    // A display name that createPipeFromDisplayName does not accept fails the export. The scratch
    // record is only that check's output and is discarded.
    if (!createPipeFromDisplayName(type, &scratch)) {
        result->error = QStringLiteral("Unsupported pipe type for JSON export: %1").arg(type);
        return false;
    }
    QJsonObject parameters;
    QJsonArray mappings;
    QStringList nearest;
    const bool exported = exportPipeJson(id, &document, nullptr, nullptr, record, &parameters, &mappings, nullptr,
                                         &result->error, nullptr, &nearest);
    // Nearest-match notes become warnings before the export result is checked, so they are kept
    // even when this pipe fails. Row and column are shown one-based: row 0, column 2 becomes "Row
    // 1 pipe 3".
    for (const QString &warning : std::as_const(nearest))
        result->warnings.append(QStringLiteral("Row %1 pipe %2: %3").arg(row + 1).arg(column + 1).arg(warning));
    if (!exported)
        return false;
    QJsonObject pipe;
    pipe.insert(QStringLiteral("type"), type);
    // Only CC pipes carry a catalog product id. An id of 0 means no product, and then no product
    // member is written.
    const uint16_t productId = isCCPipe(record) ? cc_get_catalog_id(&record) : 0;
    if (productId != 0) {
        const IParameterCatalog *catalog = document.parameterCatalog();
        CatalogProduct product;
        if (catalog->productName(productId, &product)) {
            pipe.insert(QStringLiteral("product"), QJsonObject{{QStringLiteral("manufacturer"), product.manufacturer},
                                                               {QStringLiteral("name"), product.name}});
        } else {
            // A product id the catalog cannot name is not a failure. The pipe goes out without a
            // product member, and a warning carries the catalog's error text.
            result->warnings.append(
                QStringLiteral("Row %1 pipe %2: product association could not be resolved; exported as custom. %3")
                    .arg(row + 1)
                    .arg(column + 1)
                    .arg(catalog->errorString()));
        }
    }
    // Empty parameter and mapping collections are left out rather than written as empty members.
    if (!parameters.isEmpty())
        pipe.insert(QStringLiteral("parameters"), parameters);
    if (!mappings.isEmpty())
        pipe.insert(QStringLiteral("mappings"), mappings);
    *out = pipe;
    return true;
}

// The document's preset JSON (no name provider, no live facts) the old way.
inline Result exportPreset(PipelineModel &document)
{
    Result result;
    QJsonObject root;
    // QJsonObject keeps its keys sorted, so the written member order follows the key names, not
    // the order of these inserts.
    root.insert(QStringLiteral("$schema"), QString::fromLatin1(kPresetSchemaId));
    root.insert(QStringLiteral("version"), kPresetJsonVersion);
    root.insert(QStringLiteral("description"), document.description());
    QJsonObject portNames;
    exportPortNamesJson(document, &portNames);
    // portNames appears only when at least one port name was exported.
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
                // The first failing pipe ends the whole export. The result has ok false, empty
                // text, and the error from pipeObject.
                if (!pipeObject(document, row, column, id, document.pipeAt(id), &pipe, &result))
                    return result;
                pipes.append(pipe);
            }
            rows.append(QJsonObject{{QStringLiteral("rowType"), QStringLiteral("pipeline")},
                                    {QStringLiteral("pipes"), pipes}});
            break;
        }
        // Any row kind other than comment or pipeline fails the whole export.
        default:
            result.error = QStringLiteral("Unsupported row type for JSON export.");
            return result;
        }
    }
    root.insert(QStringLiteral("rows"), rows);
    // Compact output has no whitespace between tokens.
    result.text = QJsonDocument(root).toJson(QJsonDocument::Compact);
    result.ok = true;
    return result;
}

} // namespace presetjsonreference
