#include "uicommon/markdown.h"

#include <gtest/gtest.h>

namespace {

TEST(MarkdownToHtml, RendersMarkdown)
{
    struct Case { const char *name; const char *markdown; const char *contains; };
    const Case cases[] = {
        {"heading", "# Live Rig\n", "<h1>Live Rig</h1>"},
        {"emphasis", "Use *both* hands", "<em>both</em>"},
        {"list", "- one\n- two\n", "<li>one</li>"},
        {"link", "[site](https://example.com/)", "<a href=\"https://example.com/\">site</a>"},
        {"utf-8", "Caf\xc3\xa9 \xe2\x82\xac", "Caf\xc3\xa9 \xe2\x82\xac"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The output starts non-empty to prove the result replaces it rather than being appended.
        std::string html = "left over";
        ASSERT_TRUE(markdownToHtml(html, c.markdown));
        EXPECT_NE(html.find(c.contains), std::string::npos) << html;
        EXPECT_EQ(html.find("left over"), std::string::npos);
    }
}

TEST(MarkdownToHtml, EmptyAndLongTexts)
{
    std::string html;
    EXPECT_TRUE(markdownToHtml(html, ""));

    // Larger than one read chunk (16383 bytes), so the output is gathered from several.
    std::string markdown;
    for (int i = 0; i < 2000; ++i)
        markdown += "Line " + std::to_string(i) + " of a long description.\n\n";
    ASSERT_TRUE(markdownToHtml(html, markdown));
    // More than twice the chunk size means the output spans at least three reads.
    EXPECT_GT(html.size(), 16383u * 2);
    EXPECT_NE(html.find("Line 0 of"), std::string::npos);
    EXPECT_NE(html.find("Line 1999 of"), std::string::npos);
}

TEST(MarkdownToHtml, BytesThatAreNotTextStillRender)
{
    std::string html;
    // The explicit length 11 keeps the leading NUL byte, which a C string would cut off; only
    // success is checked here.
    const std::string markdown("\0\xff\xfe<<[](\n\t*", 11);
    EXPECT_TRUE(markdownToHtml(html, markdown));
}

TEST(DescriptionHtml, WrapsTheRenderedText)
{
    const QString page = descriptionHtml(QStringLiteral("**Bold** words"));
    EXPECT_TRUE(page.startsWith(QStringLiteral(
        "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"zti:///style\" /></head><body>")));
    EXPECT_TRUE(page.endsWith(QStringLiteral("</body></html>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<strong>Bold</strong>")));
}

TEST(DescriptionHtml, AFailedConversionSaysSo)
{
    // The renderer writes partial output and then fails; descriptionHtml must discard that output
    // and show the failure message inside the usual wrapper.
    const MarkdownRenderer failing = [](std::string &out, const std::string &) {
        out = "partial";
        return false;
    };
    EXPECT_EQ(descriptionHtml(QStringLiteral("anything"), failing),
              QStringLiteral("<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"zti:///style\" /></head>"
                             "<body>Markdown conversion to HTML failed!</body></html>"));

    // The renderer sees the description as UTF-8.
    std::string seen;
    // U+00E9 must reach the renderer as the two UTF-8 bytes C3 A9.
    descriptionHtml(QStringLiteral("Caf") + QChar(0x00E9), [&seen](std::string &out, const std::string &markdown) {
        seen = markdown;
        out = "ok";
        return true;
    });
    EXPECT_EQ(seen, "Caf\xc3\xa9");
}

} // namespace
