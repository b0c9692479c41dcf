/*
 * Builds the JSON the loopback routes answer with from a PipelineModel and the editor window,
 * without changing either. exportCurrentPreset streams the model's preset export into a byte array
 * through a QBuffer, and currentPresetJson parses those bytes back into an object stamped with the
 * document revision. documentSnapshotJson starts with the document's identity, has apiCapacity add
 * the room figures and selectedItemJson the selection, then appends the rows from
 * documentRowsJson. On failure each entry point leaves an empty result with the reason in *error.
 */
#include "localapi/documentroutes.h"

#include "app/apijson.h"
#include "app/zentrel_editor.h"
#include "document/midipipelinetablemodel.h"
#include "document/pipelinemodel.h"
#include "document/presetjsonimport.h"
#include "uicommon/utf8text.h"
#include "views/pipelineview.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

// The text is built once, on first use, and shared by both entry points that find no document, so
// their answers match word for word.
const QString &snapshotNoDocumentText()
{
    static const QString text = QStringLiteral("No pipeline model is available.");
    return text;
}

// a - b, or 0 when a is not larger.
qint64 nonNegativeDifference(qint64 a, qint64 b)
{
    return a > b ? a - b : 0;
}

} // namespace

void exportCurrentPreset(PipelineModel *document, IPipeNameProvider *names, ILiveDeviceInfo *live, QByteArray *out,
                         QString *error, QStringList *warnings)
{
    out->clear();
    error->clear();
    if (!document) {
        *error = snapshotNoDocumentText();
        return;
    }
    // The buffer writes straight into *out, so the exported bytes stay in the caller's array once
    // this local buffer goes away.
    QBuffer buffer(out);
    if (!buffer.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("Failed to open preset export buffer.");
        return;
    }
    // A failed export may already have written part of its JSON; clearing *out drops it, so a
    // failure leaves no bytes even when the export gave no error text.
    if (!document->exportPresetJson(&buffer, names, live, error, warnings)) {
        buffer.close();
        out->clear();
    }
}

QJsonObject currentPresetJson(PipelineModel *document, IPipeNameProvider *names, ILiveDeviceInfo *live,
                              QString *error)
{
    QByteArray bytes;
    QStringList warnings;
    exportCurrentPreset(document, names, live, &bytes, error, &warnings);
    if (!error->isEmpty())
        return QJsonObject();
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !json.isObject()) {
        // Also an export that failed without saying why: it wrote nothing.
        *error = QStringLiteral("Failed to parse exported preset JSON.");
        return QJsonObject();
    }
    QJsonObject answer{{QStringLiteral("ok"), true},
                       {QStringLiteral("revision"), qint64(document->revision())},
                       {QStringLiteral("preset"), json.object()}};
    // Warnings are added only when the export produced some, so a clean export answers with
    // exactly three members.
    if (!warnings.isEmpty())
        answer.insert(QStringLiteral("warnings"), QJsonArray::fromStringList(warnings));
    return answer;
}

quint16 pipelineRowCount(const PipelineModel &document)
{
    // Counts the table model's rows, comment rows included, not the pipes.
    return quint16(document.tableModel().rowCount());
}

void apiCapacity(const PipelineModel &document, QJsonObject *snapshot)
{
    // Each "available" figure goes through nonNegativeDifference: with a capacity of 64 pipes and
    // 70 in use, availablePipeCount is 0 rather than a wrapped 16-bit number.
    const quint16 usedPipes = document.pipeCount();
    const quint16 maxPipes = quint16(document.pipeHeap().capacity());
    snapshot->insert(QStringLiteral("usedPipeCount"), usedPipes);
    snapshot->insert(QStringLiteral("maxPipeCount"), maxPipes);
    snapshot->insert(QStringLiteral("availablePipeCount"), quint16(nonNegativeDifference(maxPipes, usedPipes)));

    const quint16 usedMappings = quint16(document.mappings().usedCount());
    const quint16 freeMappings = quint16(document.mappings().freeCount());
    snapshot->insert(QStringLiteral("hasMappings"), usedMappings != 0);
    snapshot->insert(QStringLiteral("usedMappingCount"), usedMappings);
    // The mapping capacity is not read directly; it is the sum of the used and free counts, so 10
    // used and 22 free report 32.
    snapshot->insert(QStringLiteral("maxMappingCount"), quint16(usedMappings + freeMappings));
    snapshot->insert(QStringLiteral("availableMappingCount"), freeMappings);

    const qint64 commentTotal = document.commentCapacity();
    const qint64 commentLeft = document.commentBytesLeft();
    snapshot->insert(QStringLiteral("commentCount"), quint16(document.commentCount()));
    snapshot->insert(QStringLiteral("commentStorageBytesTotal"), commentTotal);
    // The used figure is clamped at zero, while the remaining figure is passed on exactly as the
    // document gives it, hence the Raw name.
    snapshot->insert(QStringLiteral("commentStorageBytesUsed"), nonNegativeDifference(commentTotal, commentLeft));
    snapshot->insert(QStringLiteral("commentStorageBytesRemainingRaw"), commentLeft);
    snapshot->insert(QStringLiteral("singleCommentUtf8BytesRemaining"),
                     qint64(document.tableModel().availableCommentBytes(-1)));

    // The description is measured in UTF-8 bytes, not characters. A 1030-byte description reports
    // 1030 used and 0 remaining against the 1024 budget.
    const qint64 descriptionUsed = utf8ByteLength(document.description());
    snapshot->insert(QStringLiteral("portNameUtf8BytesTotal"), int(kPortNameByteLimit));
    snapshot->insert(QStringLiteral("descriptionUtf8BytesTotal"), kDescriptionUtf8Bytes);
    snapshot->insert(QStringLiteral("descriptionUtf8BytesUsed"), descriptionUsed);
    snapshot->insert(QStringLiteral("descriptionUtf8BytesRemaining"),
                     nonNegativeDifference(kDescriptionUtf8Bytes, descriptionUsed));
}

QJsonValue selectedItemJson(const QModelIndex &index)
{
    if (!index.isValid())
        return QJsonValue::Null;
    // The row kind comes from the model's RowKindRole data; an index whose model gives no such
    // data yields null.
    const QVariant kind = index.data(PipelineModel::RowKindRole);
    if (!kind.isValid())
        return QJsonValue::Null;
    switch (kind.toInt()) {
    case MidiPipelineTableModel::ROW_PIPELINE:
        return pipeAddressJson(index.row(), index.column());
    case MidiPipelineTableModel::ROW_COMMENT:
        // A comment row is always addressed at column 0, whichever of its columns is selected.
        return pipeAddressJson(index.row(), 0);
    default:
        return QJsonValue::Null;
    }
}

bool documentRowsJson(PipelineModel &document, zentrel_editor &window, bool withPortOptions, QJsonArray *rows,
                      QString *error)
{
    *rows = QJsonArray();
    const MidiPipelineTableModel &table = document.tableModel();
    // The count is read again before every row.
    for (int row = 0; row < int(pipelineRowCount(document)); ++row) {
        QJsonObject object{{QStringLiteral("row"), row}};
        switch (table.rowKind(row)) {
        case MidiPipelineTableModel::ROW_PIPELINE: {
            const int columns = table.rowPipeCount(row);
            object.insert(QStringLiteral("rowType"), QStringLiteral("pipeline"));
            object.insert(QStringLiteral("columnCount"), columns);
            QJsonArray pipes;
            for (int column = 0; column < columns; ++column) {
                QJsonObject pipe;
                // The first pipe the window cannot describe stops the whole walk: the rows built
                // so far are dropped, and pipeJsonAt's error text stays in *error.
                if (!window.pipeJsonAt(row, column, &pipe, error, withPortOptions)) {
                    *rows = QJsonArray();
                    return false;
                }
                pipes.append(pipe);
            }
            object.insert(QStringLiteral("pipes"), pipes);
            break;
        }
        case MidiPipelineTableModel::ROW_COMMENT:
            object.insert(QStringLiteral("rowType"), QStringLiteral("comment"));
            object.insert(QStringLiteral("comment"), table.commentText(row));
            break;
        // Rows of any other kind are still listed, with their index, so the positions in the array
        // keep matching the table's rows.
        default:
            object.insert(QStringLiteral("rowType"), QStringLiteral("unknown"));
            break;
        }
        rows->append(object);
    }
    return true;
}

QJsonObject documentSnapshotJson(zentrel_editor &window, bool withPortOptions, QString *error)
{
    error->clear();
    PipelineModel *document = window.document();
    if (!document) {
        *error = snapshotNoDocumentText();
        return QJsonObject();
    }
    QJsonObject snapshot{{QStringLiteral("ok"), true},
                         {QStringLiteral("filename"), window.documentFileName()},
                         {QStringLiteral("description"), document->description()},
                         {QStringLiteral("revision"), qint64(document->revision())},
                         {QStringLiteral("rowCount"), pipelineRowCount(*document)}};
    apiCapacity(*document, &snapshot);
    snapshot.insert(QStringLiteral("selectedItem"), selectedItemJson(window.form().pipelineView->selectedSourceIndex()));
    QJsonArray rows;
    // The rows come last, so their failure discards the header, capacity and selection already
    // gathered, and the caller gets an empty object.
    if (!documentRowsJson(*document, window, withPortOptions, &rows, error))
        return QJsonObject();
    snapshot.insert(QStringLiteral("rows"), rows);
    return snapshot;
}
