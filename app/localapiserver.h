#pragma once

// The loopback API server as the main window drives it: created once with the window, started or
// stopped with the AI-tools setting, told of every resource change, and asked to keep request
// statistics while telemetry may send. The loopback library derives its server from this class
// and installs a factory for it (editorseams.h); this base is the window's default and never
// listens: start fails, stop succeeds, changes are dropped.
//
// The two signals may be emitted from the server's own threads; the window connects them
// automatically, so its handlers run queued on the GUI thread. Every other call is made on the
// GUI thread.

#include <QObject>
#include <QString>
#include <QVariantList>

class LocalApiServer : public QObject
{
    Q_OBJECT

public:
    explicit LocalApiServer(QObject *parent = nullptr);
    // Stops the listener and removes the discovery record.
    ~LocalApiServer() override;

    virtual bool isListening() const;
    // Binds a free port of 127.0.0.1, writes the discovery record and starts listening; whether
    // the server listens afterwards.
    virtual bool start();
    // Removes the discovery record (when it is still this server's), stops and joins the listener.
    virtual bool stop();
    // Request statistics on or off.
    virtual void setEnabled(bool enabled);
    // Records a change of a resource and wakes the requests waiting for one.
    virtual void notifyResourceChanged(qint64 sequence, const QString &uri);

signals:
    void requestHandled(const QString &method, const QString &requestPath, int status);
    void requestSummary(qint64 elapsedMs, const QVariantList &rows);
};
