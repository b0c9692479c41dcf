// The manual instructions dialog: the commands and their argument rows, Copy, the hidden passthrough
// group and the minimum height that follows the width.

#include "aitoolsrig.h"

#include "localapi/manualinstructionsdialog.h"

#include "support/recordingurlopener.h"

#include <QClipboard>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLayout>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace manualinstructionsdialog_test {

using aitools_test::child;

const QString kLongMcp = QStringLiteral("/opt/a/rather/long/installation/folder/of/the/editor/zentrel-mcp");

// A path long enough that the read-only field's cursor position shows whether the beginning or the
// end of the text is in view.
TEST(ManualInstructionsDialog, ArgumentsShowOnOneLineAndCopyExactlyThat)
{
    // The assertions below show the order: the first command and its arguments, the second command
    // and its empty argument list, then one environment variable name.
    ManualInstructionsDialog dialog(kLongMcp, {QStringLiteral("--a"), QStringLiteral("b")},
                                    QStringLiteral("/opt/z/zentrel-seerix"), {}, {QStringLiteral("SOME_VAR")});
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Manual MCP Instructions"));
    EXPECT_TRUE(dialog.isModal());
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);

    auto *mcp = child<QLineEdit>(dialog, "mcpValueEdit");
    auto *mcpArgs = child<QLineEdit>(dialog, "mcpArgEdit");
    EXPECT_EQ(mcp->text(), kLongMcp);
    EXPECT_TRUE(mcp->isReadOnly());
    EXPECT_EQ(mcp->cursorPosition(), 0) << "a long command shows its beginning";
    EXPECT_EQ(mcp->focusPolicy(), Qt::StrongFocus);
    // The argument list is joined with single spaces into one line, and Copy puts exactly that
    // line on the clipboard.
    EXPECT_EQ(mcpArgs->text(), QStringLiteral("--a b"));
    EXPECT_TRUE(mcpArgs->isVisible());
    EXPECT_TRUE(child<QLabel>(dialog, "mcpArgLabel")->isVisible());
    // With no arguments for the second command, its whole argument row is hidden. The environment
    // group also stays hidden even though a variable name was passed.
    for (const char *hidden : {"seerixArgLabel", "seerixArgEdit", "copySeerixArgButton", "seerixEnvironmentGroup"})
        EXPECT_TRUE(child<QWidget>(dialog, hidden)->isHidden()) << hidden;

    // Each Copy button overwrites the clipboard, so each check reads it right after its own click.
    QTest::mouseClick(child<QPushButton>(dialog, "copyMcpArgButton"), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("--a b"));
    QTest::mouseClick(child<QPushButton>(dialog, "copyMcpButton"), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), kLongMcp);
    QTest::mouseClick(child<QPushButton>(dialog, "copySeerixButton"), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("/opt/z/zentrel-seerix"));
}

TEST(ManualInstructionsDialog, PlainCommandsHideBothArgumentRows)
{
    // Empty argument lists for both commands, so both argument rows must disappear.
    ManualInstructionsDialog dialog(QStringLiteral("/m"), {}, QStringLiteral("/s"), {}, {});
    dialog.show();
    for (const char *hidden : {"mcpArgLabel", "mcpArgEdit", "copyMcpArgButton", "seerixArgLabel", "seerixArgEdit",
                               "copySeerixArgButton", "seerixEnvironmentGroup"})
        EXPECT_TRUE(child<QWidget>(dialog, hidden)->isHidden()) << hidden;
    EXPECT_EQ(child<QLineEdit>(dialog, "seerixValueEdit")->text(), QStringLiteral("/s"));

    // Close rejects.
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    // Close ends the dialog as a rejection, emitted once, so a caller that execs it sees Rejected.
    QTest::mouseClick(child<QPushButton>(dialog, "closeButton"), Qt::LeftButton);
    EXPECT_EQ(rejected.count(), 1);
}

TEST(ManualInstructionsDialog, ANarrowWindowRaisesTheMinimumHeight)
{
    ManualInstructionsDialog dialog(QStringLiteral("/m"), {QStringLiteral("--x")}, QStringLiteral("/s"),
                                    {QStringLiteral("--y")}, {});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_GE(dialog.height(), dialog.minimumHeight());
    // Wide enough for the help text on one line.
    dialog.resize(1600, dialog.height());
    // The minimum height while the help text fits on one line; the narrow case below must exceed
    // it.
    const int wideMinimum = dialog.minimumHeight();

    // As narrow as the commands' rows allow.
    dialog.resize(260, dialog.height());
    // At 260 pixels the help label wraps, its height for that width grows, and the dialog's
    // minimum height has to follow it.
    EXPECT_GT(dialog.minimumHeight(), wideMinimum) << "the help text wraps into more lines";
    EXPECT_GE(dialog.height(), dialog.minimumHeight());
    // The minimum is never below what the layout needs at the current width, so a narrow window
    // cannot clip its content.
    EXPECT_GE(dialog.minimumHeight(), dialog.layout()->heightForWidth(dialog.width()));
    // Activating the layout applies the geometry before the labels' heights are read.
    dialog.layout()->activate();
    // Nothing is clipped: each wrapped label has the height its text needs at its width.
    for (const char *name : {"helpLabel", "label"}) {
        auto *label = child<QLabel>(dialog, name);
        // Only word-wrapping labels have a height that depends on their width; the others are
        // skipped.
        if (label->wordWrap()) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << name;
        }
    }
    auto *help = child<QLabel>(dialog, "helpLabel");
    // A height above two line spacings shows the help text spans at least three lines at this
    // width.
    EXPECT_GT(help->height(), help->fontMetrics().lineSpacing() * 2) << "wrapped over several lines";

    // After widening again, the minimum is checked only against a loose bound of forty text lines.
    dialog.resize(851, dialog.height());
    EXPECT_LT(dialog.minimumHeight(), help->fontMetrics().lineSpacing() * 40);
}

TEST(ManualInstructionsDialog, TheDocumentationLinkGoesThroughTheUrlOpener)
{
    // The recorder collects every address the dialog asks to open; opened() lists them in order.
    RecordingUrlOpener opener;
    ManualInstructionsDialog dialog(QStringLiteral("/m"), {}, QStringLiteral("/s"), {}, {});
    auto *label = child<QLabel>(dialog, "label");
    // With external links off, QLabel emits linkActivated instead of opening the address itself,
    // so the dialog's own handler decides.
    EXPECT_FALSE(label->openExternalLinks());
    EXPECT_TRUE(label->text().contains(QLatin1String("/zentrel/docs/ai-tools/")));
    emit label->linkActivated(QStringLiteral("https://www.varnek.example/zentrel/docs/ai-tools/"));
    // A file address is activated too, yet the final check shows that only the https address
    // reached the opener.
    emit label->linkActivated(QStringLiteral("file:///etc/passwd"));
    EXPECT_EQ(opener.opened(), QList<QUrl>{QUrl(QStringLiteral("https://www.varnek.example/zentrel/docs/ai-tools/"))});
}

} // namespace manualinstructionsdialog_test
