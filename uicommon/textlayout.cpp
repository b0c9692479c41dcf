/*
 * Splits the text into paragraphs at line feeds and lays each one out with QTextLayout. It keeps
 * lines until the height used reaches maxHeight, then elides the last kept line when any text
 * remained.
 */
#include "uicommon/textlayout.h"

#include <QStringList>
#include <QTextLayout>

QString layoutTextLines(const QString &text, const QFont &font, const QTextOption &option,
                        const QFontMetricsF &metrics, double width, double maxHeight)
{
    QTextLayout layout;
    layout.setFont(font);
    layout.setTextOption(option);

    QStringList paragraphs = text.split(QLatin1Char('\n'));
    QStringList lines;
    double y = 0;
    bool truncated = false;
    if (maxHeight > 0) {
        while (!paragraphs.isEmpty()) {
            const QString paragraph = paragraphs.takeFirst();
            layout.setText(paragraph);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(width);
                // A line is kept when the height before it is below maxHeight, so the last kept
                // line may run past it: with 20-pixel lines and maxHeight 30, two lines are kept.
                if (y < maxHeight) {
                    lines.append(paragraph.mid(line.textStart(), line.textLength()).trimmed());
                    y += line.height() + metrics.leading();
                } else {
                    truncated = true;
                }
            }
            layout.endLayout();
            if (y >= maxHeight)
                break;
        }
    }

    if (!lines.isEmpty() && (!paragraphs.isEmpty() || y > maxHeight || truncated)) {
        const QString last = lines.last();
        QString elided = metrics.elidedText(last, Qt::ElideRight, width);
        // When elision changed nothing because the line fits, an ellipsis is appended and the
        // result is elided again, so the marker still shows.
        if (elided.length() == last.length())
            elided = metrics.elidedText(last + QChar(0x2026), Qt::ElideRight, width);
        lines.last() = elided;
    }
    return lines.join(QLatin1Char('\n'));
}
