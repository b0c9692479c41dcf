/*
 * Builds a style sheet from the palette and applies it in three places: as the document's default,
 * appended to each loaded sheet, and anew on a palette change. On a palette change the page is
 * also reloaded and its scroll position restored once the layout is final.
 */
#include "uicommon/helpbrowser.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPixmap>
#include <QScrollBar>
#include <QTextDocument>

namespace {

// Scroll range follows the document's layout, which Qt may finish lazily; the range must be final
// before a remembered position is set back.
void finishLayout(QTextDocument *document)
{
    if (QAbstractTextDocumentLayout *layout = document->documentLayout())
        layout->documentSize();
}

} // namespace

QString helpStyleSheet(const QPalette &palette)
{
    const QColor base = palette.color(QPalette::Base);
    const QColor text = palette.color(QPalette::Text);
    // Each channel is (3 × text + base) / 4 in integer arithmetic. For example, black text on a
    // white base gives 255 / 4 = 63, so #3f3f3f.
    const QColor mix((3 * text.red() + base.red()) / 4, (3 * text.green() + base.green()) / 4,
                     (3 * text.blue() + base.blue()) / 4, 255);
    return QStringLiteral("\nbody { background-color: %1; color: %2; }\n"
                          "h1, h2, h3, h4, h5, h6 { color: %2; }\n"
                          "a { color: %2; text-decoration: underline; }\n"
                          ".patch-meta span { color: %3; }\n")
        .arg(base.name(), text.name(), mix.name());
}

HelpBrowser::HelpBrowser(QWidget *parent) : QTextBrowser(parent)
{
    document()->setDefaultStyleSheet(helpStyleSheet(palette()));
}

HelpBrowser::~HelpBrowser() = default;

QVariant HelpBrowser::loadResource(int type, const QUrl &name)
{
    if (type == QTextDocument::ImageResource) {
        QPixmap blank(1, 1);
        blank.fill(Qt::transparent);
        return blank;
    }
    if (type == QTextDocument::StyleSheetResource)
        return QTextBrowser::loadResource(type, name).toString() + helpStyleSheet(palette());
    return QTextBrowser::loadResource(type, name);
}

void HelpBrowser::changeEvent(QEvent *event)
{
    QTextBrowser::changeEvent(event);
    if (event->type() != QEvent::PaletteChange)
        return;
    document()->setDefaultStyleSheet(helpStyleSheet(palette()));
    // Without a source there is nothing to reload; the new default sheet applies to the next page
    // set.
    if (source().isEmpty())
        return;
    // Saved before reload() replaces the document and with it the scroll range.
    const int position = verticalScrollBar()->value();
    reload();
    finishLayout(document());
    verticalScrollBar()->setValue(position);
}
