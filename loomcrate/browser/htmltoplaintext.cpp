#include "loomcrate/browser/htmltoplaintext.h"

#include <QString>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QVariant>

namespace {

// The resources of an outside fragment: none. Without a provider of its own the fragment's
// document would read a linked style sheet from a file of the name the fragment gives.
class NoResources : public QTextDocument
{
protected:
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

} // namespace

std::string htmlToPlainText(const std::string &html)
{
    const NoResources resources;
    const QTextDocumentFragment fragment =
        QTextDocumentFragment::fromHtml(QString::fromUtf8(html.data(), int(html.size())), &resources);
    return fragment.toPlainText().toStdString();
}
