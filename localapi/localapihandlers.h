#pragma once

// The main window as the loopback interface reaches it: the object on the GUI thread to which the
// server hands its work, and one handler per route that reads or changes the document, the hub
// link or the window's state. The server calls every handler on the hop target's thread (the GUI
// thread) through a queued call, never on its own threads; the window's implementation is
// WindowApiHandlers.
//
// Two kinds of handlers. Reading handlers report failure through `error` (empty when called): the
// route answers 200 with the returned object when it stays empty, else {"error": text, "ok":
// false} with 503 (some routes answer 400 for particular texts). Writing handlers get the request
// body and a status that starts at 200; the route answers the returned object with the status the
// handler left. The server adds nothing to the objects and removes nothing.

#include <QJsonObject>
#include <QString>
#include <QtGlobal>

class QObject;

class ILocalApiHandlers
{
public:
    virtual ~ILocalApiHandlers() = default;

    // The object whose thread runs the handlers; it outlives the server.
    virtual QObject *hopTarget() const = 0;

    // GET "/api/v1/probe-slots".
    virtual QJsonObject apiListProbeSlots(QString *error) = 0;
    // POST "/api/v1/probe-slots".
    virtual QJsonObject apiSetProbeSlot(const QJsonObject &body, int *status) = 0;
    // GET "/api/v1/probe-events"; "Probe slot is out of range." answers 400.
    virtual QJsonObject apiProbeEvents(int slot, quint64 sinceSeq, int maxGroups, QString *error) = 0;
    // GET "/api/v1/current-preset".
    virtual QJsonObject apiCurrentPreset(QString *error) = 0;
    // GET "/api/v1/mcp-resource-changes" and the snapshot of a new MCP session: the window's own
    // log of change notices after sinceSeq. Never fails.
    virtual QJsonObject apiResourceChanges(quint64 sinceSeq) = 0;
    // GET "/api/v1/port-names".
    virtual QJsonObject apiPortNames(QString *error) = 0;
    // GET "/api/v1/available-devices"; never fails.
    virtual QJsonObject apiAvailableDevices() = 0;
    // POST "/api/v1/apply-preset-patch".
    virtual QJsonObject apiApplyPresetPatch(const QJsonObject &body, int *status) = 0;
    // POST "/api/v1/connect-assessment".
    virtual QJsonObject apiConnectAssessment(const QJsonObject &body, int *status) = 0;
    // POST "/api/v1/connect".
    virtual QJsonObject apiConnect(const QJsonObject &body, int *status) = 0;
    // POST "/api/v1/set-port-names".
    virtual QJsonObject apiSetPortNames(const QJsonObject &body, int *status) = 0;
    // GET "/api/v1/document-snapshot" and, withPortOptions, "/api/v1/document-snapshot-with-port-options".
    virtual QJsonObject apiDocumentSnapshot(QString *error, bool withPortOptions) = 0;
    // GET "/api/v1/pipe-port-options" and "/api/v1/pipe-mappings" for the pipe at (row, column);
    // "No pipeline model is available." answers 503, any other text 400.
    virtual QJsonObject apiPipePortOptions(int row, int column, QString *error) = 0;
    virtual QJsonObject apiPipeMappings(int row, int column, QString *error) = 0;
};
