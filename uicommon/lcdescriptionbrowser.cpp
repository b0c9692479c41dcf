#include "uicommon/lcdescriptionbrowser.h"

#include "uicommon/helpbrowser.h"
#include "uicommon/urlopener.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPixmap>
#include <QScrollBar>
#include <QTextDocument>

namespace {

const QString kPageStyleSheet = QStringLiteral(
    "\nbody {font-family: Arial, Helvetica, sans-serif;font-size: large;}\n"
    "p {font-size: large;} \n"
    "h1, h2 {\n\tfont-size: x-large;\n\ttext-align:left;\n\tfont-weight: normal;\n} \n"
    "a {text-decoration: underline;}\n"
    ".patch-image {\n\tfloat: left;\n\tmargin: 5px 5px 5px 5px;\n}\n"
    ".patch-url {\n\tfont-size: large;\n}\n");

} // namespace

LCDescriptionBrowser::LCDescriptionBrowser(QWidget *parent) : QTextBrowser(parent)
{
    document()->setDefaultStyleSheet(helpStyleSheet(palette()));
    // Links never go anywhere by themselves: neither inside the browser (which would load the
    // address as a page) nor to the desktop, which would take any scheme a page names.
    setOpenExternalLinks(false);
    setOpenLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, &LCDescriptionBrowser::onAnchorClicked);
}

LCDescriptionBrowser::~LCDescriptionBrowser() = default;

QVariant LCDescriptionBrowser::loadResource(int type, const QUrl &name)
{
    const QString address = name.toString();
    if (address == QLatin1String("zti:///style"))
        return kPageStyleSheet + QStringLiteral("ul { list-style-type: none; }") + helpStyleSheet(palette());
    if (address == QLatin1String("zti:///style_with_lists"))
        return kPageStyleSheet + helpStyleSheet(palette());
    if (address == QLatin1String("zti:///image") && !m_image.isNull())
        return m_image;
    // The pages are built from outside text: a file or device they name is not read. The answer
    // must not be null, or the document and its image handler read the named file themselves.
    switch (type) {
    case QTextDocument::ImageResource: {
        QPixmap blank(1, 1);
        blank.fill(Qt::transparent);
        return blank;
    }
    case QTextDocument::StyleSheetResource:
        return QStringLiteral("");
    default:
        return QByteArray("");
    }
}

void LCDescriptionBrowser::setImage(const QImage &image)
{
    m_image = image;
}

void LCDescriptionBrowser::setHtml(const QString &html)
{
    m_html = html;
    QTextEdit::setHtml(html);
}

void LCDescriptionBrowser::changeEvent(QEvent *event)
{
    QTextBrowser::changeEvent(event);
    if (event->type() != QEvent::PaletteChange)
        return;
    document()->setDefaultStyleSheet(helpStyleSheet(palette()));
    const int position = verticalScrollBar()->value();
    QTextEdit::setHtml(m_html);
    // The scroll range follows the layout, which Qt may finish lazily.
    if (QAbstractTextDocumentLayout *layout = document()->documentLayout())
        layout->documentSize();
    verticalScrollBar()->setValue(position);
}

void LCDescriptionBrowser::onAnchorClicked(const QUrl &url)
{
    openWebUrlOrReport(window(), url);
}
