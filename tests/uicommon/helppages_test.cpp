/*
 * Checks how the help helpers turn a context page number or page name into a local file URL inside
 * the documentation directory. It covers how that directory is chosen and overridden, that the URL
 * survives unusual folder names, that HelpBrowser renders such a URL, and that every link between
 * the shipped pages resolves. The fixture resets the directory after each test, so every test
 * starts from the default folder.
 */
#include "uicommon/helpbrowser.h"
#include "uicommon/helppages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class HelpPages : public ::testing::Test
{
protected:
    // An empty string puts back the default folder, as the last test shows, so a folder set by one
    // test never leaks into the next.
    void TearDown() override { setDocumentationDirectory(QString()); }
};

TEST_F(HelpPages, ContextPagesAreFilesBesideTheProgram)
{
    // ZT_HELP_PAGES_DIR is a build-time path to the shipped pages, so the files these URLs name
    // really exist.
    setDocumentationDirectory(QStringLiteral(ZT_HELP_PAGES_DIR));
    struct Case { int page; const char *name; };
    // Numbers 8, 9 and -1 have no page of their own and fall back to index, just as 0 does.
    const Case cases[] = {
        {0, "index"}, {1, "insert-preview"}, {2, "inserting-from-loomcrate"}, {3, "midi-monitor"},
        {4, "port-naming"}, {5, "midi-mappings"}, {6, "ai-tools"}, {7, "account"},
        {8, "index"}, {9, "index"}, {-1, "index"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        const QUrl url = contextHelpUrl(c.page);
        EXPECT_TRUE(url.isLocalFile());
        const QFileInfo file(url.toLocalFile());
        EXPECT_EQ(file.fileName(), QLatin1String(c.name) + QStringLiteral(".html"));
        // The folder is compared after cleanPath, so a trailing slash or "." in the build-time
        // path does not matter.
        EXPECT_EQ(file.absolutePath(), QDir::cleanPath(QStringLiteral(ZT_HELP_PAGES_DIR)));
        EXPECT_TRUE(file.isFile()) << file.filePath().toStdString();
    }
    // helpPageUrl takes a bare page name, so a page without a context number, such as quick-links,
    // can still be reached.
    EXPECT_TRUE(QFileInfo(helpPageUrl(QStringLiteral("quick-links")).toLocalFile()).isFile());
}

TEST_F(HelpPages, AFolderWithSpacesAndMarksStillGivesAUsableUrl)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Spaces, "#" and a literal "%20" in the folder name would be read as separators, a fragment
    // or an escape if the URL were built from raw text.
    const QString folder = root.filePath(QStringLiteral("Zentrel Editor/help pages #1 %20"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Only the page and its style sheet are copied, which is enough for the browser to render it.
    for (const char *name : {"port-naming.html", "help.css"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(ZT_HELP_PAGES_DIR "/") + QLatin1String(name),
                                folder + QLatin1Char('/') + QLatin1String(name)));

    setDocumentationDirectory(folder);
    const QUrl url = contextHelpUrl(HELP_PAGE_PORT_NAMING);
    ASSERT_TRUE(url.isValid());
    // The exact path must come back, so "%20" stays three characters and is not decoded into a
    // space.
    EXPECT_EQ(url.toLocalFile(), folder + QStringLiteral("/port-naming.html"));
    EXPECT_TRUE(QFileInfo::exists(url.toLocalFile()));
    // The address survives a round trip through its text, as a browser history keeps it.
    EXPECT_EQ(QUrl(url.toString(QUrl::FullyEncoded), QUrl::TolerantMode).toLocalFile(), url.toLocalFile());

    HelpBrowser browser;
    // The page's heading appearing in the browser proves the file was actually read through the
    // URL.
    browser.setSource(url);
    EXPECT_TRUE(browser.toPlainText().contains(QStringLiteral("Naming Ports")));
}

TEST_F(HelpPages, TheDefaultFolderIsBesideTheProgramElseInTheCurrentDirectory)
{
    const QString besideProgram = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("doc"));
    // The expected default is "doc" beside the executable if that folder exists, otherwise "doc"
    // under the current working directory.
    const QString expected = QFileInfo(besideProgram).isDir()
                                 ? QDir::cleanPath(besideProgram)
                                 : QDir::cleanPath(QDir::current().absoluteFilePath(QStringLiteral("doc")));
    EXPECT_EQ(defaultDocumentationDirectory(), expected);
    EXPECT_EQ(documentationDirectory(), expected);
    EXPECT_TRUE(QDir::isAbsolutePath(documentationDirectory()));

    setDocumentationDirectory(QStringLiteral("/opt/zentrel/doc/"));
    EXPECT_EQ(documentationDirectory(), QStringLiteral("/opt/zentrel/doc"));
    EXPECT_EQ(contextHelpUrl(HELP_PAGE_ACCOUNT), QUrl(QStringLiteral("file:///opt/zentrel/doc/account.html")));
    setDocumentationDirectory(QString());
    EXPECT_EQ(documentationDirectory(), expected);
}

TEST_F(HelpPages, EveryLinkOfThePagesLeadsToAPage)
{
    // The pages link one another by relative file names; each must exist.
    const QDir folder(QStringLiteral(ZT_HELP_PAGES_DIR));
    const QStringList pages = folder.entryList({QStringLiteral("*.html")}, QDir::Files);
    // At least nine pages are expected: index, the seven context pages and quick-links.
    ASSERT_GE(pages.size(), 9);
    // The pattern captures every double-quoted href value, so each target must be a plain file
    // name that exists in the same folder.
    const QRegularExpression link(QStringLiteral("href=\"([^\"]+)\""));
    for (const QString &page : pages) {
        QFile file(folder.filePath(page));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        for (auto it = link.globalMatch(text); it.hasNext();) {
            const QString target = it.next().captured(1);
            EXPECT_TRUE(folder.exists(target)) << page.toStdString() << " -> " << target.toStdString();
        }
    }
}

} // namespace
