#pragma once

// The document as the loopback interface reads it: the preset JSON of GET
// "/api/v1/current-preset" and the parts of the document snapshot (GET "/api/v1/document-snapshot"
// and "-with-port-options", also appended to the answers of the writing routes): how much room the
// document has left, the selected cell and the rows with their pipes. Nothing here changes the
// document. GUI thread only.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QModelIndex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class ILiveDeviceInfo;
class IPipeNameProvider;
class PipelineModel;
class zentrel_editor;

// The UTF-8 byte budget of the description the snapshot reports (a port name's is
// kPortNameByteLimit).
constexpr int kDescriptionUtf8Bytes = 1024;

// The document's preset JSON bytes (exportPresetJson); empty with the text in *error on failure:
// "No pipeline model is available." without a document, "Failed to open preset export buffer.",
// or the export's own text (which may be empty). *warnings (may be null) receives the export's.
void exportCurrentPreset(PipelineModel *document, IPipeNameProvider *names, ILiveDeviceInfo *live, QByteArray *out,
                         QString *error, QStringList *warnings);

// GET "/api/v1/current-preset": {"ok", "preset", "revision", "warnings" (when any)}; an empty object
// with *error set when the export fails or gives no JSON object ("Failed to parse exported preset
// JSON.").
QJsonObject currentPresetJson(PipelineModel *document, IPipeNameProvider *names, ILiveDeviceInfo *live,
                              QString *error);

// The rows of the document's row table, as an unsigned 16-bit count.
quint16 pipelineRowCount(const PipelineModel &document);

// Adds the snapshot's room members: pipes ("usedPipeCount", "maxPipeCount", "availablePipeCount"),
// mappings ("hasMappings", "usedMappingCount", "maxMappingCount", "availableMappingCount"),
// comments ("commentCount", "commentStorageBytesTotal", "commentStorageBytesUsed",
// "commentStorageBytesRemainingRaw", "singleCommentUtf8BytesRemaining") and the UTF-8 budgets
// ("portNameUtf8BytesTotal", "descriptionUtf8BytesTotal", "descriptionUtf8BytesUsed",
// "descriptionUtf8BytesRemaining"). No figure is negative.
void apiCapacity(const PipelineModel &document, QJsonObject *snapshot);

// The selection as a pipe address: [[row, column]] for a pipe cell, [[row, 0]] for a comment row,
// null for nothing or anything else.
QJsonValue selectedItemJson(const QModelIndex &index);

// The snapshot's "rows": {"row", "rowType": "pipeline", "columnCount", "pipes"} with the window's
// pipeJsonAt of each pipe, {"row", "rowType": "comment", "comment"}, or {"row", "rowType":
// "unknown"}. False with pipeJsonAt's text when a pipe cannot be described (no rows then).
bool documentRowsJson(PipelineModel &document, zentrel_editor &window, bool withPortOptions, QJsonArray *rows,
                      QString *error);

// The whole snapshot of the window's document: {"ok", "filename", "description", "revision",
// "rowCount", the room members, "selectedItem", "rows"}; an empty object with *error on failure.
QJsonObject documentSnapshotJson(zentrel_editor &window, bool withPortOptions, QString *error);
