// The window's document routes: the preset JSON, the document snapshot and the preset patch (part
// of WindowApiHandlers).

#include "localapi/windowapihandlers.h"

#include "localapi/apimessage.h"
#include "localapi/documentroutes.h"
#include "localapi/presetpatch.h"

#include "app/zentrel_editor.h"

#include <QJsonArray>

QJsonObject busyAnswer(int *status, const QString &message)
{
    *status = 409;
    QJsonObject answer = apiErrorObject(message);
    answer.insert(QStringLiteral("errorCode"), QStringLiteral("busy"));
    return answer;
}

void addSnapshotOrWarning(zentrel_editor &window, QJsonObject *answer)
{
    QString error;
    const QJsonObject snapshot = documentSnapshotJson(window, false, &error);
    if (error.isEmpty()) {
        answer->insert(QStringLiteral("documentSnapshot"), snapshot);
        return;
    }
    // The change has happened: a failure answered now would have the client retry it into a
    // revision mismatch.
    QJsonArray warnings = answer->value(QLatin1String("warnings")).toArray();
    warnings.append(error);
    answer->insert(QStringLiteral("warnings"), warnings);
}

QJsonObject WindowApiHandlers::apiCurrentPreset(QString *error)
{
    return currentPresetJson(m_window->document(), m_window, m_window, error);
}

QJsonObject WindowApiHandlers::apiDocumentSnapshot(QString *error, bool withPortOptions)
{
    return documentSnapshotJson(*m_window, withPortOptions, error);
}

QJsonObject WindowApiHandlers::apiApplyPresetPatch(const QJsonObject &body, int *status)
{
    *status = 200;
    PipelineModel *document = m_window->document();
    if (!document) {
        *status = 503;
        return apiErrorObject(QStringLiteral("No pipeline model is available."));
    }
    // A hop served inside a connect's wait (the connect compares or replaces this document next) or
    // inside the unsaved-changes question (its answer is about the document the user sees).
    const QString busy = editsBusyReason();
    if (!busy.isEmpty())
        return busyAnswer(status, busy);
    QJsonObject answer = applyPresetPatch(*document, m_window, m_window, body, status);
    if (*status == 200 && answer.value(QLatin1String("ok")).toBool())
        addSnapshotOrWarning(*m_window, &answer);
    return answer;
}
