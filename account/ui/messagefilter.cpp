// The launcher's Qt message filter: what the platform prints on a thread while it is inside a
// backend's openUrl (handing an address to the desktop) is the platform's diagnostics of the
// address being opened, not the editor's; its text is replaced. Every message is then passed on to
// the handler that was installed before.

#include "account/ui/browserlauncher.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cstdio>

namespace ztbrowser {

namespace {

std::atomic<bool> g_filterInstalled{false};
std::atomic<QtMessageHandler> g_replacedHandler{nullptr};

void filterMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString text = inDispatch() ? QString::fromLatin1(kOmittedDiagnostic) : message;
    if (const QtMessageHandler replaced = g_replacedHandler.load()) {
        replaced(type, context, text);
        return;
    }
    const QString formatted = qFormatLogMessage(type, context, text);
    std::fprintf(stderr, "%s\n", formatted.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

void installMessageFilter()
{
    if (g_filterInstalled.exchange(true))
        return;
    // The replaced handler is stored before the filter can run, so no message finds it missing.
    g_replacedHandler.store(qInstallMessageHandler(nullptr));
    qInstallMessageHandler(filterMessage);
}

} // namespace ztbrowser
