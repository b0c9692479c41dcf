// The account menu in a window offscreen, against the fake account service with the in-memory
// keyring, the scripted dialogs and the scripted browser as the URL opener: what it adds to the
// window, the sign-in through the browser and the steps that follow it, sign-out, the boxes, the
// bridge's notice, the polls and their follow-ups, cancelling a sign-in, renaming, and the default
// computer name.

#include "account/ui/accountui.h"

#include "account/accountstore.h"
#include "account/accounttimings.h"
#include "account/secretstore.h"
#include "account/ui/statemodel.h"
#include "uicommon/sizedprogressdialog.h"
#include "uicommon/urlopener.h"

#include "account/accountfixture.h"
#include "support/account/fakeaccount.h"
#include "support/account/scriptedbrowser.h"
#include "support/scripteddialogs.h"
#include "support/accountserviceconfig.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileSystemWatcher>
#include <QInputDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace file_accountui_test {

using account_fixture::kNow;
using zttest::FakeAccountFault;
using zttest::FakeAccountService;
using zttest::ScriptedBrowser;

// Upper bound in milliseconds for every wait in these tests; a wait that runs out fails its
// assertion instead of hanging the run.
constexpr int kBoundMs = 30000;
// The account page holds an ampersand in its path, so the tests can see it escaped as &amp; in a
// rich-text box and kept raw in an opened address or plain text.
const QString kAccountPage = QStringLiteral("https://account.varnek.example/a&b/account/");

// Turns the fake's std::string values into QString, reading them as UTF-8.
QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

// Prefixes a route with the fake's service path, giving the full path a fault matches, such as
// "v1/authorizations" in the failed sign-in test.
std::string hubPath(const std::string &route)
{
    return std::string(FakeAccountService::kServicePath) + route;
}

// The URL opener of these tests: every address is recorded; the fake's http pages go to the
// scripted browser, which follows the sign-in to the editor's callback.
class BrowserOpener final : public IUrlOpener
{
public:
    // Installs itself as the process-wide opener and keeps the opener it replaced, so nested
    // openers restore in reverse order of creation.
    explicit BrowserOpener(ScriptedBrowser::Mode mode) : browser(mode), m_previous(setUrlOpener(this)) {}
    // Waits for the scripted browser to finish the page it follows before putting back the earlier
    // opener, so no callback arrives after this opener is gone.
    ~BrowserOpener() override
    {
        browser.wait();
        setUrlOpener(m_previous);
    }
    // Only http addresses, the fake's sign-in pages, reach the scripted browser; the result is
    // false only for an https address while refuseWebPages is set, which is how a failed open
    // reaches the code under test.
    bool openUrl(const QUrl &url) override
    {
        opened << url;
        if (url.scheme() == QLatin1String("http"))
            browser.open(url.toString().toStdString());
        return !(refuseWebPages && url.scheme() == QLatin1String("https"));
    }

    // As a machine without a browser answers the account's own pages.
    bool refuseWebPages = false;
    // Follows the sign-in page according to its mode: Approve completes it, and Never leaves the
    // sign-in waiting for its callback.
    ScriptedBrowser browser;
    // Every address given to openUrl, in order, including the ones refused.
    QList<QUrl> opened;

private:
    // The opener in place before this one, restored by the destructor.
    IUrlOpener *m_previous;
};

class AccountUiTest : public account_fixture::AccountDirectory
{
protected:
    // The order matters: the fake must run and have its clock and user before its URLs go into
    // config, and the factory captures a copy, so later edits to config do not reach the code
    // under test. With the host name fixed to "studio", the default computer name is "studio ·
    // Linux". The test-mode property is what keeps the UI from starting a timer, a watcher or a
    // command on its own.
    void SetUp() override
    {
        AccountDirectory::SetUp();
        ASSERT_TRUE(fake.isRunning());
        fake.setNowSeconds(kNow);
        // The display name holds an ampersand, so the menu's label can be checked for a doubled
        // ampersand that shows as no mnemonic.
        fake.setUser("user-1", std::string("A&B"));
        useAccountService(config, q(fake.issuerUrl()), q(fake.serviceUrl()));
        config.accountPageUrl = kAccountPage;
        config.editorVersion = QStringLiteral("1.0.0");
        config.seerixEndpoint = QStringLiteral("https://seerix.varnek.example/zentrel/seerix/v1.0.0/mcp");
        const ztaccount::AccountConfig installed = config;
        ztaccount::setAccountConfigFactory([installed] { return installed; });
        secrets.install();
        setHostNameSource([] { return QStringLiteral("studio"); });
        qApp->setProperty("editorUiTestMode", true);

        // A menu bar with a Help menu named menu_Help, a toolbar ending in an AI Tools action, and
        // a status bar: the places where the account UI puts its menu, its sign-in button and its
        // status label.
        window.setMenuBar(new QMenuBar(&window));
        QMenu *help = window.menuBar()->addMenu(QStringLiteral("&Help"));
        help->setObjectName(QStringLiteral("menu_Help"));
        toolBar = window.addToolBar(QStringLiteral("Main"));
        aiTools = toolBar->addAction(QStringLiteral("AI Tools"));
        window.setStatusBar(new QStatusBar(&window));
        window.show();
    }
    // The UI is deleted before the test mode and the host-name and config seams it relied on are
    // cleared; ui is null when a test never built it, and deleting null does nothing.
    void TearDown() override
    {
        delete ui;
        qApp->setProperty("editorUiTestMode", QVariant());
        setHostNameSource(nullptr);
        ztaccount::setAccountConfigFactory(nullptr);
        AccountDirectory::TearDown();
    }

    // The menu in the window; once the first status is read (the test mode starts no command), the
    // Sign In button shows.
    void makeUi(bool readStatus = true)
    {
        // The same window, toolbar and action go both to the constructor and to setup.
        ui = new AccountUi(&window, toolBar, aiTools);
        ui->setup(&window, toolBar, aiTools);
        if (readStatus) {
            // The test mode starts nothing, so the first status read is a poll started by hand.
            ui->startCommand(QStringLiteral("poll"));
            ASSERT_TRUE(settle());
            ASSERT_TRUE(signInButton()->isVisible());
            // 1000 ms is enough for the next poll to run: in the spacing test a poll 500 ms after
            // another is dropped, while one 1000 ms after makeUi's poll starts.
            clock.advance(1000);
        }
    }
    // Every command has finished and none is about to start (the follow-ups are posted with
    // zero-delay timers).
    bool settle()
    {
        // Two rounds of event processing let a follow-up posted with a zero-delay timer start; if
        // the started count moved, the check fails and is tried again. The result is false only
        // when 30 s pass first.
        return QTest::qWaitFor(
            [this] {
                if (ui->isBusy())
                    return false;
                const int started = ui->commandsStarted();
                QCoreApplication::processEvents();
                QCoreApplication::processEvents();
                return !ui->isBusy() && ui->commandsStarted() == started;
            },
            kBoundMs);
    }
    // Looks for the action whose data is the given key, in the Account menu and one level of
    // submenus; returns null when no action has it.
    QAction *menuAction(const char *data) const
    {
        for (QAction *action : menu()->actions()) {
            if (action->data().toString() == QLatin1String(data))
                return action;
            if (action->menu()) {
                for (QAction *inner : action->menu()->actions()) {
                    if (inner->data().toString() == QLatin1String(data))
                        return inner;
                }
            }
        }
        return nullptr;
    }
    // These helpers find the UI's parts by the object names it gives them, the same names a user's
    // style or a test would use.
    QMenu *menu() const { return window.findChild<QMenu *>(QStringLiteral("menuAccount")); }
    QString statusText() const { return window.findChild<QLabel *>(QStringLiteral("zentrelAccountStatus"))->text(); }
    QToolButton *signInButton() const { return window.findChild<QToolButton *>(QStringLiteral("accountSignInButton")); }
    SizedProgressDialog *progressDialog() const { return window.findChild<SizedProgressDialog *>(); }
    int requestsEndingIn(const std::string &suffix) const
    {
        int count = 0;
        for (const auto &request : fake.requests()) {
            // Checking the length first keeps compare's start position inside the path, so a path
            // shorter than the suffix is skipped.
            if (request.path.size() >= suffix.size()
                && request.path.compare(request.path.size() - suffix.size(), suffix.size(), suffix) == 0)
                ++count;
        }
        return count;
    }
    // The generation stored in account_context; cancelling a sign-in raises it, as the cancel test
    // checks.
    qint64 storedGeneration() const { return query("SELECT generation FROM account_context").toLongLong(); }

    // A sign-in through the menu's button with the browser approving; true when signed in.
    bool signInThroughTheBrowser(BrowserOpener &opener)
    {
        // The browser is waited for after settling, so its thread has finished before the opener
        // goes; the result is the signed-in state read once all commands ended.
        signInButton()->click();
        const bool done = settle() && ui->model()->signedIn();
        opener.browser.wait();
        return done;
    }

    // Members are destroyed in reverse order, so the window goes before the fake service it talks
    // to.
    FakeAccountService fake;
    QMainWindow window;
    QToolBar *toolBar = nullptr;
    QAction *aiTools = nullptr;
    // Built by makeUi and deleted in TearDown.
    AccountUi *ui = nullptr;
};

TEST_F(AccountUiTest, TheMenuStandsBeforeHelpAndTheTestModeStartsNothing)
{
    // The status is not read here, so the hidden sign-in action shows the state before any
    // command.
    makeUi(false);
    QList<QAction *> menus = window.menuBar()->actions();
    // The window holds only Help, so exactly two menus means the account menu was added and
    // inserted before Help.
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus[0]->menu()->objectName(), QStringLiteral("menuAccount"));
    EXPECT_EQ(menus[0]->text(), QStringLiteral("&Account"));
    EXPECT_EQ(menus[1]->menu()->objectName(), QStringLiteral("menu_Help"));
    QAction *signInAction = window.findChild<QAction *>(QStringLiteral("actionAccountSignIn"));
    ASSERT_NE(signInAction, nullptr);
    EXPECT_FALSE(signInAction->isVisible());
    // The sign-in action sits directly before the AI Tools action on the toolbar.
    EXPECT_EQ(toolBar->actions().indexOf(signInAction) + 1, toolBar->actions().indexOf(aiTools));
    EXPECT_EQ(window.statusBar()->findChild<QLabel *>(QStringLiteral("zentrelAccountStatus"))->accessibleName(),
        QStringLiteral("Varnek Account status"));

    // A short wait gives any queued start a chance to run before the counts are checked.
    QTest::qWait(50);
    EXPECT_EQ(ui->commandsStarted(), 0);
    EXPECT_TRUE(ui->findChildren<QTimer *>().isEmpty());
    EXPECT_TRUE(ui->findChildren<QFileSystemWatcher *>().isEmpty());
    EXPECT_EQ(fake.requests().size(), 0u);
}

TEST_F(AccountUiTest, OutsideTheTestModeTheTimerTheWatcherAndTheStartUpRun)
{
    // With the mode set to false, setup arms the 2000 ms timer, watches the account folder and
    // runs a start-up command without a call from the test.
    qApp->setProperty("editorUiTestMode", false);
    makeUi(false);
    const QList<QTimer *> timers = ui->findChildren<QTimer *>();
    ASSERT_EQ(timers.size(), 1);
    EXPECT_TRUE(timers[0]->isActive());
    EXPECT_EQ(timers[0]->interval(), 2000);
    const QList<QFileSystemWatcher *> watchers = ui->findChildren<QFileSystemWatcher *>();
    ASSERT_EQ(watchers.size(), 1);
    EXPECT_EQ(watchers[0]->directories(), QStringList{config.accountDir});
    // The start-up command begins from the event loop, so the wait is for it to start before
    // settling.
    ASSERT_TRUE(QTest::qWaitFor([this] { return ui->commandsStarted() >= 1; }, kBoundMs));
    ASSERT_TRUE(settle());
    EXPECT_EQ(statusText(), QStringLiteral("Signed out"));
    EXPECT_TRUE(window.findChild<QAction *>(QStringLiteral("actionAccountSignIn"))->isVisible());
}

TEST_F(AccountUiTest, SignInThroughTheBrowserThenStartUpSeerixAndSignOut)
{
    makeUi();
    BrowserOpener opener(ScriptedBrowser::Mode::Approve);
    signInButton()->click();
    // The progress dialog is checked right after the click, while the sign-in still waits for the
    // browser.
    SizedProgressDialog *dialog = progressDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Varnek Account"));
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_TRUE(settle());
    opener.browser.wait();

    EXPECT_TRUE(ui->model()->signedIn());
    EXPECT_EQ(progressDialog(), nullptr);
    EXPECT_EQ(statusText(), QStringLiteral("Signed in"));
    // The displayed text keeps one ampersand: doubled, it is no mnemonic.
    EXPECT_EQ(menu()->actions().value(0)->text(), QStringLiteral("Signed in as: A&&B"));
    EXPECT_EQ(menu()->actions().value(1)->text(), QStringLiteral("This computer: studio \u00b7 Linux"));
    EXPECT_FALSE(window.findChild<QAction *>(QStringLiteral("actionAccountSignIn"))->isVisible());
    EXPECT_FALSE(menuAction("login")->isVisible());
    EXPECT_TRUE(menuAction("logout")->isVisible());
    // The sign-in is followed by the start-up step, then the Seerix step.
    EXPECT_EQ(requestsEndingIn("/seerix-credentials"), 1);
    // The count includes makeUi's poll, so at least three covers the sign-in and the steps that
    // follow it.
    EXPECT_GE(ui->commandsStarted(), 3);
    ASSERT_FALSE(opener.opened.isEmpty());
    // The sign-in page is exactly one path segment below /zentrel/hub/browser/.
    EXPECT_EQ(opener.opened[0].path(), QStringLiteral("/zentrel/hub/browser/") + opener.opened[0].fileName());
    EXPECT_EQ(opener.browser.result().status, 200);

    ScriptedDialogs dialogs;
    // The confirmation is answered Yes; the count checked afterwards shows sign-out adds no second
    // box.
    dialogs.answerButton(QMessageBox::Yes);
    menuAction("logout")->trigger();
    ASSERT_EQ(dialogs.count(ScriptedDialogs::Kind::MessageBox), 1);
    EXPECT_EQ(dialogs.last(ScriptedDialogs::Kind::MessageBox).message.title, QStringLiteral("Sign Out"));
    EXPECT_EQ(dialogs.last(ScriptedDialogs::Kind::MessageBox).message.text,
        QStringLiteral("Are you sure you want to sign out?"));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(ui->model()->signedIn());
    EXPECT_EQ(statusText(), QStringLiteral("Signed out"));
    EXPECT_TRUE(window.findChild<QAction *>(QStringLiteral("actionAccountSignIn"))->isVisible());
    EXPECT_EQ(dialogs.count(ScriptedDialogs::Kind::MessageBox), 1);
}

TEST_F(AccountUiTest, KeyringPromptsOnlyForTheStepsAUserOrTheStartBegins)
{
    makeUi();
    {
        BrowserOpener opener(ScriptedBrowser::Mode::Approve);
        ASSERT_TRUE(signInThroughTheBrowser(opener));
    }
    struct Case
    {
        const char *command;
        ztaccount::KeyringPrompt prompt;
    };
    const Case cases[] = {
        {"poll", ztaccount::KeyringPrompt::Never},
        {"seerix", ztaccount::KeyringPrompt::Never},
        {"startup", ztaccount::KeyringPrompt::Allowed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        // 2000 ms keeps the poll from being dropped as too soon after the previous command.
        clock.advance(2000);
        secrets.clearCalls();
        ui->startCommand(QLatin1String(c.command));
        // Waiting only for the command to end, not settling, reads the keyring calls before any
        // follow-up command adds its own.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !ui->isBusy(); }, kBoundMs));
        const auto calls = secrets.calls();
        ASSERT_FALSE(calls.empty());
        // The status read that ends every command never prompts; the command's own calls do as set.
        bool sawCommandMode = false;
        for (const auto &call : calls)
            sawCommandMode = sawCommandMode || call.prompt == c.prompt;
        EXPECT_TRUE(sawCommandMode);
        // With Allowed, one prompting call is enough, since the closing status read never prompts;
        // with Never, every call must be Never.
        if (c.prompt == ztaccount::KeyringPrompt::Never) {
            for (const auto &call : calls)
                EXPECT_EQ(call.prompt, ztaccount::KeyringPrompt::Never) << call.operation.toStdString();
        }
        // Follow-ups finish before the next case clears the recorded calls.
        ASSERT_TRUE(settle());
    }
}

TEST_F(AccountUiTest, FailedSignInsShowTheirBoxes)
{
    struct Case
    {
        const char *name;
        int status;
        const char *error;
        QString title;
        QMessageBox::StandardButtons buttons;
        Qt::TextFormat format;
        QString text;
    };
    // The limit error gives a rich-text box linking the account page plus "zentrel/", with the
    // ampersand escaped; any other error text is shown as plain text, so markup in it shows as
    // typed.
    const Case cases[] = {
        {"limit", 409, "installation_limit", QStringLiteral("Installation limit reached"), QMessageBox::Close,
            Qt::RichText,
            QStringLiteral("All installation slots are in use. <a "
                           "href=\"https://account.varnek.example/a&amp;b/account/zentrel/\">Manage installations</a> "
                           "to free a slot, then sign in again in Zentrel Editor.")},
        {"markup", 400, "<b>x</b>", QStringLiteral("Varnek Account"), QMessageBox::Ok, Qt::PlainText,
            QStringLiteral("<b>x</b>")},
    };
    makeUi();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Faults are cleared each round so only this case's fault answers the authorizations
        // request.
        fake.clearFaults();
        FakeAccountFault fault;
        fault.path = hubPath("v1/authorizations");
        fault.status = c.status;
        fault.error = c.error;
        fake.addFault(fault);
        // The dialogs and the opener live for one round; the opener's destructor waits for the
        // browser before the next case starts.
        ScriptedDialogs dialogs;
        BrowserOpener opener(ScriptedBrowser::Mode::Approve);
        signInButton()->click();
        ASSERT_TRUE(settle());
        ASSERT_EQ(dialogs.count(ScriptedDialogs::Kind::MessageBox), 1);
        const MessageBoxRequest box = dialogs.last(ScriptedDialogs::Kind::MessageBox).message;
        EXPECT_EQ(box.title, c.title);
        EXPECT_EQ(box.buttons, c.buttons);
        EXPECT_EQ(box.textFormat, c.format);
        EXPECT_EQ(box.text, c.text);
        EXPECT_EQ(box.icon, QMessageBox::Information);
        EXPECT_FALSE(ui->model()->signedIn());
        EXPECT_EQ(progressDialog(), nullptr);
    }
}

TEST_F(AccountUiTest, CancellingTheProgressDialogInvalidatesTheAccountWithoutABox)
{
    makeUi();
    ScriptedDialogs dialogs;
    // In Never mode the browser does not complete the sign-in, so the dialog stays open until
    // cancelled.
    BrowserOpener opener(ScriptedBrowser::Mode::Never);
    signInButton()->click();
    // The sign-in page reached the browser: the sign-in now waits for its callback.
    ASSERT_TRUE(QTest::qWaitFor([&opener] { return !opener.opened.isEmpty(); }, kBoundMs));
    const qint64 before = storedGeneration();
    ASSERT_NE(progressDialog(), nullptr);
    QPushButton *cancel = progressDialog()->findChild<QPushButton *>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    cancel->click();
    // The label and the raised generation are checked before settling: the click changes both at
    // once, while the running sign-in ends later.
    EXPECT_EQ(progressDialog()->labelText(), QStringLiteral("Cancelling sign-in\u2026"));
    EXPECT_GT(storedGeneration(), before);
    ASSERT_TRUE(settle());
    EXPECT_EQ(progressDialog(), nullptr);
    EXPECT_EQ(dialogs.count(ScriptedDialogs::Kind::MessageBox), 0);
    EXPECT_FALSE(ui->model()->signedIn());
}

TEST_F(AccountUiTest, SignInWhileAnotherEditorSignsInAsksToReturnThere)
{
    makeUi();
    // Another editor's sign-in: a pending login under the held account lock.
    ztaccount::AccountSnapshot snapshot = vaultedAccount();
    // A pending login in the state, with login.lock held below, is what the poll reads as a
    // sign-in running elsewhere.
    snapshot.state.insert(QStringLiteral("pendingLogin"), QJsonObject{{QStringLiteral("name"), QStringLiteral("x")}});
    {
        ztaccount::AccountStore store(config);
        ztaccount::AccountSnapshot current;
        QString error;
        ASSERT_TRUE(store.readSnapshot(current, secrets, error));
        // Only the state is replaced; the rest of the snapshot is committed as read.
        current.state = snapshot.state;
        ASSERT_TRUE(store.commitSnapshot(current, secrets, error)) << error.toStdString();
    }
    account_fixture::LockHolder holder(config.accountDir, "login.lock");
    ASSERT_TRUE(holder.holding());
    ui->startCommand(QStringLiteral("poll"));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(ui->model()->signingIn());

    ScriptedDialogs dialogs;
    signInButton()->click();
    ASSERT_EQ(dialogs.count(ScriptedDialogs::Kind::MessageBox), 1);
    const MessageBoxRequest box = dialogs.last(ScriptedDialogs::Kind::MessageBox).message;
    EXPECT_EQ(box.title, QStringLiteral("Sign In"));
    EXPECT_EQ(box.text, QStringLiteral("Sign-in is already in progress in another Zentrel Editor window. Return to "
                                       "that window to continue or cancel."));
    // The box is the whole answer: no command starts.
    EXPECT_FALSE(ui->isBusy());
}

TEST_F(AccountUiTest, TheBridgesNoticeIsShownOnce)
{
    makeUi();
    const ztaccount::AccountSnapshot snapshot = vaultedAccount();
    // A notice row carrying the current generation, the bridge's signal that this account was
    // signed out.
    ASSERT_TRUE(change(QStringLiteral("INSERT INTO seerix_notice VALUES(1,%1)").arg(snapshot.generation).toUtf8()));
    ScriptedDialogs dialogs;
    ui->onTimer();
    ASSERT_TRUE(settle());
    clock.advance(2000);
    // The second tick, 2000 ms later, reads the same row and must not show the box again.
    ui->onTimer();
    ASSERT_TRUE(settle());
    ASSERT_EQ(dialogs.count(ScriptedDialogs::Kind::MessageBox), 1);
    const MessageBoxRequest box = dialogs.last(ScriptedDialogs::Kind::MessageBox).message;
    EXPECT_EQ(box.title, QStringLiteral("Account sign-out"));
    EXPECT_EQ(box.text, QStringLiteral("MCP Sync error occurred. Please sign in again in Zentrel Editor."));
    EXPECT_EQ(box.icon, QMessageBox::Warning);
}

TEST_F(AccountUiTest, PollsAreSpacedAndAStartUpAskedWhileBusyRunsOnceTheCommandEnds)
{
    vaultedAccount(); // an account whose steps read the keyring
    makeUi(false);
    ui->startCommand(QStringLiteral("poll"));
    ASSERT_TRUE(settle());
    const int afterFirst = ui->commandsStarted();
    // 500 ms after the first poll a second one is dropped without starting; 1500 ms after it, one
    // starts.
    clock.advance(500);
    ui->startCommand(QStringLiteral("poll"));
    EXPECT_EQ(ui->commandsStarted(), afterFirst);
    EXPECT_FALSE(ui->isBusy());

    clock.advance(1000);
    ui->startCommand(QStringLiteral("poll"));
    ASSERT_TRUE(ui->isBusy());
    const int whileBusy = ui->commandsStarted();
    secrets.clearCalls();
    ui->startCommand(QStringLiteral("startup")); // while busy: kept pending
    ui->startCommand(QStringLiteral("poll"));    // while busy: dropped
    EXPECT_EQ(ui->commandsStarted(), whileBusy);
    ASSERT_TRUE(settle());
    // Once the poll is done the start-up runs, with its prompting keyring, then the Seerix step.
    EXPECT_EQ(ui->commandsStarted(), whileBusy + 2);
    bool prompted = false;
    for (const auto &call : secrets.calls())
        prompted = prompted || call.prompt == ztaccount::KeyringPrompt::Allowed;
    EXPECT_TRUE(prompted) << "the start-up step ran with its prompting keyring";
}

// A poll from the folder watcher can start between a step and the Seerix step it posts: that
// Seerix step runs once the poll is done instead of waiting for the next minute's step.
TEST_F(AccountUiTest, ASeerixStepAskedWhileBusyRunsOnceTheCommandEnds)
{
    vaultedAccount();
    makeUi(false);
    ui->startCommand(QStringLiteral("poll"));
    ASSERT_TRUE(settle());
    clock.advance(1000);
    ui->startCommand(QStringLiteral("poll"));
    ASSERT_TRUE(ui->isBusy());
    const int whileBusy = ui->commandsStarted();
    // A Seerix step asked while busy is held and runs once the poll ends, adding one command.
    ui->startCommand(QStringLiteral("seerix"));
    EXPECT_EQ(ui->commandsStarted(), whileBusy);
    ASSERT_TRUE(settle());
    EXPECT_EQ(ui->commandsStarted(), whileBusy + 1);
}

TEST_F(AccountUiTest, ManageAccountOpensThePageAndTheNextPollArmsTheFollowUps)
{
    makeUi();
    BrowserOpener opener(ScriptedBrowser::Mode::Approve);
    ASSERT_TRUE(signInThroughTheBrowser(opener));
    // Cleared so the first address recorded is the one the manage action opens.
    opener.opened.clear();
    clock.advance(2000);
    menuAction("manage")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&opener] { return !opener.opened.isEmpty(); }, kBoundMs));
    EXPECT_EQ(opener.opened[0].toString(), QStringLiteral("https://account.varnek.example/a&b/account/auth/login"));
    ASSERT_TRUE(settle());
    // The poll after the manage action sets ten follow-ups remaining in the stored state.
    EXPECT_EQ(read().state.value(QStringLiteral("accountFollowupRemaining")).toInt(), 10);
}

// The account page that no browser opens is reported with its address.
TEST_F(AccountUiTest, AnAccountPageNoBrowserOpensIsReportedWithItsAddress)
{
    makeUi();
    BrowserOpener opener(ScriptedBrowser::Mode::Approve);
    ASSERT_TRUE(signInThroughTheBrowser(opener));
    // From now on every https address fails to open, as on a machine without a browser.
    opener.refuseWebPages = true;
    ScriptedDialogs dialogs;
    clock.advance(2000);
    menuAction("manage")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&dialogs] { return dialogs.count(ScriptedDialogs::Kind::MessageBox) == 1; },
                                kBoundMs));
    const MessageBoxRequest box = dialogs.last(ScriptedDialogs::Kind::MessageBox).message;
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.informativeText, QStringLiteral("https://account.varnek.example/a&b/account/auth/login"));
    // The address is selectable, so a user can copy it into a browser by hand.
    EXPECT_TRUE(box.selectableText);
    ASSERT_TRUE(settle());
}

TEST_F(AccountUiTest, RenameValidatesTheNameAndReachesTheService)
{
    makeUi();
    BrowserOpener opener(ScriptedBrowser::Mode::Approve);
    ASSERT_TRUE(signInThroughTheBrowser(opener));
    const QString current = ui->model()->installationName();
    ASSERT_EQ(current, QStringLiteral("studio \u00b7 Linux"));

    ScriptedDialogs dialogs;
    // The callback stands in for the user: it checks the dialog, tries entries against the Save
    // button, then accepts with a padded name.
    dialogs.answerExec([&](QDialog *dialog) {
        auto *input = qobject_cast<QInputDialog *>(dialog);
        EXPECT_NE(input, nullptr);
        if (!input)
            return int(QDialog::Rejected);
        EXPECT_EQ(input->windowTitle(), QStringLiteral("Rename..."));
        EXPECT_EQ(input->labelText(), QStringLiteral("Computer name"));
        QPushButton *save = input->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        EXPECT_EQ(save->text(), QStringLiteral("Save"));
        struct Entry
        {
            QString text;
            bool enabled;
        };
        // The current name, a blank name and a name holding a tab keep Save disabled; surrounding
        // spaces alone do not, since they are trimmed.
        const Entry entries[] = {
            {current, false},
            {QStringLiteral("   "), false},
            {QStringLiteral("Studio\tMac"), false},
            {QStringLiteral("  Studio Mac  "), true},
        };
        for (const Entry &entry : entries) {
            input->setTextValue(entry.text);
            EXPECT_EQ(save->isEnabled(), entry.enabled) << entry.text.toStdString();
        }
        // 121 bytes: 119 ASCII and a two-byte character, which does not fit and goes whole.
        input->setTextValue(QString(119, QLatin1Char('a')) + QStringLiteral("\u00e9"));
        EXPECT_EQ(input->textValue(), QString(119, QLatin1Char('a')));
        input->setTextValue(QStringLiteral("  Studio Mac  "));
        return int(QDialog::Accepted);
    });
    menuAction("rename")->trigger();
    EXPECT_EQ(dialogs.count(ScriptedDialogs::Kind::Exec), 1);
    ASSERT_TRUE(settle());
    EXPECT_EQ(requestsEndingIn("/name"), 1);
    // The saved name is trimmed to "Studio Mac", and one request to the name route reached the
    // fake.
    EXPECT_EQ(ui->model()->installationName(), QStringLiteral("Studio Mac"));
    EXPECT_EQ(menu()->actions().value(1)->text(), QStringLiteral("This computer: Studio Mac"));
}

TEST_F(AccountUiTest, TheSignInButtonsToolTipShowsTheErrorAsTyped)
{
    makeUi(false);
    // An empty status object with an error string, so the tooltip carries the error while the
    // status stays Signed out.
    ui->model()->applyStatus(QJsonObject(), QStringLiteral("<b>keyring</b> & more"));
    QTextDocument shown;
    // Rendering the tooltip as HTML gives back the typed text, so the error's markup and ampersand
    // were escaped, not read as markup.
    shown.setHtml(signInButton()->toolTip());
    EXPECT_EQ(shown.toPlainText(), QStringLiteral("<b>keyring</b> & more"));
    EXPECT_EQ(statusText(), QStringLiteral("Signed out"));
}

TEST(DefaultComputerName, HostNamesAreCleanedAndCut)
{
    struct Case
    {
        QString host;
        QString name;
    };
    // The suffix " · Linux" is 9 UTF-8 bytes (the middle dot takes 2), so a host name is cut at
    // 111 bytes to keep the whole name within 120.
    const QString suffix = QStringLiteral(" \u00b7 Linux");
    // Whitespace inside the host name is removed as well as at its ends; 150 bytes of host are cut
    // to 111; 110 bytes plus a three-byte euro sign would make 113, so the sign goes whole; an
    // empty or blank host gives "Linux computer".
    const Case cases[] = {
        {QStringLiteral("studio"), QStringLiteral("studio") + suffix},
        {QStringLiteral("  stu\tdio\n "), QStringLiteral("studio") + suffix},
        {QString(150, QLatin1Char('h')), QString(111, QLatin1Char('h')) + suffix},
        // 110 bytes and a three-byte character: the character does not fit.
        {QString(110, QLatin1Char('h')) + QStringLiteral("\u20ac"), QString(110, QLatin1Char('h')) + suffix},
        {QString(), QStringLiteral("Linux computer")},
        {QStringLiteral(" \t "), QStringLiteral("Linux computer")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(defaultComputerName(c.host), c.name) << c.host.toStdString();
        // Whatever the host, the result stays within 120 UTF-8 bytes.
        EXPECT_LE(defaultComputerName(c.host).toUtf8().size(), 120);
    }
    // Without an argument, the name comes from the host-name source, which is cut the same way.
    setHostNameSource([] { return QString(150, QLatin1Char('x')); });
    EXPECT_EQ(defaultComputerName(), QString(111, QLatin1Char('x')) + suffix);
    setHostNameSource(nullptr);
}

} // namespace file_accountui_test
