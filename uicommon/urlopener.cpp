#include "uicommon/urlopener.h"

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
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool openWebUrl(const QUrl &url)
{
    return isWebUrl(url) && urlOpener().openUrl(url);
}
