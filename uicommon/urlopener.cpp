/*
 * Holds the process's current URL opener and passes web addresses to it. urlOpener answers the
 * installed opener or the built-in desktop one; openWebUrl filters by scheme first, and
 * openWebUrlOrReport adds a warning box when a web address is refused.
 */
#include "uicommon/urlopener.h"

#include "uicommon/dialogs.h"

#include <QDesktopServices>

namespace {

class DesktopUrlOpener final : public IUrlOpener
{
public:
    bool openUrl(const QUrl &url) override { return QDesktopServices::openUrl(url); }
};

DesktopUrlOpener g_desktopOpener;
IUrlOpener *g_installed = nullptr;

} // namespace

IUrlOpener &urlOpener()
{
    // The cast gives both branches the same reference type.
    return g_installed ? *g_installed : static_cast<IUrlOpener &>(g_desktopOpener);
}

IUrlOpener *setUrlOpener(IUrlOpener *opener)
{
    IUrlOpener *previous = g_installed;
    g_installed = opener;
    return previous;
}

bool isWebUrl(const QUrl &url)
{
    // A valid URL without a host, such as "http:page", is refused as well.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool openWebUrl(const QUrl &url)
{
    return isWebUrl(url) && urlOpener().openUrl(url);
}

void reportUnopenedUrl(QWidget *parent, const QUrl &url)
{
    MessageBoxRequest box;
    box.icon = QMessageBox::Warning;
    box.parent = parent;
    box.title = QStringLiteral("Web Browser");
    box.text = QStringLiteral("No web browser could be started. Please open this address by hand:");
    box.informativeText = url.toString();
    box.textFormat = Qt::PlainText;
    box.selectableText = true;
    box.buttons = QMessageBox::Ok;
    dialogs().messageBox(box);
}

bool openWebUrlOrReport(QWidget *parent, const QUrl &url)
{
    if (openWebUrl(url))
        return true;
    // Only a refused web address is reported; any other scheme fails silently.
    if (isWebUrl(url))
        reportUnopenedUrl(parent, url);
    return false;
}
