#pragma once

// The editor's browser launcher: every page the account opens in the system's browser (the sign-in
// page, the account page) goes through it. A launch is asynchronous: it starts on the next turn of
// the event loop and reports one Result to an optional callback. It can wait until a dialog (the
// sign-in progress) is on screen before the browser takes the focus, and it has a path for
// windowing systems that hand the browser a launch token. The browser itself is reached through the
// URL-opener seam (uicommon/urlopener.h), so tests record the addresses instead of starting one;
// the rest of the editor hands its links to that seam directly (openWebUrl).
//
// Messages the platform prints while the browser is being opened are masked by a Qt message filter
// (installMessageFilter). GUI thread only, except that the filter runs on every thread that logs.

#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QObject;
class QWidget;
class QWindow;

namespace ztbrowser {

enum class Result : int {
    Opened = 0,     // the browser was asked to open the address and accepted
    Failed = 1,     // the browser could not be opened, or the dialog did not show in time
    HandedOver = 2, // given to the platform with a launch token, and no failure came back in time
    Cancelled = 3,  // the context was cancelled, its window or the dialog went away, or the program quit
};

using ResultCallback = std::function<void(Result result)>;

// What a launch belongs to: a value sharing one record, so that the caller can cancel a launch that
// is waiting (Context::cancel) and every copy sees it.
class Context
{
public:
    struct Data
    {
        QPointer<QObject> window;            // the window the launch belongs to
        bool hasWindow = false;              // a window was known when the context was made
        bool cancelled = false;
        int platformKind = 0;                // 0 default, 1 Wayland, 2 X11
        std::shared_ptr<void> platformState; // the platform backend's own; empty for the desktop's
    };

    Context() = default;
    explicit Context(std::shared_ptr<Data> data) : m_data(std::move(data)) {}

    bool hasData() const { return m_data != nullptr; }
    // Not cancelled and, when it had a window, that window still exists.
    bool isValid() const;
    // No data, cancelled, or its window went away.
    bool isCancelled() const;
    // Cancels every copy; nothing without data.
    void cancel();

    const std::shared_ptr<Data> &data() const { return m_data; }

private:
    std::shared_ptr<Data> m_data;
};

// The windowing system's side of a launch. The launch token path (requestLaunchToken and
// launchWithToken) is used only when prepare gave a state and the platform kind is not 0.
class Platform
{
public:
    using TokenCallback = std::function<void(bool ok, const QString &token)>;

    virtual ~Platform() = default;

    // The backend's state for a launch from `window` (may be null); empty when it has none.
    virtual std::shared_ptr<void> prepare(QWindow *window, int platformKind) = 0;
    // Asks for a launch token for `requester`; the callback may come at once, later or never.
    virtual void requestLaunchToken(QObject *requester, const std::shared_ptr<void> &platformState,
        TokenCallback callback) = 0;
    // Starts the browser with the token; the callback may come at once, later or never.
    virtual void launchWithToken(QObject *requester, const QUrl &url, const std::shared_ptr<void> &platformState,
        const QString &token, ResultCallback callback) = 0;
    // Opens the address at once; whether the system took it.
    virtual bool openUrl(const QUrl &url) = 0;
};

// The desktop's backend, the only one: no state, no launch tokens, and the address handed to the
// URL-opener seam with the calling thread's in-dispatch flag set for the time of the call.
class DesktopPlatform final : public Platform
{
public:
    std::shared_ptr<void> prepare(QWindow *window, int platformKind) override;
    void requestLaunchToken(QObject *requester, const std::shared_ptr<void> &platformState,
        TokenCallback callback) override;
    void launchWithToken(QObject *requester, const QUrl &url, const std::shared_ptr<void> &platformState,
        const QString &token, ResultCallback callback) override;
    bool openUrl(const QUrl &url) override;
};

// The process's backend: the one DesktopPlatform unless another is installed. setPlatform makes
// `platform` (not owned; it must outlive its installation) current, or the desktop's again for
// null, and answers the one it replaced (null for the desktop's).
Platform &currentPlatform();
Platform *setPlatform(Platform *platform);

// The windowing system's name as a launch-token backend reports it; empty (platform kind 0) unless
// one was set.
QString platformName();
void setPlatformName(const QString &name);
// 1 for a name starting with "wayland" (case-sensitive), 2 for "xcb", else 0.
int classifyPlatformName(const QString &name);

// Whether the calling thread is inside a backend's openUrl; its messages are masked meanwhile.
bool inDispatch();

// A context for a launch from `window` (the application's focus window when null).
Context makeContext(QWindow *window = nullptr);

// Opens `url` on the next turn with a context of the focus window and no callback.
void openUrl(const QUrl &url);
// Opens `url` on the next turn (a context without data is replaced by makeContext()), then calls
// `callback` (may be empty) once with the result. Returns at once.
void openUrl(const QUrl &url, const Context &context, ResultCallback callback);
// Opens `url` as above once `dialog` is painted, activated and exposed; Failed when it is not within
// the dialog wait, Cancelled when the context is cancelled or the dialog is hidden or goes away.
void openUrlWhenShown(const QUrl &url, QWidget *dialog, const Context &context, ResultCallback callback);

// Installs the message filter once (later calls do nothing). It forwards every message to the
// handler it replaced, or to standard error without one; a message logged on a thread inside a
// backend's openUrl reads "Browser dispatch: platform diagnostic omitted." instead. The editor's main
// calls it after installing its own handler.
void installMessageFilter();

// The text that replaces a masked message.
inline constexpr char kOmittedDiagnostic[] = "Browser dispatch: platform diagnostic omitted.";

} // namespace ztbrowser
