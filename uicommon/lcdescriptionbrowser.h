#pragma once

// The view of pages the editor generates from outside text: a preset's description, a downloaded
// patch's page and the news pages. It follows the application's palette and serves the pages'
// style sheets and one picture itself under the editor's own scheme:
//   "zti:///style"             page sheet, lists without bullets, palette sheet
//   "zti:///style_with_lists"  page sheet, palette sheet
//   "zti:///image"             the picture given with setImage
// Since the text comes from files, hubs and web services, nothing else is loaded (no local files)
// and a link is opened only when it is a web address (http or https), through the URL opener
// (urlopener.h); other links do nothing. Owned by its Qt parent; GUI thread only.

#include <QImage>
#include <QString>
#include <QTextBrowser>

class LCDescriptionBrowser : public QTextBrowser
{
    Q_OBJECT

public:
    explicit LCDescriptionBrowser(QWidget *parent = nullptr);
    ~LCDescriptionBrowser() override;

    // The zti resources above. Every other address, and "zti:///image" without a picture, answers
    // an empty value of its type (a 1 x 1 transparent picture, an empty sheet): never null, since
    // Qt would then read the named file itself.
    QVariant loadResource(int type, const QUrl &name) override;

    // The picture served as "zti:///image" (a null image draws nothing). Set it before the page
    // that shows it.
    void setImage(const QImage &image);
    QImage image() const { return m_image; }
    // The page last given to setHtml.
    QString html() const { return m_html; }

public slots:
    // Keeps the page and shows it; a palette change shows it again in the new colours.
    void setHtml(const QString &html);

protected:
    void changeEvent(QEvent *event) override;

private:
    void onAnchorClicked(const QUrl &url);

    QImage m_image;
    QString m_html;
};
