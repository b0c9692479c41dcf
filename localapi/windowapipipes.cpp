// The window's pipe routes (part of WindowApiHandlers): one pipe of the document, by its cell, with
// its mappings or with the ports it may select. Neither changes the document, the hub or the window.

#include "localapi/windowapihandlers.h"

#include "app/zentrel_editor.h"
#include "document/pipelinemodel.h"

#include <QJsonArray>

QJsonObject WindowApiHandlers::apiPipeMappings(int row, int column, QString *error)
{
    error->clear();
    QJsonObject pipe;
    if (!m_window->pipeJsonAt(row, column, &pipe, error, false))
        return QJsonObject();
    const QJsonValue mappings = pipe.value(QLatin1String("mappings"));
    return QJsonObject{{QStringLiteral("ok"), true},
                       {QStringLiteral("revision"), qint64(m_window->document()->revision())},
                       {QStringLiteral("pipe"), pipe},
                       {QStringLiteral("mappings"), mappings.isArray() ? mappings.toArray() : QJsonArray()}};
}

QJsonObject WindowApiHandlers::apiPipePortOptions(int row, int column, QString *error)
{
    error->clear();
    QJsonObject pipe;
    if (!m_window->pipeJsonAt(row, column, &pipe, error, true))
        return QJsonObject();
    if (!pipe.contains(QLatin1String("portOptions"))) {
        *error = QStringLiteral("Pipe does not expose selectable input/output ports.");
        return QJsonObject();
    }
    return QJsonObject{{QStringLiteral("ok"), true},
                       {QStringLiteral("revision"), qint64(m_window->document()->revision())},
                       {QStringLiteral("pipe"), pipe}};
}
