#pragma once

// The context-help view: a read-only QTextBrowser over the editor's own help pages (files in the
// documentation directory) that follows the application's palette. Pictures of the pages are not
// shown (their places stay empty), and the palette's colours win over a page's own style sheet.
// Owned by its Qt parent; GUI thread only.

#include <QPalette>
#include <QString>
#include <QTextBrowser>

// The palette's style sheet for help and generated pages: body, headings and links in the palette's
// text colour on its base colour, ".patch-meta span" in a colour three quarters of the way from
// base to text. Colours of the palette's current group, as #rrggbb.
QString helpStyleSheet(const QPalette &palette);

class HelpBrowser : public QTextBrowser
{
    Q_OBJECT

public:
    explicit HelpBrowser(QWidget *parent = nullptr);
    ~HelpBrowser() override;

    // Images: a 1 x 1 transparent pixmap. Style sheets: the page's own followed by helpStyleSheet.
    // Anything else: as QTextBrowser.
    QVariant loadResource(int type, const QUrl &name) override;

protected:
    // On a palette change the page is reloaded in the new colours at the same scroll position.
    void changeEvent(QEvent *event) override;
};
