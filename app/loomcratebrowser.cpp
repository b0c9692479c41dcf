/*
 * Base patch browser that is an empty widget with no-op settings and requests;
 * createLoomcrateBrowser prefers the installed factory's browser.
 */
#include "app/loomcratebrowser.h"

#include "app/editorseams.h"

LoomcrateBrowser::LoomcrateBrowser(QWidget *parent) : QWidget(parent) {}

LoomcrateBrowser::~LoomcrateBrowser() = default;

void LoomcrateBrowser::setCaBundlePath(const QByteArray &) {}

void LoomcrateBrowser::restoreSettings(QSettings &) {}

void LoomcrateBrowser::saveSettings(QSettings &) {}

QString LoomcrateBrowser::lastDownloadFailure() const
{
    return QString();
}

void LoomcrateBrowser::onDpiChanged(qreal) {}

LoomcrateBrowser *createLoomcrateBrowser(QWidget *parent)
{
    // An empty factory, or one that answers null, falls through to the base widget, so the caller
    // always receives a browser.
    if (const auto &make = editorSeams().makePatchBrowser) {
        if (LoomcrateBrowser *browser = make(parent))
            return browser;
    }
    return new LoomcrateBrowser(parent);
}
