// The window's port-name routes (part of WindowApiHandlers).

#include "localapi/windowapihandlers.h"

#include "localapi/apimessage.h"
#include "localapi/portnameroutes.h"

#include "app/resourcechangelog.h"
#include "app/zentrel_editor.h"

// Only reads the model: with no document the result is an empty object and the reason goes into
// error. Otherwise portNamesAnswer builds the answer from the document, the hub mirror and the
// window.
QJsonObject WindowApiHandlers::apiPortNames(QString *error)
{
    error->clear();
    PipelineModel *document = m_window->document();
    if (!document) {
        *error = QStringLiteral("No pipeline model is available.");
        return QJsonObject();
    }
    return portNamesAnswer(*document, m_window->hubMirror(), *m_window);
}

QJsonObject WindowApiHandlers::apiSetPortNames(const QJsonObject &body, int *status)
{
    *status = 200;
    PipelineModel *document = m_window->document();
    if (!document) {
        *status = 503;
        return apiErrorObject(QStringLiteral("No pipeline model is available."));
    }
    // Checked after the document, so a missing model answers 503 first. A busy reason refuses the
    // write before the request body is read.
    const QString busy = editsBusyReason();
    if (!busy.isEmpty())
        return busyAnswer(status, busy);
    QJsonObject answer = setPortNamesFromRequest(*document, m_window->hubMirror(), *m_window, body, status);
    // A refused or failed request goes back as it is, with no snapshot added and no resource
    // notice.
    if (*status != 200 || !answer.value(QLatin1String("ok")).toBool())
        return answer;
    addSnapshotOrWarning(*m_window, &answer);
    // Also when no name changed: a default name changes no document version, so nothing else
    // announces it.
    m_window->notifyResourcesChanged(ResourceChangeLog::documentResourceUris());
    return answer;
}
