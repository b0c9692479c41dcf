/*
 * Checks layoutTextLines, which lays text out at a given width and returns the lines that fit in a
 * given height, joined by newlines. Each line is trimmed of surrounding spaces. When text is left
 * over, the last kept line ends in an ellipsis, U+2026.
 */
#include "uicommon/textlayout.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

class LayoutTextLines : public ::testing::Test
{
protected:
    // metrics must be built from the font before the body runs, then rebuilt once the font has its
    // 10-pixel size.
    LayoutTextLines() : metrics(font)
    {
        font.setPixelSize(10);
        metrics = QFontMetricsF(font);
        // This wrap mode lets a word that is too long break anywhere.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    }

    // The height one laid-out line takes, as the layout counts it.
    double lineStep() const { return metrics.height() + metrics.leading(); }

    QFont font;
    QFontMetricsF metrics;
    QTextOption option;
};

TEST_F(LayoutTextLines, NoHeightGivesNoText)
{
    EXPECT_EQ(layoutTextLines(QStringLiteral("some text"), font, option, metrics, 100, 0), QString());
    // A height of zero or less yields an empty string, not one clipped line.
    EXPECT_EQ(layoutTextLines(QStringLiteral("some text"), font, option, metrics, 100, -5), QString());
}

TEST_F(LayoutTextLines, TextThatFitsKeepsItsLines)
{
    const QString text = QStringLiteral("  first  \nsecond\n\nfourth");
    // Spaces around each line are trimmed, and the empty third line is kept.
    EXPECT_EQ(layoutTextLines(text, font, option, metrics, 400, 10 * lineStep()),
              QStringLiteral("first\nsecond\n\nfourth"));
}

TEST_F(LayoutTextLines, OverflowEndsInAnEllipsis)
{
    // One paragraph that wraps into several lines at this width.
    const QString word = QStringLiteral("word ");
    QString paragraph;
    // The width holds three words with their spaces, so the fifteen words wrap into five lines.
    const double width = metrics.horizontalAdvance(word.repeated(3));
    paragraph = word.repeated(15).trimmed();

    // Unbounded it takes five lines.
    ASSERT_EQ(layoutTextLines(paragraph, font, option, metrics, width, 100 * lineStep()).split(QLatin1Char('\n')).size(), 5);

    const QString result = layoutTextLines(paragraph, font, option, metrics, width, 2 * lineStep());
    const QStringList lines = result.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << result.toStdString();
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026)));
    EXPECT_FALSE(lines[0].endsWith(QChar(0x2026)));
    // The ellipsis is fitted inside the width rather than hanging past it.
    EXPECT_LE(metrics.horizontalAdvance(lines[1]), width);
}

TEST_F(LayoutTextLines, LeftOverParagraphsEndInAnEllipsis)
{
    // Room for one line keeps "one" and marks the dropped paragraphs with an ellipsis.
    const QString result = layoutTextLines(QStringLiteral("one\ntwo\nthree"), font, option, metrics, 400, lineStep());
    EXPECT_EQ(result, QStringLiteral("one") + QChar(0x2026));
}

} // namespace
