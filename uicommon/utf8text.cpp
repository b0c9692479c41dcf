#include "uicommon/utf8text.h"

#include <QTextBoundaryFinder>

uint32_t utf8ByteLength(const QString &text)
{
    return uint32_t(text.toUtf8().size());
}

bool fitsUtf8Budget(const QString &text, uint32_t limit)
{
    return utf8ByteLength(text) <= limit;
}

int graphemeCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // Every boundary after position 0 closes one grapheme; the finder ends at the text's length.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}
