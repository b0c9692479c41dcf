/*
 * Carries one browser launch from a zero-delay start to a single Result. LaunchRequest either
 * opens the address directly or, when a non-default platform gave state for a web address, asks
 * for a launch token, launches with it, and falls back to the direct open on a failure or a
 * timeout. DialogLaunchWaiter watches a dialog's paint and activation events and its exposure on a
 * repeating tick, then hands over to openUrl. Each object finishes at most once, through finish,
 * which schedules its deletion before calling the callback, so later timers and callbacks find it
 * finished or deleted.
 */
#include "account/ui/launchrequest.h"

#include "account/accountclock.h"
#include "account/accountlog.h"
#include "account/accounttimings.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace ztbrowser {

using ztaccount::LogArea;
using ztaccount::LogPhase;
using ztaccount::LogReason;

namespace {

bool isWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

LogReason launchReason(int platformKind)
{
    switch (platformKind) {
    case 1:
        return LogReason::WaylandLaunch;
    case 2:
        return LogReason::X11Launch;
    default:
        return LogReason::DefaultLaunch;
    }
}

} // namespace

LaunchRequest::LaunchRequest(const QUrl &url, const Context &context, ResultCallback callback, Platform *platform)
    : QObject(QCoreApplication::instance()), m_url(url), m_context(context), m_callback(std::move(callback)),
      m_platform(platform)
{
    // On quit the request is cancelled and deleted at once, so the callback still gets Cancelled
    // even though the queued start will never run.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &LaunchRequest::onQuit);
    QTimer::singleShot(0, this, &LaunchRequest::start);
}

void LaunchRequest::start()
{
    if (!m_context.isValid()) {
        finish(Result::Cancelled);
        return;
    }
    const Context::Data &data = *m_context.data();
    // Example: platform kind 1 with backend state and an "https" address takes the token path; a
    // "file" address or kind 0 opens directly.
    if (data.platformKind == 0 || !data.platformState || !isWebScheme(m_url)) {
        launchDirectly();
        return;
    }
    // A token that does not come in time is given up, and the browser opened without one.
    QTimer::singleShot(ztaccount::accountTimings().launchTokenWaitMs, this, [this] {
        // m_launchAttempted is set as soon as a token arrives or a direct launch starts, so this
        // fallback runs only while the request is still waiting for the token.
        if (!m_launchAttempted)
            launchDirectly();
    });
    const QPointer<LaunchRequest> self(this);
    // The backend may answer later or never, so the callback holds a QPointer and does nothing
    // once the request is deleted.
    m_platform->requestLaunchToken(this, data.platformState, [self](bool ok, const QString &token) {
        if (self)
            self->onLaunchToken(ok, token);
    });
}

void LaunchRequest::onLaunchToken(bool ok, const QString &token)
{
    // A token arriving after the wait gave up, or after the request finished, is ignored.
    if (m_finished || m_launchAttempted)
        return;
    if (!m_context.isValid()) {
        finish(Result::Cancelled);
        return;
    }
    if (!ok) {
        launchDirectly();
        return;
    }
    m_launchAttempted = true;
    // The platform reports only failures; one that has not come by then counts as handed over.
    QTimer::singleShot(ztaccount::accountTimings().launchHandOverMs, this, [this] {
        finish(m_context.isValid() ? Result::HandedOver : Result::Cancelled);
    });
    const QPointer<LaunchRequest> self(this);
    m_platform->launchWithToken(this, m_url, m_context.data()->platformState, token, [self](Result result) {
        if (self)
            self->onLaunchedWithToken(result);
    });
}

void LaunchRequest::onLaunchedWithToken(Result result)
{
    if (m_finished)
        return;
    if (!m_context.isValid())
        finish(Result::Cancelled);
    else if (result == Result::Failed)
        launchDirectly();
    else
        finish(result);
}

void LaunchRequest::launchDirectly()
{
    if (m_finished)
        return;
    if (!m_context.isValid()) {
        finish(Result::Cancelled);
        return;
    }
    m_launchAttempted = true;
    m_direct = true;
    const QPointer<LaunchRequest> self(this);
    // The request may be deleted during the backend's call (onQuit deletes it), so it reports only
    // if it still exists.
    const bool opened = m_platform->openUrl(m_url);
    if (self)
        finish(opened ? Result::Opened : Result::Failed);
}

void LaunchRequest::onQuit()
{
    m_context.cancel();
    finish(Result::Cancelled);
    // finish has already scheduled a deleteLater; this deletes at once, because the event loop is
    // ending.
    delete this;
}

void LaunchRequest::finish(Result result)
{
    if (m_finished)
        return;
    // Set before the callback runs, so a second finish from a late timer, backend callback or
    // re-entrant call does nothing.
    m_finished = true;
    LogPhase phase = LogPhase::Accepted;
    // A direct open always logs the default reason, even after a token attempt; otherwise the
    // reason follows the context's platform kind.
    LogReason reason = m_direct ? LogReason::DefaultLaunch : launchReason(m_context.data()->platformKind);
    switch (result) {
    case Result::Opened:
        break;
    case Result::Failed:
        phase = LogPhase::Failed;
        reason = LogReason::BrowserUnavailable;
        break;
    case Result::HandedOver:
        phase = LogPhase::Deferred;
        break;
    case Result::Cancelled:
        phase = LogPhase::Skipped;
        reason = LogReason::Cancelled;
        break;
    }
    ztaccount::logEvent(LogArea::Browser, phase, reason);
    // Scheduled before the callback, which therefore still runs on a live object; the callback is
    // moved out so it runs once at most.
    deleteLater();
    if (ResultCallback callback = std::move(m_callback))
        callback(result);
}

DialogLaunchWaiter::DialogLaunchWaiter(const QUrl &url, QWidget *dialog, const Context &context,
    ResultCallback callback)
    : QObject(QCoreApplication::instance()), m_url(url), m_dialog(dialog), m_context(context),
      m_callback(std::move(callback)), m_startMs(ztaccount::steadyClockMs())
{
    if (dialog) {
        // A dialog that is already active gets no WindowActivate event later, so its current state
        // counts.
        m_activated = dialog->isActiveWindow();
        dialog->installEventFilter(this);
        // A dialog destroyed before the address is opened cancels the launch.
        connect(dialog, &QObject::destroyed, this, [this] { finish(Result::Cancelled); });
        // Requests a repaint so that a Paint event reaches the filter even if the dialog was
        // painted before the waiter existed.
        dialog->update();
    }
    connect(&m_ticks, &QTimer::timeout, this, &DialogLaunchWaiter::check);
    m_ticks.start(int(ztaccount::accountTimings().launchDialogTickMs));
    // The first check runs on the next turn rather than after a full tick.
    QTimer::singleShot(0, this, &DialogLaunchWaiter::check);
}

bool DialogLaunchWaiter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_dialog) {
        if (event->type() == QEvent::Paint)
            m_painted = true;
        else if (event->type() == QEvent::WindowActivate)
            m_activated = true;
    }
    // Events are only observed, never consumed.
    return QObject::eventFilter(watched, event);
}

void DialogLaunchWaiter::check()
{
    if (m_finished)
        return;
    if (m_context.isCancelled()) {
        finish(Result::Cancelled);
        return;
    }
    // A hidden or deleted dialog cancels the launch instead of waiting out the dialog wait.
    if (!m_dialog || !m_dialog->isVisible()) {
        finish(Result::Cancelled);
        return;
    }
    const QWindow *window = m_dialog->window()->windowHandle();
    // All three are needed: painted and activated come from the events, and exposure is read from
    // the top-level window's handle on each tick.
    if (m_painted && m_activated && window && window->isExposed()) {
        m_finished = true;
        detach();
        deleteLater();
        // The waiter is finished and detached by hand rather than through finish, because the
        // callback is passed to the new LaunchRequest and must be called only with its result.
        openUrl(m_url, m_context, std::move(m_callback));
        return;
    }
    const qint64 elapsedMs = ztaccount::steadyClockMs() - m_startMs;
    // Until the dialog wait has passed, the waiter keeps checking on each tick; after it, the
    // launch fails with the elapsed time logged.
    if (elapsedMs < ztaccount::accountTimings().launchDialogWaitMs)
        return;
    ztaccount::LogFields fields;
    fields.durationMs = elapsedMs;
    ztaccount::logEvent(LogArea::Browser, LogPhase::Failed, LogReason::BrowserUnavailable, fields);
    finish(Result::Failed);
}

void DialogLaunchWaiter::detach()
{
    m_ticks.stop();
    if (m_dialog) {
        m_dialog->removeEventFilter(this);
        disconnect(m_dialog, nullptr, this, nullptr);
    }
}

void DialogLaunchWaiter::finish(Result result)
{
    if (m_finished)
        return;
    m_finished = true;
    detach();
    deleteLater();
    if (ResultCallback callback = std::move(m_callback))
        callback(result);
}

} // namespace ztbrowser
