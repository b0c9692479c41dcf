#include "support/recordingurlopener.h"

#include "uicommon/helpbrowser.h"
#include "uicommon/lcdescriptionbrowser.h"
#include "uicommon/markdown.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>

#include <gtest/gtest.h>

namespace {

// Sets Base and Text in all three colour groups, so the derived colours do not depend on whether
// the widget is active, inactive or disabled; the expected sheets below show these two roles are
// the ones read.
QPalette paletteOf(const QColor &base, const QColor &text)
{
    QPalette palette;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::Text, text);
    }
    return palette;
}

// Two palettes that differ in every colour, so a test can tell which palette a browser applied
// last.
const QPalette kLight = paletteOf(Qt::white, Qt::black);
const QPalette kDark = paletteOf(QColor(0x20, 0x22, 0x24), QColor(0xe0, 0xe0, 0xe0));

// The body background as the document's root frame keeps it; tests compare it to see whose
// background-color rule won.
QColor pageBackground(const QTextBrowser &browser)
{
    return browser.document()->rootFrame()->frameFormat().background().color();
}

// The empty place of a picture: a 1 x 1 transparent pixmap.
bool isBlank(const QVariant &resource)
{
    // A QImage answer, such as the picture served after setImage, is not a pixmap and so never
    // counts as blank.
    if (resource.userType() != QMetaType::QPixmap)
        return false;
    const QImage image = resource.value<QPixmap>().toImage();
    // Blank means exactly 1 x 1 and fully transparent; a larger or opaque pixmap is a real
    // picture.
    return image.size() == QSize(1, 1) && qAlpha(image.pixel(0, 0)) == 0;
}

// A page long enough to scroll in a small browser.
QString longBody()
{
    QString body;
    // 200 paragraphs make the scroll bar's maximum exceed 100 in a 300 x 200 browser, which the
    // scrolling tests assert before moving.
    for (int i = 0; i < 200; ++i)
        body += QStringLiteral("<p>Paragraph %1 of a long page.</p>").arg(i);
    return body;
}

QTextList *firstList(const QTextDocument *document)
{
    // Walks the blocks in document order and returns the list of the first block that belongs to
    // one, or nullptr when the page has no list.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.textList())
            return block.textList();
    }
    return nullptr;
}

// Clicks the first occurrence of `text` in the browser as a user would.
void clickText(QTextBrowser &browser, const QString &text)
{
    const QTextCursor found = browser.document()->find(text);
    // An ASSERT in a void helper returns only from the helper, so the calling test records the
    // failure and carries on.
    ASSERT_FALSE(found.isNull()) << text.toStdString();
    QTextCursor middle(browser.document());
    // Aims at the middle of the match so the click lands inside the anchor, not on its edge; a
    // match from 10 to 19 gives position 14.
    middle.setPosition((found.selectionStart() + found.selectionEnd()) / 2);
    // cursorRect is in viewport coordinates, which is where QTextBrowser receives its mouse
    // events.
    const QPoint at = browser.cursorRect(middle).center();
    QTest::mouseClick(browser.viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

TEST(HelpStyleSheet, UsesThePalettesColours)
{
    // For black text on white, the meta colour is (3 x 0x00 + 0xff) / 4 = 0x3f in each channel,
    // hence #3f3f3f.
    EXPECT_EQ(helpStyleSheet(kLight), QStringLiteral("\nbody { background-color: #ffffff; color: #000000; }\n"
                                                     "h1, h2, h3, h4, h5, h6 { color: #000000; }\n"
                                                     "a { color: #000000; text-decoration: underline; }\n"
                                                     ".patch-meta span { color: #3f3f3f; }\n"));
    // (3 x 0xe0 + 0x20) / 4 = 0xb0, (3 x 0xe0 + 0x22) / 4 = 0xb0, (3 x 0xe0 + 0x24) / 4 = 0xb1
    EXPECT_TRUE(helpStyleSheet(kDark).contains(QStringLiteral(".patch-meta span { color: #b0b0b1; }")));
}

TEST(LCDescriptionBrowser, ServesItsOwnStyleSheetsAndPicture)
{
    LCDescriptionBrowser browser;
    browser.setPalette(kLight);
    const QString style = browser.loadResource(QTextDocument::StyleSheetResource, QUrl(QStringLiteral("zti:///style"))).toString();
    const QString withLists =
        browser.loadResource(QTextDocument::StyleSheetResource, QUrl(QStringLiteral("zti:///style_with_lists"))).toString();
    // The description sheet starts with its fonts and keeps a rule that hides list bullets. Both
    // sheets end with the palette sheet, so its colours come last and win.
    EXPECT_TRUE(style.startsWith(QStringLiteral("\nbody {font-family: Arial, Helvetica, sans-serif;font-size: large;}\n")));
    EXPECT_TRUE(style.contains(QStringLiteral(".patch-url {\n\tfont-size: large;\n}\nul { list-style-type: none; }\nbody {")));
    EXPECT_TRUE(style.endsWith(helpStyleSheet(kLight)));
    EXPECT_FALSE(withLists.contains(QStringLiteral("list-style-type")));
    EXPECT_TRUE(withLists.endsWith(helpStyleSheet(kLight)));

    // No picture yet: an empty place.
    EXPECT_TRUE(isBlank(browser.loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("zti:///image")))));
    // Before setImage, the image address gives the blank placeholder. After it, the address gives
    // the image itself as a QImage.
    QImage picture(8, 4, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    browser.setImage(picture);
    EXPECT_EQ(browser.loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("zti:///image"))).value<QImage>(), picture);
    // Whatever the type asked for: the address decides.
    EXPECT_EQ(browser.loadResource(QTextDocument::HtmlResource, QUrl(QStringLiteral("zti:///image"))).value<QImage>(), picture);
}

TEST(LCDescriptionBrowser, LoadsNothingAPageNamesBesideItsOwnResources)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QImage picture(2, 2, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    const QString file = folder.filePath(QStringLiteral("local.png"));
    ASSERT_TRUE(picture.save(file));

    const QString sheet = folder.filePath(QStringLiteral("local.css"));
    QFile sheetFile(sheet);
    ASSERT_TRUE(sheetFile.open(QIODevice::WriteOnly));
    sheetFile.write("body { background-color: #ff00ff; }\n");
    sheetFile.close();

    LCDescriptionBrowser browser;
    browser.setPalette(kLight);
    // Covers a local file, a local sheet, a relative name, an unknown zti path, a web address, a
    // Qt resource and a data URL; none is among the browser's own names.
    for (const QUrl &url : {QUrl::fromLocalFile(file), QUrl::fromLocalFile(sheet), QUrl(QStringLiteral("local.png")),
                            QUrl(QStringLiteral("zti:///other")), QUrl(QStringLiteral("https://example.com/a.png")),
                            QUrl(QStringLiteral("qrc:/zentrel_editor/Resources/arrow.svg")),
                            QUrl(QStringLiteral("data:text/css,body%20%7Bcolor%3Ared%7D"))}) {
        SCOPED_TRACE(url.toString().toStdString());
        EXPECT_TRUE(isBlank(browser.loadResource(QTextDocument::ImageResource, url)));
        const QVariant style = browser.loadResource(QTextDocument::StyleSheetResource, url);
        EXPECT_FALSE(style.isNull()) << "a null answer would make Qt read the file itself";
        // An empty string, not a null variant, is what stops the lookup; the style-sheet and HTML
        // answers are empty but valid.
        EXPECT_TRUE(style.toString().isEmpty());
        const QVariant other = browser.loadResource(QTextDocument::HtmlResource, url);
        EXPECT_FALSE(other.isNull());
        EXPECT_TRUE(other.toByteArray().isEmpty());
    }

    // A description that names a local picture and a local sheet shows without either, in the
    // palette's colours.
    browser.setHtml(QStringLiteral("<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"%1\" /></head>"
                                   "<body><p>before <img src=\"%2\" /> <img src=\"%3\" /> after</p></body></html>")
                        .arg(QUrl::fromLocalFile(sheet).toString(), QUrl::fromLocalFile(file).toString(), file));
    // The picture is named twice, as a file URL and as a bare path, and both resolve to the
    // placeholder.
    EXPECT_TRUE(isBlank(browser.document()->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(file))));
    EXPECT_TRUE(isBlank(browser.document()->resource(QTextDocument::ImageResource, QUrl(file))));
    // The local sheet's magenta never applies, so the page keeps the palette's background.
    EXPECT_NE(pageBackground(browser), QColor(0xff, 0x00, 0xff));
    // Drawing the page does not fetch the pictures either.
    browser.resize(300, 200);
    // grab() forces a full paint, the point at which a lazily fetched picture would otherwise
    // load.
    browser.grab();
    EXPECT_TRUE(isBlank(browser.document()->resource(QTextDocument::ImageResource, QUrl(file))));
}

TEST(LCDescriptionBrowser, ListsLoseTheirBulletsOnlyUnderTheDescriptionSheet)
{
    const QString list = QStringLiteral("<ul><li>one</li><li>two</li></ul>");
    struct Case { const char *sheet; bool bullets; };
    const Case cases[] = {{"zti:///style", false}, {"zti:///style_with_lists", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sheet);
        LCDescriptionBrowser browser;
        browser.setHtml(QStringLiteral("<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"%1\" /></head><body>%2</body></html>")
                            .arg(QLatin1String(c.sheet), list));
        QTextList *textList = firstList(browser.document());
        ASSERT_NE(textList, nullptr);
        // A list keeps its default disc style unless the sheet removes it. The style value is
        // printed on failure to show what was applied.
        EXPECT_EQ(textList->format().style() == QTextListFormat::ListDisc, c.bullets) << textList->format().style();
    }
}

TEST(LCDescriptionBrowser, OnlyWebLinksReachTheOpener)
{
    RecordingUrlOpener opener;
    LCDescriptionBrowser browser;
    browser.resize(600, 400);
    // The browser is shown and sized so cursorRect and the synthesized clicks hit real geometry.
    browser.show();
    browser.setHtml(QStringLiteral(
        "<html><body>"
        "<p><a href=\"file:///etc/passwd\">LocalFile</a></p>"
        "<p><a href=\"zentrel-mcp://status\">CustomScheme</a></p>"
        "<p><a href=\"mailto:someone@example.com\">MailAddress</a></p>"
        "<p><a href=\"relative/page.html\">RelativeLink</a></p>"
        "<p><a href=\"https://example.com/patch?id=7\">SecureWeb</a></p>"
        "<p><a href=\"HTTP://example.org/\">PlainWeb</a></p>"
        "</body></html>"));
    // A snapshot of the page; any followed link or inserted content would change toHtml().
    const QString before = browser.toHtml();

    for (const char *text : {"LocalFile", "CustomScheme", "MailAddress", "RelativeLink"}) {
        clickText(browser, QLatin1String(text));
        EXPECT_TRUE(opener.opened().isEmpty()) << text;
        // An empty source proves the browser did not navigate to the link itself.
        EXPECT_TRUE(browser.source().isEmpty()) << "the browser does not follow " << text;
        EXPECT_EQ(browser.toHtml(), before);
    }

    clickText(browser, QStringLiteral("SecureWeb"));
    clickText(browser, QStringLiteral("PlainWeb"));
    ASSERT_EQ(opener.opened().size(), 2);
    EXPECT_EQ(opener.opened().at(0), QUrl(QStringLiteral("https://example.com/patch?id=7")));
    // QUrl lowercases schemes, so the uppercase HTTP link arrives as http.
    EXPECT_EQ(opener.opened().at(1).scheme(), QStringLiteral("http"));
    EXPECT_EQ(browser.toHtml(), before);
}

TEST(LCDescriptionBrowser, ADescriptionFromAPresetFileOpensOnlyItsWebLinks)
{
    // Markdown and raw HTML of a description as a preset file may carry them.
    RecordingUrlOpener opener;
    LCDescriptionBrowser browser;
    browser.resize(600, 400);
    browser.show();
    // Converts markdown that mixes in raw HTML, as a preset's description may, then checks that
    // only the https link opens and the /dev/zero picture is never read.
    browser.setHtml(descriptionHtml(QStringLiteral(
        "[MarkdownFile](file:///etc/passwd)\n\n"
        "<a href=\"zentrel-mcp://status\">RawCustom</a>\n\n"
        "<img src=\"/dev/zero\" width=\"20\" height=\"20\">\n\n"
        "[MarkdownWeb](https://example.com/manual)\n")));
    clickText(browser, QStringLiteral("MarkdownFile"));
    clickText(browser, QStringLiteral("RawCustom"));
    EXPECT_TRUE(opener.opened().isEmpty());
    EXPECT_TRUE(isBlank(browser.document()->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("/dev/zero")))));
    clickText(browser, QStringLiteral("MarkdownWeb"));
    ASSERT_EQ(opener.opened().size(), 1);
    EXPECT_EQ(opener.opened().front(), QUrl(QStringLiteral("https://example.com/manual")));
}

TEST(UrlOpener, OpensOnlyWebAddresses)
{
    RecordingUrlOpener opener;
    struct Case { const char *url; bool web; };
    // Web means an http or https scheme, in any case, with a host. A space in the path still
    // passes, while a missing host, an empty string or a missing scheme fails.
    const Case cases[] = {
        {"https://example.com/", true}, {"http://example.com/a b", true}, {"HTTPS://EXAMPLE.COM", true},
        {"file:///etc/passwd", false}, {"ftp://example.com/", false}, {"javascript:alert(1)", false},
        {"https:///no-host", false}, {"", false}, {"example.com", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        opener.clear();
        const QUrl url(QLatin1String(c.url));
        EXPECT_EQ(isWebUrl(url), c.web);
        EXPECT_EQ(openWebUrl(url), c.web);
        EXPECT_EQ(opener.opened().size(), c.web ? 1 : 0);
    }
    // The refusing opener still records the address, but openWebUrl reports its failure as false.
    RecordingUrlOpener refusing(false);
    EXPECT_FALSE(openWebUrl(QUrl(QStringLiteral("https://example.com/"))));
    EXPECT_EQ(refusing.opened().size(), 1);
}

TEST(LCDescriptionBrowser, APaletteChangeRedrawsAtTheSameScrollPosition)
{
    LCDescriptionBrowser browser;
    browser.setPalette(kLight);
    browser.resize(300, 200);
    browser.show();
    const QString page = QStringLiteral("<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"zti:///style\" /></head><body>") +
                         longBody() + QStringLiteral("</body></html>");
    browser.setHtml(page);
    // Lets layout finish so the scroll bar has its final maximum before the position is set.
    QApplication::processEvents();
    EXPECT_EQ(pageBackground(browser), QColor(Qt::white));
    QScrollBar *bar = browser.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 100);
    bar->setValue(bar->maximum() / 2);
    const int position = bar->value();

    browser.setPalette(kDark);
    EXPECT_EQ(pageBackground(browser), QColor(0x20, 0x22, 0x24));
    EXPECT_EQ(browser.document()->defaultStyleSheet(), helpStyleSheet(kDark));
    // The redraw with the dark sheet keeps the scroll value exactly, and html() still returns the
    // page as it was given.
    EXPECT_EQ(bar->value(), position);
    EXPECT_EQ(browser.html(), page);
}

TEST(LCDescriptionBrowser, WithoutAPageAPaletteChangeShowsAnEmptyPage)
{
    LCDescriptionBrowser browser;
    // With no page set, html() is empty. The palette change still installs the new default sheet
    // but shows nothing.
    EXPECT_TRUE(browser.html().isEmpty());
    browser.setPalette(kDark);
    EXPECT_TRUE(browser.toPlainText().isEmpty());
    EXPECT_EQ(browser.document()->defaultStyleSheet(), helpStyleSheet(kDark));
}

class HelpBrowserTest : public ::testing::Test
{
protected:
    // Writes a long page into a temporary folder that is removed with the fixture. The page links
    // a magenta sheet and a green picture, so a test can tell whether either was applied.
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        write(QStringLiteral("page.css"), QStringLiteral("body { background-color: #ff00ff; }\n"));
        write(QStringLiteral("long.html"),
              QStringLiteral("<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"page.css\"></head><body>"
                             "<h1>Long Page</h1><img src=\"picture.png\" width=\"40\" height=\"40\">") +
                  longBody() + QStringLiteral("</body></html>"));
        QImage picture(4, 4, QImage::Format_ARGB32);
        picture.fill(Qt::green);
        ASSERT_TRUE(picture.save(m_folder.filePath(QStringLiteral("picture.png"))));
    }

    void write(const QString &name, const QString &text)
    {
        // QFile flushes and closes when it goes out of scope, so the file is complete before SetUp
        // returns.
        QFile file(m_folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }

    QUrl url(const QString &name) const { return QUrl::fromLocalFile(m_folder.filePath(name)); }

    QTemporaryDir m_folder;
};

TEST_F(HelpBrowserTest, PicturesAreTransparentPlaceholders)
{
    HelpBrowser browser;
    // Asking directly and loading the page both give the 1 x 1 transparent pixmap in place of the
    // 4 x 4 green picture.
    const QVariant resource = browser.loadResource(QTextDocument::ImageResource, url(QStringLiteral("picture.png")));
    const QPixmap pixmap = resource.value<QPixmap>();
    ASSERT_EQ(pixmap.size(), QSize(1, 1));
    EXPECT_EQ(qAlpha(pixmap.toImage().pixel(0, 0)), 0);

    browser.setSource(url(QStringLiteral("long.html")));
    const QPixmap shown = browser.document()->resource(QTextDocument::ImageResource, url(QStringLiteral("picture.png"))).value<QPixmap>();
    EXPECT_EQ(shown.size(), QSize(1, 1));
}

TEST_F(HelpBrowserTest, ThePalettesColoursWinOverThePagesSheet)
{
    HelpBrowser browser;
    browser.setPalette(kLight);
    // The page's own sheet comes first and the palette sheet is appended, so the later body rule
    // overrides the magenta background.
    EXPECT_EQ(browser.loadResource(QTextDocument::StyleSheetResource, url(QStringLiteral("page.css"))).toString(),
              QStringLiteral("body { background-color: #ff00ff; }\n") + helpStyleSheet(kLight));
    browser.setSource(url(QStringLiteral("long.html")));
    EXPECT_EQ(pageBackground(browser), QColor(Qt::white));
}

TEST_F(HelpBrowserTest, APaletteChangeReloadsAtTheSameScrollPosition)
{
    HelpBrowser browser;
    browser.setPalette(kLight);
    browser.resize(300, 200);
    browser.show();
    browser.setSource(url(QStringLiteral("long.html")));
    QApplication::processEvents();
    QScrollBar *bar = browser.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 100);
    // A third of the way down, at a position other than the description browser test's midpoint.
    bar->setValue(bar->maximum() / 3);
    const int position = bar->value();

    browser.setPalette(kDark);
    EXPECT_EQ(browser.document()->defaultStyleSheet(), helpStyleSheet(kDark));
    EXPECT_EQ(pageBackground(browser), QColor(0x20, 0x22, 0x24));
    // Reloading keeps the source and the scroll value. Paragraph 199 shows that the whole page
    // came back under the new sheet.
    EXPECT_EQ(bar->value(), position);
    EXPECT_EQ(browser.source(), url(QStringLiteral("long.html")));
    EXPECT_TRUE(browser.toPlainText().contains(QStringLiteral("Paragraph 199")));
}

TEST_F(HelpBrowserTest, WithoutASourceOnlyTheDefaultSheetChanges)
{
    HelpBrowser browser;
    browser.setPalette(kLight);
    // With no source there is nothing to reload; setPalette only swaps the document's default
    // sheet.
    EXPECT_EQ(browser.document()->defaultStyleSheet(), helpStyleSheet(kLight));
    browser.setPalette(kDark);
    EXPECT_EQ(browser.document()->defaultStyleSheet(), helpStyleSheet(kDark));
    EXPECT_TRUE(browser.source().isEmpty());
}

} // namespace
