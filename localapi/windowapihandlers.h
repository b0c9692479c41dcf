#pragma once

// The main window's side of the loopback interface: ILocalApiHandlers over zentrel_editor's
// public members, and the factory that gives the window its loopback server.
//
// The window answers the change feed (its ResourceChangeLog), the document's routes
// (windowapidocument.cpp), the port names (windowapiports.cpp), the hub routes
// (windowapidevices.cpp), the probe slots (windowapiprobes.cpp) and the pipe routes
// (windowapipipes.cpp). GUI thread only.

#include "localapi/localapihandlers.h"

class LocalApiServer;
class ResourceChangeLog;
class zentrel_editor;

// {"changedResources": the URIs logged after sinceSeq, each once at its first entry, in log
// order, "latestSeq": the log's last number, "ok": true, "sinceSeq"}; both numbers as decimal
// strings. A sinceSeq at or above the last number lists nothing.
QJsonObject resourceChangesJson(const ResourceChangeLog &log, quint64 sinceSeq);

// The answer of a writing route while the window cannot take an edit (its wait serves other
// hops): 409 {"error": `message`, "errorCode": "busy", "ok": false}.
QJsonObject busyAnswer(int *status, const QString &message);
// Adds "documentSnapshot" (without port options) to a writing route's success; when the snapshot
// fails, its text joins "warnings" instead, since the change has been made.
void addSnapshotOrWarning(zentrel_editor &window, QJsonObject *answer);

class WindowApiHandlers final : public ILocalApiHandlers
{
public:
    // The window outlives the handlers (its server owns them).
    explicit WindowApiHandlers(zentrel_editor *window);

    QObject *hopTarget() const override;
    QJsonObject apiEditorStatus() override;

    QJsonObject apiListProbeSlots(QString *error) override;
    QJsonObject apiSetProbeSlot(const QJsonObject &body, int *status) override;
    QJsonObject apiProbeEvents(int slot, quint64 sinceSeq, int maxGroups, QString *error) override;
    QJsonObject apiCurrentPreset(QString *error) override;
    QJsonObject apiResourceChanges(quint64 sinceSeq) override;
    QJsonObject apiPortNames(QString *error) override;
    QJsonObject apiAvailableDevices() override;
    QJsonObject apiApplyPresetPatch(const QJsonObject &body, int *status) override;
    QJsonObject apiConnectAssessment(const QJsonObject &body, int *status) override;
    QJsonObject apiConnect(const QJsonObject &body, int *status) override;
    QJsonObject apiSetPortNames(const QJsonObject &body, int *status) override;
    QJsonObject apiDocumentSnapshot(QString *error, bool withPortOptions) override;
    QJsonObject apiPipePortOptions(int row, int column, QString *error) override;
    QJsonObject apiPipeMappings(int row, int column, QString *error) override;

    // A connect runs: the window's own (the hub link's connect) or this interface's, from the link's
    // connect to the answer (the read-back and the document's replacement included).
    bool connectInProgress() const;
    // Why the editing routes (the patch, the port names, the connect) must not change the document
    // now: "A connect operation is already in progress." while a connect runs, "The editor is
    // asking the user about unsaved changes." while the window asks (isAskingAboutUnsavedChanges);
    // empty when they may.
    QString editsBusyReason() const;

private:
    zentrel_editor *m_window;
    bool m_connectRunning = false;
};

// EditorSeams::makeApiServer of the editor: a ZentrelLocalApiServer over the window's handlers,
// parented to the window, with the account (EditorApiAccount) behind its account routes.
LocalApiServer *makeEditorApiServer(zentrel_editor *window);
