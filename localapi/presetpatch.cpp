/*
 * Runs a preset patch from request to document. applyPresetPatch checks the request's shape and
 * revision, exports the document's preset JSON, applies the operations through applyJsonPatchOps,
 * and tries the result on a staging copy built by dryRunValidatePreset from a snapshotPresetState
 * stream. Only when the normalized result differs from the export does it hand a rebuilt request
 * to replacePresetWithRevision. That function checks the revision again and lets the document's
 * replaceFromJson make the undo step. Every refusal goes through patchRefusal, which sets the HTTP
 * status that callers start at 200.
 */
#include "localapi/presetpatch.h"

#include "localapi/apimessage.h"
#include "localapi/jsonpatchops.h"

#include "app/apijson.h"
#include "document/dummysync.h"
#include "document/pipelinemodel.h"

#include <QBuffer>
#include <QDataStream>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>
#include <QStringList>
#include <QUndoStack>

#include <memory>

namespace {

// Sets the status before building the error object; callers then add members to the returned
// object, such as "revision" or "errorCode".
QJsonObject patchRefusal(int *status, int code, const QString &message)
{
    *status = code;
    return apiErrorObject(message);
}

// Function-local static, built on first use and shared by the revision checks of both the replace
// and the patch.
const QString &revisionRuleText()
{
    static const QString text = QStringLiteral("expectedRevision must be a non-negative integer.");
    return text;
}

// The answer carries both the client's number and the document's current one, so the client can
// re-read before retrying. The size_t revision goes out as qint64 for QJsonValue.
QJsonObject patchRevisionMismatch(int *status, int expected, size_t revision)
{
    QJsonObject answer = patchRefusal(status, 409, QStringLiteral("Revision mismatch."));
    answer.insert(QStringLiteral("expectedRevision"), expected);
    answer.insert(QStringLiteral("revision"), qint64(revision));
    return answer;
}

// Drops repeats but keeps the first occurrence's position; ["a", "b", "a"] gives ["a", "b"].
QJsonArray textsOnce(const QStringList &texts)
{
    QJsonArray out;
    QSet<QString> seen;
    for (const QString &text : texts) {
        if (seen.contains(text))
            continue;
        seen.insert(text);
        out.append(text);
    }
    return out;
}

// The document's preset JSON as an object; false with the answer's text and status in *answer.
bool exportPresetObject(PipelineModel &document, ILiveDeviceInfo *live, IPipeNameProvider *names, QJsonObject *current,
                   QStringList *warnings, int *status, QJsonObject *answer)
{
    // The export writes through a QIODevice, so an in-memory buffer stands in for a file.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) {
        *answer = patchRefusal(status, 503, QStringLiteral("Failed to open preset export buffer."));
        return false;
    }
    QString error;
    if (!document.exportPresetJson(&buffer, names, live, &error, warnings)) {
        *answer = patchRefusal(status, 503, error.isEmpty() ? QStringLiteral("Failed to export the current preset JSON.")
                                                       : error);
        return false;
    }
    // The patch operations work on an object, so an export that does not read back as a JSON
    // object is a 503 on our side, not a client fault.
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !json.isObject()) {
        *answer = patchRefusal(status, 503, QStringLiteral("Failed to parse exported preset JSON."));
        return false;
    }
    *current = json.object();
    return true;
}

} // namespace

// Reads into a local, so a failed read leaves *out as the caller had it.
bool readRevision(const QJsonValue &value, int *out)
{
    int revision = 0;
    if (!readNonNegativeInt(value, &revision))
        return false;
    *out = revision;
    return true;
}

bool snapshotPresetState(const PipelineModel &document, QByteArray *out, QString *error)
{
    // Both outputs start empty, so a caller never sees an earlier call's bytes or text.
    out->clear();
    error->clear();
    QBuffer buffer(out);
    if (!buffer.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("Failed to open preset snapshot buffer.");
        return false;
    }
    QDataStream stream(&buffer);
    // Checks the stream's status as well as saveToStream's result, so a write fault that the
    // stream records also counts as a failure.
    if (!document.saveToStream(stream) || stream.status() != QDataStream::Ok) {
        buffer.close();
        // Partial bytes are dropped, so a failure always leaves *out empty.
        out->clear();
        *error = QStringLiteral("Failed to serialize the current preset state for dry-run validation.");
        return false;
    }
    return true;
}

QJsonObject normalizePatchedPreset(const QJsonObject &preset)
{
    QJsonObject out = preset;
    // Works on copies: QJsonValue holds values, so each edited row and pipe is written back
    // through the iterator and the rows are reinserted at the end.
    QJsonArray rows = preset.value(QLatin1String("rows")).toArray();
    for (auto row = rows.begin(); row != rows.end(); ++row) {
        if (!(*row).isObject())
            continue;
        QJsonObject object = (*row).toObject();
        object.remove(QLatin1String("row"));
        object.remove(QLatin1String("columnCount"));
        // Only rows whose "rowType" is exactly the string "pipeline" have their pipes stripped.
        // Other rows lose only "row" and "columnCount", and entries that are not objects stay as
        // they are.
        if (object.value(QLatin1String("rowType")) == QJsonValue(QLatin1String("pipeline"))) {
            QJsonArray pipes = object.value(QLatin1String("pipes")).toArray();
            for (auto pipe = pipes.begin(); pipe != pipes.end(); ++pipe) {
                if (!(*pipe).isObject())
                    continue;
                QJsonObject pipeObject = (*pipe).toObject();
                pipeObject.remove(QLatin1String("address"));
                pipeObject.remove(QLatin1String("broken"));
                *pipe = pipeObject;
            }
            object.insert(QLatin1String("pipes"), pipes);
        }
        *row = object;
    }
    out.insert(QLatin1String("rows"), rows);
    return out;
}

bool dryRunValidatePreset(PipelineModel &document, const QJsonObject &patched, ILiveDeviceInfo *live,
                          IPipeNameProvider *names, QString *error)
{
    error->clear();
    QByteArray bytes;
    if (!snapshotPresetState(document, &bytes, error))
        return false;

    // The stack goes before the document: its commands point into it.
    QObject parent;
    QUndoStack stack;
    // Gives the staging document a sync object of its own, so nothing it does reaches the hub.
    DummySync sync;
    // The staging copy gets the document's pipe count and mapping capacity, so the snapshot taken
    // from the document fits into it.
    auto staging = std::make_unique<PipelineModel>(&parent, &stack, uint16_t(document.pipes().count()),
                                                   document.mappings().capacity(), nullptr, nullptr, &sync, nullptr);
    staging->setCommentCapacity(document.tableModel().commentCapacity());
    // Called on every return after the staging document exists: the stack's commands are cleared
    // while the document they point into is still alive, and only then is the document destroyed.
    const auto release = [&] {
        stack.clear();
        staging.reset();
    };

    QBuffer snapshot;
    snapshot.setData(bytes);
    if (!snapshot.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Failed to open preset snapshot buffer for dry-run validation.");
        release();
        return false;
    }
    QDataStream stream(&snapshot);
    // The staging copy starts as an exact copy of the document, so the import is checked against
    // the document's real state.
    if (!staging->loadFromStream(stream)) {
        *error = QStringLiteral("Failed to initialize dry-run staging state.");
        release();
        return false;
    }
    QBuffer input;
    // The import reads from a device, so the patched object is serialized again; compact form
    // because only the parser reads it.
    input.setData(QJsonDocument(patched).toJson(QJsonDocument::Compact));
    if (!input.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Failed to open patched preset buffer for dry-run validation.");
        release();
        return false;
    }
    // What replaceFromJson would check: its import into a copy of the document (the copy here is
    // already one, so the import goes straight into it, without a second copy, the comparison and
    // the undo step whose result is thrown away).
    const bool ok = staging->importPresetJson(&input, names, live, error, nullptr);
    // Released before returning on success as well, so no staging state outlives the call.
    release();
    return ok;
}

QJsonObject replacePresetWithRevision(PipelineModel &document, ILiveDeviceInfo *live, IPipeNameProvider *names,
                                      const QJsonObject &request, int *status)
{
    *status = 200;
    int expected = 0;
    // Checked in order: revision format, then preset shape, then revision match. A malformed
    // request is therefore a 400 even when its revision is stale.
    if (!readRevision(request.value(QLatin1String("expectedRevision")), &expected))
        return patchRefusal(status, 400, revisionRuleText());
    const QJsonValue preset = request.value(QLatin1String("preset"));
    if (!preset.isObject())
        return patchRefusal(status, 400, QStringLiteral("preset must be an object."));
    // expected is non-negative after readRevision, so the size_t conversion keeps its value.
    if (document.revision() != size_t(expected))
        return patchRevisionMismatch(status, expected, document.revision());

    QBuffer buffer;
    buffer.setData(QJsonDocument(preset.toObject()).toJson(QJsonDocument::Compact));
    if (!buffer.open(QIODevice::ReadOnly))
        return patchRefusal(status, 503, QStringLiteral("Failed to open preset import buffer."));
    QString error;
    // A failed replacement still reports the document's revision, so the client knows which state
    // the refusal applies to.
    if (!document.replaceFromJson(&buffer, names, live, &error, nullptr)) {
        QJsonObject answer = patchRefusal(status, 400, error.isEmpty() ? QStringLiteral("Failed to replace preset.") : error);
        answer.insert(QStringLiteral("revision"), qint64(document.revision()));
        return answer;
    }
    QJsonObject answer{{QStringLiteral("ok"), true},
                       {QStringLiteral("operation"), QStringLiteral("replace")},
                       {QStringLiteral("revision"), qint64(document.revision())}};
    // The warnings are read from the document after replaceFromJson, so they belong to this
    // replacement.
    if (!document.lastWarnings().isEmpty())
        answer.insert(QStringLiteral("warnings"), QJsonArray::fromStringList(document.lastWarnings()));
    return answer;
}

QJsonObject applyPresetPatch(PipelineModel &document, ILiveDeviceInfo *live, IPipeNameProvider *names,
                             const QJsonObject &body, int *status)
{
    *status = 200;
    int expected = 0;
    if (!readRevision(body.value(QLatin1String("expectedRevision")), &expected))
        return patchRefusal(status, 400, revisionRuleText());
    const QJsonValue patchValue = body.value(QLatin1String("patch"));
    if (!patchValue.isArray())
        return patchRefusal(status, 400, QStringLiteral("patch must be an array of RFC6902 operations."));
    const QJsonArray operations = patchValue.toArray();
    // Every operation's shape is checked before the revision. With [{...}, 5], the answer is a 400
    // with failedOperationIndex 1, even when the revision is stale.
    for (int i = 0; i < operations.size(); ++i) {
        if (!operations.at(i).isObject()) {
            QJsonObject answer = patchRefusal(status, 400, QStringLiteral("Each patch operation must be an object."));
            answer.insert(QStringLiteral("failedOperationIndex"), i);
            return answer;
        }
    }
    // Kept so that "wouldChange" can later compare the revision after the replacement with this
    // one.
    const size_t before = document.revision();
    if (before != size_t(expected))
        return patchRevisionMismatch(status, expected, before);

    QJsonObject current;
    QStringList exportWarnings;
    QJsonObject answer;
    if (!exportPresetObject(document, live, names, &current, &exportWarnings, status, &answer))
        return answer;

    QJsonObject patched;
    int failedIndex = -1;
    QString errorCode;
    QString message;
    // failedIndex stays -1 when no single operation is at fault, so the index member is added only
    // when one is named.
    if (!applyJsonPatchOps(current, operations, &patched, &failedIndex, &errorCode, &message)) {
        answer = patchRefusal(status, 400, message);
        answer.insert(QStringLiteral("revision"), qint64(before));
        if (!errorCode.isEmpty())
            answer.insert(QStringLiteral("errorCode"), errorCode);
        if (failedIndex >= 0)
            answer.insert(QStringLiteral("failedOperationIndex"), failedIndex);
        return answer;
    }

    QString error;
    // The dry run comes before anything touches the document, so an invalid result leaves the
    // document, its revision and its undo stack untouched.
    if (!dryRunValidatePreset(document, patched, live, names, &error)) {
        answer = patchRefusal(status, 400, error.isEmpty() ? QStringLiteral("Patched preset failed validation.") : error);
        answer.insert(QStringLiteral("revision"), qint64(before));
        answer.insert(QStringLiteral("errorCode"), QStringLiteral("patched_preset_invalid"));
        return answer;
    }

    const QJsonObject normalized = normalizePatchedPreset(patched);
    // When the result equals the export, no replacement runs, so no undo step is made and the
    // revision is not bumped; "wouldChange" is false.
    if (normalized == current) {
        answer = QJsonObject{{QStringLiteral("ok"), true},
                             {QStringLiteral("operation"), QStringLiteral("apply_preset_patch")},
                             {QStringLiteral("revision"), qint64(before)},
                             {QStringLiteral("wouldChange"), false}};
        if (!exportWarnings.isEmpty())
            answer.insert(QStringLiteral("warnings"), textsOnce(exportWarnings));
        return answer;
    }

    // The normalized preset goes through the same checks and import as a direct replace, with the
    // revision the client sent.
    const QJsonObject request{{QStringLiteral("expectedRevision"), expected},
                              {QStringLiteral("preset"), normalized}};
    answer = replacePresetWithRevision(document, live, names, request, status);
    // On a refusal, the replacement's own answer and status go back unchanged, and "operation"
    // keeps its value.
    if (*status == 200 && answer.value(QLatin1String("ok")).toBool()) {
        answer.insert(QStringLiteral("operation"), QStringLiteral("apply_preset_patch"));
        // Compares revisions, because the replacement makes no undo step when the import equals
        // the document; in that case this is false.
        answer.insert(QStringLiteral("wouldChange"), document.revision() != before);
    }
    // The replacement's warnings, whatever it answered, after the export's.
    const QJsonArray warnings = textsOnce(exportWarnings + document.lastWarnings());
    // A replacement answer's own "warnings" member is replaced by the merged list, or removed when
    // that list is empty.
    if (!warnings.isEmpty())
        answer.insert(QStringLiteral("warnings"), warnings);
    else
        answer.remove(QStringLiteral("warnings"));
    return answer;
}
