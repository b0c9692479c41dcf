// The account menu in the editor's own window, made through the window's seam as the program
// installs it, under the UI test mode: where its parts sit and that it starts nothing.

#include "account/ui/accountui.h"

#include "app/editorseams.h"
#include "app/zentrel_editor.h"

#include <QAction>
#include <QApplication>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace file_accountwindow_test {

TEST(AccountMenuInTheWindow, TheProgramsFactoryPutsItBeforeHelpAndStartsNothing)
{
    // The test mode is set before the window exists, so the account menu built inside it starts no
    // timer, watcher or command.
    qApp->setProperty("editorUiTestMode", true);
    EditorSeams seams = editorSeams();
    // The seam's account-menu factory is set to the program's own, and the earlier seams are kept
    // so they can be restored.
    seams.makeAccountMenu = makeAccountMenu;
    const EditorSeams previous = setEditorSeams(seams);
    {
        // The window lives in this block, so it and its account menu are destroyed before the
        // seams and the test mode are restored.
        zentrel_editor window;
        auto *ui = qobject_cast<AccountUi *>(window.accountMenu());
        ASSERT_NE(ui, nullptr);
        EXPECT_EQ(ui->objectName(), QStringLiteral("zentrelAccountUi"));

        const QList<QAction *> menus = window.menuBar()->actions();
        int account = -1;
        int help = -1;
        // The menus are found by object name, since the editor's menu bar holds more menus than
        // Account and Help.
        for (int i = 0; i < menus.size(); ++i) {
            if (menus[i]->menu() && menus[i]->menu()->objectName() == QLatin1String("menuAccount"))
                account = i;
            if (menus[i]->menu() && menus[i]->menu()->objectName() == QLatin1String("menu_Help"))
                help = i;
        }
        ASSERT_GE(account, 0);
        // The account menu sits directly before Help.
        EXPECT_EQ(account + 1, help);
        EXPECT_EQ(menus[account]->text(), QStringLiteral("&Account"));

        QAction *signIn = window.findChild<QAction *>(QStringLiteral("actionAccountSignIn"));
        ASSERT_NE(signIn, nullptr);
        EXPECT_FALSE(signIn->isVisible());
        const QList<QAction *> tools = ui->toolBar()->actions();
        // The hidden sign-in action sits directly before the AI Tools action on the UI's own
        // toolbar.
        EXPECT_EQ(tools.indexOf(signIn) + 1, tools.indexOf(ui->aiToolsAction()));
        QLabel *status = window.statusBar()->findChild<QLabel *>(QStringLiteral("zentrelAccountStatus"));
        ASSERT_NE(status, nullptr);
        // The label reads Signed out even though no status has been read.
        EXPECT_EQ(status->text(), QStringLiteral("Signed out"));

        // A short wait gives any queued start a chance to run before the counts are checked.
        QTest::qWait(20);
        EXPECT_EQ(ui->commandsStarted(), 0);
        EXPECT_TRUE(ui->findChildren<QTimer *>().isEmpty());
        EXPECT_TRUE(ui->findChildren<QFileSystemWatcher *>().isEmpty());
    }
    setEditorSeams(previous);
    qApp->setProperty("editorUiTestMode", QVariant());
}

} // namespace file_accountwindow_test
