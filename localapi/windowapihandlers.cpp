/*
 * Implements the window-wide parts of WindowApiHandlers: the change feed, the busy checks that
 * guard the editing routes, and the factory for the editor's loopback server. hopTarget returns
 * the window, and each handler here reads the window's state directly through its public members.
 */
#include "localapi/windowapihandlers.h"

#include "localapi/apimessage.h"
#include "localapi/editorapiaccount.h"
#include "localapi/zentrellocalapiserver.h"

#include "app/resourcechangelog.h"
#include "app/zentrel_editor.h"

#include <QJsonArray>

QJsonObject resourceChangesJson(const ResourceChangeLog &log, quint64 sinceSeq)
{
    const quint64 latest = quint64(log.latestSequence());
    QJsonArray changed;
    // The window's numbers are below 2^63; a larger sinceSeq is simply later than all of them.
    if (sinceSeq < latest) {
        for (const QString &uri : log.changedSince(qint64(sinceSeq)))
            changed.append(uri);
    }
    // The sequence numbers travel as decimal strings, so 64-bit values stay whole for JSON clients
    // whose numbers are doubles.
    return QJsonObject{{QStringLiteral("ok"), true},
                       {QStringLiteral("sinceSeq"), QString::number(sinceSeq)},
                       {QStringLiteral("latestSeq"), QString::number(latest)},
                       {QStringLiteral("changedResources"), changed}};
}

WindowApiHandlers::WindowApiHandlers(zentrel_editor *window) : m_window(window) {}

QObject *WindowApiHandlers::hopTarget() const
{
    return m_window;
}

bool WindowApiHandlers::connectInProgress() const
{
    return m_connectRunning || m_window->isConnecting();
}

QString WindowApiHandlers::editsBusyReason() const
{
    // A running connect is reported ahead of the unsaved-changes question when both hold.
    if (connectInProgress())
        return QStringLiteral("A connect operation is already in progress.");
    if (m_window->isAskingAboutUnsavedChanges())
        return QStringLiteral("The editor is asking the user about unsaved changes.");
    return QString();
}

QJsonObject WindowApiHandlers::apiResourceChanges(quint64 sinceSeq)
{
    return resourceChangesJson(m_window->resourceChanges(), sinceSeq);
}

LocalApiServer *makeEditorApiServer(zentrel_editor *window)
{
    return new ZentrelLocalApiServer(std::make_unique<WindowApiHandlers>(window), std::make_unique<EditorApiAccount>(),
                                     ZentrelLocalApiServer::Options(), window);
}
