#pragma once

// The launcher's two moving parts (browserlauncher.h is their front door): a LaunchRequest carries
// one address from the next turn of the event loop to its Result, and a DialogLaunchWaiter holds an
// address back until a dialog is on screen. Both are children of the application object, live on
// the GUI thread, are driven by its timers and delete themselves when they are done.

#include "account/ui/browserlauncher.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace ztbrowser {

class LaunchRequest final : public QObject
{
    Q_OBJECT

public:
    // Starts from a zero-delay timer; `platform` must outlive the request.
    LaunchRequest(const QUrl &url, const Context &context, ResultCallback callback, Platform *platform);

private:
    void start();
    void launchDirectly();
    void onLaunchToken(bool ok, const QString &token);
    void onLaunchedWithToken(Result result);
    void onQuit();
    // Reports `result` once: the diagnostics event, the deletion scheduled, then the callback.
    void finish(Result result);

    QUrl m_url;
    Context m_context;
    ResultCallback m_callback;
    Platform *m_platform;
    bool m_finished = false;
    bool m_launchAttempted = false;
    bool m_direct = false;
};

class DialogLaunchWaiter final : public QObject
{
    Q_OBJECT

public:
    // `dialog` may be null (the launch is then cancelled on the first check).
    DialogLaunchWaiter(const QUrl &url, QWidget *dialog, const Context &context, ResultCallback callback);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void check();
    void detach();
    void finish(Result result);

    QUrl m_url;
    QPointer<QWidget> m_dialog;
    Context m_context;
    ResultCallback m_callback;
    qint64 m_startMs;
    bool m_painted = false;
    bool m_activated = false;
    bool m_finished = false;
    QTimer m_ticks;
};

} // namespace ztbrowser
