#pragma once

// Text fitted into a small box for item delegates and drawn icons. GUI thread only.

#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <QTextOption>

// The text laid out with the font and option into lines at most `width` wide (pixels), as many as
// fit in `maxHeight`, each trimmed and joined by line feeds. A line is taken while the height used
// so far (line height plus the metrics' leading per line) is below maxHeight. When text is left
// over, the last line ends in an ellipsis within the width. maxHeight 0 or less gives "".
QString layoutTextLines(const QString &text, const QFont &font, const QTextOption &option,
                        const QFontMetricsF &metrics, double width, double maxHeight);
