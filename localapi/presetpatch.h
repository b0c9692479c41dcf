#pragma once

// The loopback interface's preset patch on a document: POST "/api/v1/apply-preset-patch" without
// the window. The request names the revision the client read and an RFC 6902 patch of the
// document's preset JSON; the patch is refused when the document moved on, applied operation by
// operation (jsonpatchops.h) so that a failure names its index, checked on a throw-away copy of
// the document, and only then made the document's content as one undo step. A patch that changes
// nothing leaves the document, its revision and its undo stack as they were, and so does every
// refusal.
//
// Request bodies are outside input. Answers are {"ok": true, ...} or {"error": text, "ok": false,
// ...} with an HTTP status (200 at the start). GUI thread only (the document is a GUI object).

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

class ILiveDeviceInfo;
class IPipeNameProvider;
class PipelineModel;

// The revision's rule: readNonNegativeInt (a whole JSON number 0-2147483647, or a string Qt's
// base-10 toInt reads as one). *out is written only on success.
bool readRevision(const QJsonValue &value, int *out);

// The document's binary preset stream into *out; false with "Failed to open preset snapshot
// buffer." or "Failed to serialize the current preset state for dry-run validation.".
bool snapshotPresetState(const PipelineModel &document, QByteArray *out, QString *error);

// The preset with what a document snapshot adds to it removed: "row" and "columnCount" of every
// row, "address" and "broken" of every pipe of a pipeline row. A preset without "rows" gets an
// empty one; everything else stays.
QJsonObject normalizePatchedPreset(const QJsonObject &preset);

// Whether `patched` would replace the document: loaded into a staging copy of it (the document's
// capacities and comment capacity, no hub behind it), which takes the preset JSON. The document,
// its undo stack and the hub are never touched. False with the replacement's text, or one of the
// staging texts.
bool dryRunValidatePreset(PipelineModel &document, const QJsonObject &patched, ILiveDeviceInfo *live,
                          IPipeNameProvider *names, QString *error);

// Replaces the whole preset from {"expectedRevision", "preset"} as at most one undo step (none when
// the result equals the document): {"ok", "operation": "replace", "revision", "warnings" (when
// any)}, or a refusal (400 bad revision or preset, 409 "Revision mismatch.", 400 the import's
// text).
QJsonObject replacePresetWithRevision(PipelineModel &document, ILiveDeviceInfo *live, IPipeNameProvider *names,
                                      const QJsonObject &request, int *status);

// The patch: {"ok": true, "operation": "apply_preset_patch", "revision", "wouldChange",
// "warnings" (the export's and the replacement's, each text once, when any)}, or a refusal with
// the members its kind names ("failedOperationIndex", "errorCode", "revision",
// "expectedRevision"). The snapshot of the answer is the window's to add.
QJsonObject applyPresetPatch(PipelineModel &document, ILiveDeviceInfo *live, IPipeNameProvider *names,
                             const QJsonObject &body, int *status);
