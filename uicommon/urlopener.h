#pragma once

// The one door through which the editor hands an address to the system's browser. The process has
// one current opener: by default the desktop's (QDesktopServices); tests install a recording one
// (tests/support/recordingurlopener.h), so that no test starts a browser. GUI thread only.

#include <QUrl>

class QWidget;

class IUrlOpener
{
public:
    virtual ~IUrlOpener() = default;

    // Hands the address to the system; whether it was taken.
    virtual bool openUrl(const QUrl &url) = 0;
};

// The current opener; the desktop's unless another is installed.
IUrlOpener &urlOpener();
// Makes `opener` (not owned; it must outlive its installation) current, or the desktop's again for
// null. Answers the one installed before (null when that was the desktop's), for restoring it.
IUrlOpener *setUrlOpener(IUrlOpener *opener);

// Whether the address is a web address (http or https, any case) that may leave the editor for the
// system's browser. Pages built from outside text (preset descriptions, downloaded patch pages,
// news) may name any scheme; only web addresses are handed on.
bool isWebUrl(const QUrl &url);
// Hands a web address to the current opener; anything else is dropped. Whether it was opened.
bool openWebUrl(const QUrl &url);
// Tells the user that no browser could be started for `url`: a warning box (through the dialog
// seam, parent `parent`) with the address as plain text that can be selected, to open by hand.
void reportUnopenedUrl(QWidget *parent, const QUrl &url);
// openWebUrl for a page the user asked for (a menu command, a link): a web address that no
// browser takes is reported (reportUnopenedUrl). Whether it was opened.
bool openWebUrlOrReport(QWidget *parent, const QUrl &url);
