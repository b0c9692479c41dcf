/*
 * Holds the launcher's process-wide state and its front-door functions. currentPlatform gives the
 * installed backend or the built-in desktop one, platformName and classifyPlatformName turn the
 * windowing system's name into a platform kind, and a per-thread flag records when a backend is
 * handing an address to the desktop. makeContext records the window, platform kind and backend
 * state once, when the context is made. openUrl and openUrlWhenShown only create a LaunchRequest
 * or DialogLaunchWaiter, which run on later turns of the event loop.
 */
#include "account/ui/browserlauncher.h"

#include "account/ui/launchrequest.h"
#include "uicommon/urlopener.h"

#include <QGuiApplication>
#include <QWindow>

namespace ztbrowser {

namespace {

// Per thread, so a message logged on another thread while one thread dispatches keeps its text.
thread_local bool t_inDispatch = false;

DesktopPlatform g_desktopPlatform;
Platform *g_installedPlatform = nullptr;
QString g_platformName;

// Sets the thread's in-dispatch flag for its lifetime and puts the previous value back.
class DispatchScope
{
public:
    // Restoring the previous value rather than clearing it keeps an outer dispatch flagged when
    // calls nest.
    DispatchScope() : m_previous(t_inDispatch) { t_inDispatch = true; }
    ~DispatchScope() { t_inDispatch = m_previous; }
    DispatchScope(const DispatchScope &) = delete;
    DispatchScope &operator=(const DispatchScope &) = delete;

private:
    bool m_previous;
};

} // namespace

bool Context::isValid() const
{
    // A context made without a window stays valid without one; one made with a window turns
    // invalid once its QPointer clears.
    return m_data && !m_data->cancelled && (!m_data->hasWindow || m_data->window);
}

bool Context::isCancelled() const
{
    return !isValid();
}

void Context::cancel()
{
    if (m_data)
        m_data->cancelled = true;
}

std::shared_ptr<void> DesktopPlatform::prepare(QWindow *, int)
{
    return {};
}

// The desktop backend's prepare gives no state, so LaunchRequest never takes the token path with
// it; answering failure at once would still send a request to the direct path.
void DesktopPlatform::requestLaunchToken(QObject *, const std::shared_ptr<void> &, TokenCallback callback)
{
    if (callback)
        callback(false, QString());
}

void DesktopPlatform::launchWithToken(QObject *, const QUrl &, const std::shared_ptr<void> &, const QString &,
    ResultCallback callback)
{
    if (callback)
        callback(Result::Failed);
}

bool DesktopPlatform::openUrl(const QUrl &url)
{
    const DispatchScope dispatching;
    return urlOpener().openUrl(url);
}

Platform &currentPlatform()
{
    return g_installedPlatform ? *g_installedPlatform : static_cast<Platform &>(g_desktopPlatform);
}

Platform *setPlatform(Platform *platform)
{
    Platform *previous = g_installedPlatform;
    g_installedPlatform = platform;
    return previous;
}

QString platformName()
{
    return g_platformName;
}

void setPlatformName(const QString &name)
{
    g_platformName = name;
}

int classifyPlatformName(const QString &name)
{
    if (name.startsWith(QLatin1String("wayland")))
        return 1;
    if (name == QLatin1String("xcb"))
        return 2;
    return 0;
}

bool inDispatch()
{
    return t_inDispatch;
}

Context makeContext(QWindow *window)
{
    auto data = std::make_shared<Context::Data>();
    QWindow *launchWindow = window ? window : QGuiApplication::focusWindow();
    data->window = launchWindow;
    data->hasWindow = launchWindow != nullptr;
    const QString name = platformName();
    data->platformKind = name.isEmpty() ? 0 : classifyPlatformName(name);
    data->platformState = currentPlatform().prepare(launchWindow, data->platformKind);
    return Context(std::move(data));
}

void openUrl(const QUrl &url)
{
    openUrl(url, makeContext(nullptr), ResultCallback());
}

void openUrl(const QUrl &url, const Context &context, ResultCallback callback)
{
    // The result is not kept: the request is a child of the application object and deletes itself
    // once it has reported.
    new LaunchRequest(url, context.hasData() ? context : makeContext(nullptr), std::move(callback),
        &currentPlatform());
}

void openUrlWhenShown(const QUrl &url, QWidget *dialog, const Context &context, ResultCallback callback)
{
    new DialogLaunchWaiter(url, dialog, context, std::move(callback));
}

} // namespace ztbrowser
