/*
 * Ties the editor's main window to account operations: a tool bar sign-in button, a status bar
 * label and an Account menu, all kept in step with a StateModel. Each operation runs as a named
 * command on a single worker thread at a time. startCommand fills a Command record, runCommand
 * builds a keyring and an AccountClient on the worker, and the Result is queued back to
 * onCommandFinished on the UI thread. That function applies the status to the model and starts any
 * follow-up command. A timer and a watch on the account folder start "poll", and m_busy keeps a
 * second command from starting while one runs.
 */
#include "account/ui/accountui.h"

#include "account/accountclient.h"
#include "account/accountclock.h"
#include "account/accountconfig.h"
#include "account/accountstore.h"
#include "account/accounttimings.h"
#include "account/installationstate.h"
#include "account/platform.h"
#include "account/secretstore.h"
#include "account/seerixstorage.h"
#include "account/ui/statemodel.h"
#include "app/zentrel_editor.h"
#include "catalog/privatefiles.h"
#include "uicommon/dialogs.h"
#include "uicommon/sizedprogressdialog.h"
#include "uicommon/urlopener.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileSystemWatcher>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QSysInfo>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include <memory>

namespace {

// A function-local static, so the source exists on first use; it stays empty until
// setHostNameSource sets one.
HostNameSource &hostNameSource()
{
    static HostNameSource source;
    return source;
}

// Other_Control is the Unicode Cc category, the C0 and C1 control codes; format and other
// invisible characters pass.
bool hasControlCharacter(const QString &text)
{
    for (const QChar ch : text) {
        if (ch.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// "&" doubled, so that a menu text shows it instead of taking it as a mnemonic.
QString menuText(const QString &text)
{
    QString doubled = text;
    return doubled.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Whether a keyring call of `command` may ask the user to unlock the keyring: only the steps a
// user's action or the editor's start begins.
ztaccount::KeyringPrompt keyringPromptFor(const QString &command)
{
    // Background commands such as "poll" and "seerix" get Never, so they never bring up an unlock
    // prompt.
    static const QStringList prompting{QStringLiteral("login"), QStringLiteral("logout"), QStringLiteral("rename"),
        QStringLiteral("startup")};
    return prompting.contains(command) ? ztaccount::KeyringPrompt::Allowed : ztaccount::KeyringPrompt::Never;
}

const char kSave[] = "Save";

} // namespace

// The source is replaced for the whole process; an empty source makes machineHostName fall back to
// QSysInfo.
void setHostNameSource(HostNameSource source)
{
    hostNameSource() = std::move(source);
}

QString machineHostName()
{
    return hostNameSource() ? hostNameSource()() : QSysInfo::machineHostName();
}

// Control characters are removed and the rest is trimmed. The suffix is a space, a middle dot (two
// UTF-8 bytes), a space and the platform name; for a five-byte platform name that is 9 bytes, so
// the host part is cut to kComputerNameMaxBytes minus 9 bytes. An empty host gives the platform
// name followed by " computer".
QString defaultComputerName(const QString &hostName)
{
    const QString platform = QString::fromLatin1(ztaccount::kOsDisplayName);
    QString cleaned;
    for (const QChar ch : hostName) {
        if (ch.category() != QChar::Other_Control)
            cleaned.append(ch);
    }
    cleaned = cleaned.trimmed();
    if (cleaned.isEmpty())
        return platform + QStringLiteral(" computer");
    const QString suffix = QStringLiteral(" \u00b7 ") + platform;
    const int room = kComputerNameMaxBytes - suffix.toUtf8().size();
    return ztaccount::truncateUtf8(cleaned, room) + suffix;
}

QString defaultComputerName()
{
    return defaultComputerName(machineHostName());
}

// Builds no widgets; setup must follow, as makeAccountMenu does.
AccountUi::AccountUi(QMainWindow *window, QToolBar *toolBar, QAction *aiToolsAction)
    : AccountMenu(window, toolBar, aiToolsAction), m_window(window)
{
}

// runCommand reads m_cancelRequested and queues calls to this object, so cancellation is flagged
// first and the worker is joined before the members go away; the join waits for the running
// command to return.
AccountUi::~AccountUi()
{
    m_browserContext.cancel();
    m_cancelRequested = true;
    if (m_loginInProgress)
        invalidateAccount();
    if (m_worker.joinable())
        m_worker.join();
}

void AccountUi::setup(QMainWindow *window, QToolBar *toolBar, QAction *beforeAction)
{
    m_window = window;

    m_signInButton = new QToolButton(window);
    m_signInButton->setObjectName(QStringLiteral("accountSignInButton"));
    m_signInButton->setText(tr("Sign In"));
    m_signInButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Out of the keyboard's focus chain, as the tool bar's own buttons are.
    m_signInButton->setFocusPolicy(Qt::NoFocus);
    // The button sits in the tool bar before the given action and stays hidden until the model
    // reports the signed-out state.
    m_signInToolAction = toolBar->insertWidget(beforeAction, m_signInButton);
    m_signInToolAction->setObjectName(QStringLiteral("actionAccountSignIn"));
    m_signInToolAction->setVisible(false);

    m_statusLabel = new QLabel(window);
    m_statusLabel->setObjectName(QStringLiteral("zentrelAccountStatus"));
    m_statusLabel->setAccessibleName(tr("Varnek Account status"));
    m_statusLabel->setTextFormat(Qt::PlainText);
    m_statusLabel->setMargin(2);
    // Inserted at index 0, so the label is the first widget in the status bar.
    window->statusBar()->insertWidget(0, m_statusLabel);

    QMenuBar *menuBar = window->menuBar();
    m_menu = new QMenu(tr("&Account"), menuBar);
    m_menu->setObjectName(QStringLiteral("menuAccount"));
    QAction *helpMenuAction = nullptr;
    // The Account menu goes before the menu named "menu_Help" if one exists, and at the end of the
    // menu bar otherwise.
    for (QAction *action : menuBar->actions()) {
        if (action->menu() && action->menu()->objectName() == QLatin1String("menu_Help")) {
            helpMenuAction = action;
            break;
        }
    }
    if (helpMenuAction)
        menuBar->insertMenu(helpMenuAction, m_menu);
    else
        menuBar->addMenu(m_menu);

    m_model = new ztaccount::StateModel(this);

    // Disabled, so it only shows the signed-in name.
    m_identityAction = m_menu->addAction(QString());
    m_identityAction->setEnabled(false);
    m_computerMenu = new QMenu(m_menu);
    QAction *renameAction = m_computerMenu->addAction(tr("Rename\u2026"));
    // These data strings are what onMenuTriggered dispatches on; "rename", "logout" and "login"
    // are also the command names passed to startCommand.
    renameAction->setData(QStringLiteral("rename"));
    m_computerMenuAction = m_menu->addMenu(m_computerMenu);
    m_manageAction = m_menu->addAction(tr("&Manage Account"));
    m_manageAction->setData(QStringLiteral("manage"));
    m_separator = m_menu->addSeparator();
    m_signOutAction = m_menu->addAction(tr("&Sign Out"));
    m_signOutAction->setData(QStringLiteral("logout"));
    m_signInMenuAction = m_menu->addAction(tr("&Sign In"));
    m_signInMenuAction->setData(QStringLiteral("login"));

    connect(m_model, &ztaccount::StateModel::signedOutChanged, m_signInToolAction, &QAction::setVisible);
    connect(m_model, &ztaccount::StateModel::signedInChanged, this, [this] {
        updateStatus();
        updateMenu();
    });
    connect(m_model, &ztaccount::StateModel::errorChanged, this, &AccountUi::updateStatus);
    connect(m_model, &ztaccount::StateModel::displayNameChanged, this, &AccountUi::updateMenu);
    connect(m_model, &ztaccount::StateModel::installationNameChanged, this, &AccountUi::updateMenu);
    connect(m_menu, &QMenu::aboutToShow, this, [this] {
        emit contextHelpRequested();
        updateMenu();
    });
    connect(m_computerMenu, &QMenu::aboutToShow, this, &AccountMenu::contextHelpRequested);
    // Each entry on its own: a menu's triggered signal reaches the parent menu for a submenu's entry
    // only when it was chosen with the mouse, and then twice.
    for (QAction *action : {renameAction, m_manageAction, m_signOutAction, m_signInMenuAction})
        connect(action, &QAction::triggered, this, [this, action] { onMenuTriggered(action); });
    connect(m_signInButton, &QToolButton::clicked, this, &AccountUi::onSignIn);

    // Sets the menu and status before any status has arrived from a command.
    updateMenu();
    updateStatus();

    // In test mode no timer, watcher or startup command is created, so the UI only changes through
    // direct calls.
    if (qApp->property("editorUiTestMode").toBool())
        return;

    const ztaccount::AccountTimings timings = ztaccount::accountTimings();
    m_timer = new QTimer(this);
    m_timer->setInterval(int(timings.menuPollPeriodMs));
    connect(m_timer, &QTimer::timeout, this, &AccountUi::onTimer);
    m_timer->start();

    const QString accountDir = ztaccount::AccountConfig().accountDir;
    // The folder is watched only if it can be made private; a change starts "poll" when idle, and
    // startCommand still applies its poll rate limit.
    if (!accountDir.isEmpty() && makePrivateFolder(accountDir)) {
        m_watcher = new QFileSystemWatcher(QStringList{accountDir}, this);
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
            if (!m_busy)
                startCommand(QStringLiteral("poll"));
        });
    }

    // Deferred to the event loop so that it runs after setup and its caller have returned.
    QTimer::singleShot(0, this, [this] { startCommand(QStringLiteral("startup")); });
}

// An open modal dialog that is the main window or sits inside it becomes the parent, so message
// boxes stack on top of it; otherwise the main window is used.
QWidget *AccountUi::dialogParent() const
{
    QWidget *modal = QApplication::activeModalWidget();
    if (modal && (modal == m_window || (m_window && m_window->isAncestorOf(modal))))
        return modal;
    return m_window;
}

// CustomizeWindowHint with only these hints gives a title bar with a system menu and a close
// button, without minimize or maximize buttons.
Qt::WindowFlags AccountUi::dialogFlags()
{
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint;
}

void AccountUi::startCommand(const QString &command, const QString &argument, const QString &generation,
    qint64 nameRevision)
{
    const bool startup = command == QLatin1String("startup");
    const bool poll = command == QLatin1String("poll");
    // Remembered before the busy check, so a startup that cannot run now is started later by
    // onCommandFinished.
    if (startup)
        m_startupPending = true;
    // While a command runs or the rename dialog is open, commands are dropped; only "seerix" is
    // flagged to run later.
    if (m_busy || m_renameDialogOpen) {
        if (command == QLatin1String("seerix"))
            m_seerixPending = true;
        return;
    }
    // A pending startup takes the place of the poll, since startup also runs the full tick.
    if (poll && m_startupPending) {
        startCommand(QStringLiteral("startup"));
        return;
    }
    if (startup)
        m_startupPending = false;
    if (command == QLatin1String("seerix"))
        m_seerixPending = false;

    const ztaccount::AccountTimings timings = ztaccount::accountTimings();
    if (poll) {
        const qint64 nowMs = ztaccount::steadyClockMs();
        // A negative m_lastPollMs lets the first poll through. After that, with a minimum interval
        // of 1000 and the last poll at 5000, a poll at 5600 is skipped and one at 6000 runs; a
        // clock that seems to go backwards also skips the poll.
        if (m_lastPollMs >= 0 && (nowMs < m_lastPollMs || nowMs - m_lastPollMs < timings.menuPollMinIntervalMs))
            return;
        m_lastPollMs = nowMs;
    }

    // The previous worker has already posted its result, but its thread is joined before the
    // member is reused.
    if (m_worker.joinable())
        m_worker.join();
    m_busy = true;
    m_computerMenuAction->setEnabled(false);
    m_loginInProgress = command == QLatin1String("login");
    m_cancelRequested = false;

    if (m_loginInProgress) {
        QWidget *parent = dialogParent();
        // The browser context is tied to the dialog parent's window, and the progress dialog lets
        // the user cancel.
        m_browserContext = ztbrowser::makeContext(parent ? parent->window()->windowHandle() : nullptr);
        m_progressDialog = makeSignInProgressDialog(parent);
        connect(m_progressDialog, &QProgressDialog::canceled, this, &AccountUi::onCancelSignIn);
        m_progressDialog->show();
        m_signInButton->setText(tr("Sign In"));
    }

    Command record;
    record.ui = this;
    record.command = command;
    record.argument = argument;
    record.generation = generation;
    record.nameRevision = nameRevision;
    const qint64 now = ztaccount::nowSeconds();
    if (poll) {
        // The tick runs when the interval has passed, when the wall clock has moved back, or when
        // a follow-up due time has been reached. For example, with an interval of 300 and the last
        // check at 1000, a poll at 1300 runs the tick.
        record.runTick = now - m_lastTickCheck >= timings.menuTickIntervalSeconds || now < m_lastTickCheck
            || (m_accountFollowupDue > 0 && now >= m_accountFollowupDue);
    }
    if (record.runTick || startup)
        m_lastTickCheck = now;
    if (poll || startup) {
        // The follow-up request goes to one record and is cleared here; onCommandFinished puts it
        // back only when the account was busy.
        record.followupGeneration = m_pendingFollowupGeneration;
        m_pendingFollowupGeneration.clear();
    }

    ++m_commandsStarted;
    m_worker = std::thread(&AccountUi::runCommand, std::move(record));
}

// Runs on the worker thread. The keyring and the client are created here, so no account object is
// shared with the UI thread; widget work is queued back with QueuedConnection.
void AccountUi::runCommand(Command record)
{
    AccountUi *ui = record.ui;
    const std::unique_ptr<ztaccount::SecretStore> keyring =
        ztaccount::createPlatformSecretStore(keyringPromptFor(record.command));
    const ztaccount::AccountConfig config;
    ztaccount::AccountClient client(config, keyring.get());

    Result result;
    result.command = record.command;
    result.runTick = record.runTick;
    result.followupGeneration = record.followupGeneration;
    // The follow-up is scheduled before the command, and its outcome is reported apart from
    // result.ok.
    if (!record.followupGeneration.isEmpty())
        result.followupOk = client.scheduleFollowup(record.followupGeneration, result.followupError);

    const QString &command = record.command;
    if (command == QLatin1String("login")) {
        result.ok = client.signIn(
            record.argument, ui->m_cancelRequested,
            [ui](const QString &text) {
                QMetaObject::invokeMethod(ui, [ui, text] { ui->showProgressText(text); }, Qt::QueuedConnection);
            },
            [ui](const QString &url) {
                QMetaObject::invokeMethod(ui, [ui, url] { ui->openSignInUrl(url); }, Qt::QueuedConnection);
            },
            result.error);
    } else if (command == QLatin1String("seerix")) {
        result.ok = client.setUpSeerix(result.error);
    } else if (command == QLatin1String("rename")) {
        result.ok = client.rename(record.argument, record.generation, record.nameRevision, result.error);
    } else if (command == QLatin1String("logout")) {
        result.ok = client.signOut(result.error);
    } else if (command == QLatin1String("startup")) {
        result.ok = client.tick(true, result.error);
    } else if (command == QLatin1String("poll")) {
        // A poll without a tick does no client work but still reads the status below.
        result.ok = record.runTick ? client.tick(false, result.error) : true;
    }

    // Status is read after every command, including failed ones, so the model always gets fresh
    // state.
    client.status(result.status, result.statusError);
    QMetaObject::invokeMethod(ui, [ui, result] { ui->onCommandFinished(result); }, Qt::QueuedConnection);
}

void AccountUi::showProgressText(const QString &text)
{
    if (m_progressDialog)
        m_progressDialog->setLabelText(text);
}

void AccountUi::openSignInUrl(const QString &url)
{
    // URLs that arrive after a cancel are not opened.
    if (m_cancelRequested)
        return;
    QPointer<AccountUi> self(this);
    // QPointer, because the browser callback can come after this object is gone; a failed or
    // cancelled browser cancels sign-in unless the context was already cancelled.
    ztbrowser::openUrlWhenShown(QUrl(url), m_progressDialog, m_browserContext, [self](ztbrowser::Result result) {
        if (self && !self->m_browserContext.isCancelled()
            && (result == ztbrowser::Result::Failed || result == ztbrowser::Result::Cancelled))
            self->onCancelSignIn();
    });
}

void AccountUi::onCommandFinished(const Result &result)
{
    if (m_worker.joinable())
        m_worker.join();
    const bool login = result.command == QLatin1String("login");
    if (login)
        m_browserContext.cancel();

    m_busy = false;
    m_computerMenuAction->setEnabled(true);
    m_loginInProgress = false;
    if (m_progressDialog) {
        m_progressDialog->hide();
        // The dialog is deleted here, not just hidden, so m_progressDialog becomes null and
        // onTimer may show notices again.
        delete m_progressDialog.data();
    }

    // A missing value gives 0, which startCommand treats as no follow-up due.
    m_accountFollowupDue = qint64(result.status.value(QStringLiteral("accountFollowupDue")).toDouble());
    m_model->applyStatus(result.status, result.statusError.message);

    // A follow-up refused with account_busy is kept for the next poll or startup, but only when no
    // newer request exists and the generation is still the model's current one.
    if (!result.followupOk && result.followupError.code == QLatin1String("account_busy")
        && m_pendingFollowupGeneration.isEmpty() && result.followupGeneration == m_model->generation())
        m_pendingFollowupGeneration = result.followupGeneration;

    // Errors are shown only for commands the user started; a cancelled sign-in stays silent.
    const bool shown = login || result.command == QLatin1String("logout") || result.command == QLatin1String("rename");
    if (!result.ok && shown && result.error.code != QLatin1String("cancelled")) {
        MessageBoxRequest box;
        box.icon = QMessageBox::Information;
        box.parent = dialogParent();
        box.windowFlags = dialogFlags();
        if (result.error.code == QLatin1String("installation_limit")) {
            // The link is HTML-escaped because the box text is rich text.
            const QUrl manage = QUrl(ztaccount::AccountConfig().accountPageUrl).resolved(QUrl(QStringLiteral("zentrel/")));
            box.title = tr("Installation limit reached");
            box.buttons = QMessageBox::Close;
            box.textFormat = Qt::RichText;
            box.text = tr("All installation slots are in use. <a href=\"%1\">Manage installations</a> to free a "
                          "slot, then sign in again in Zentrel Editor.")
                           .arg(manage.toString().toHtmlEscaped());
        } else {
            box.title = tr("Varnek Account");
            box.buttons = QMessageBox::Ok;
            box.textFormat = Qt::PlainText;
            box.text = result.error.message;
        }
        dialogs().messageBox(box);
    }

    // After a successful login, a startup is queued. When that startup finishes, "seerix" follows,
    // because the check below then sees startup as the finished command.
    if (result.ok && login)
        m_startupPending = true;
    if (!m_startupPending && (result.command == QLatin1String("startup") || result.runTick || m_seerixPending))
        QTimer::singleShot(0, this, [this] { startCommand(QStringLiteral("seerix")); });
    if (m_startupPending)
        QTimer::singleShot(0, this, [this] { startCommand(QStringLiteral("startup")); });
}

void AccountUi::onSignIn()
{
    emit contextHelpRequested();
    // While a command runs, clicking only brings back any progress dialog.
    if (m_busy) {
        if (m_progressDialog) {
            m_progressDialog->show();
            m_progressDialog->raise();
            m_progressDialog->activateWindow();
        }
        return;
    }
    // The model reports a sign-in already under way elsewhere, so a second one is not started.
    if (m_model->signingIn()) {
        MessageBoxRequest box;
        box.icon = QMessageBox::Information;
        box.parent = dialogParent();
        box.title = tr("Sign In");
        box.text = tr("Sign-in is already in progress in another Zentrel Editor window. Return to that window "
                      "to continue or cancel.");
        box.textFormat = Qt::PlainText;
        box.buttons = QMessageBox::Ok;
        dialogs().messageBox(box);
        return;
    }
    if (m_model->signedIn())
        return;
    // The default computer name becomes the sign-in argument.
    startCommand(QStringLiteral("login"), defaultComputerName());
}

void AccountUi::onMenuTriggered(QAction *action)
{
    emit contextHelpRequested();
    const QString data = action->data().toString();
    if (data == QLatin1String("login")) {
        onSignIn();
    } else if (data == QLatin1String("rename")) {
        onRename();
    } else if (data == QLatin1String("manage")) {
        onManageAccount();
    } else if (data == QLatin1String("logout")) {
        MessageBoxRequest box;
        box.icon = QMessageBox::Question;
        box.parent = dialogParent();
        box.title = tr("Sign Out");
        box.text = tr("Are you sure you want to sign out?");
        box.textFormat = Qt::PlainText;
        box.buttons = QMessageBox::Yes | QMessageBox::No;
        // Logout starts only after the user confirms with Yes.
        if (dialogs().messageBox(box).button == QMessageBox::Yes)
            startCommand(QStringLiteral("logout"));
    }
}

void AccountUi::onRename()
{
    if (m_busy || !m_model->signedIn())
        return;
    // Generation and revision are taken before the dialog opens, so the rename refers to the state
    // the user saw, not to status that arrives while the dialog is open.
    const QString currentName = m_model->installationName();
    const QString generation = m_model->generation();
    const qint64 nameRevision = m_model->nameRevision();

    const std::unique_ptr<QInputDialog> dialog(makeRenameDialog(dialogParent(), currentName));
    // While set, startCommand starts nothing, so no command runs while the dialog is open.
    m_renameDialogOpen = true;
    const int answer = dialogs().exec(dialog.get());
    // Cleared before the rename starts: still set, it would keep startCommand from running it.
    m_renameDialogOpen = false;
    if (answer == QDialog::Accepted)
        startCommand(QStringLiteral("rename"), dialog->textValue().trimmed(), generation, nameRevision);
}

SizedProgressDialog *makeSignInProgressDialog(QWidget *parent)
{
    // A range of 0 to 0 shows a busy indicator. With auto close and reset off, the dialog stays
    // until onCommandFinished deletes it.
    auto *dialog = new SizedProgressDialog(AccountUi::tr("Preparing sign-in\u2026"), AccountUi::tr("Cancel"), 0, 0,
        parent, AccountUi::dialogFlags());
    dialog->setWindowTitle(AccountUi::tr("Varnek Account"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    return dialog;
}

QInputDialog *makeRenameDialog(QWidget *parent, const QString &currentName)
{
    auto *dialog = new QInputDialog(parent);
    dialog->setWindowTitle(AccountUi::tr("Rename..."));
    dialog->setLabelText(AccountUi::tr("Computer name"));
    dialog->setTextValue(currentName);
    dialog->setOkButtonText(AccountUi::tr(kSave));
    // The dialog is at least 440 pixels wide.
    dialog->resize(qMax(dialog->sizeHint().width(), 440), dialog->sizeHint().height());
    QObject::connect(dialog, &QInputDialog::textValueChanged, dialog,
        [dialog, currentName] { AccountUi::validateComputerName(dialog, currentName); });
    // Validated once more after the event loop shows the dialog, and the text is selected so that
    // typing replaces it; the call below disables Save from the start.
    QTimer::singleShot(0, dialog, [dialog, currentName] {
        AccountUi::validateComputerName(dialog, currentName);
        if (QLineEdit *edit = dialog->findChild<QLineEdit *>())
            edit->selectAll();
    });
    AccountUi::validateComputerName(dialog, currentName);
    return dialog;
}

void AccountUi::validateComputerName(QInputDialog *dialog, const QString &currentName)
{
    const QString text = dialog->textValue();
    // Text over the limit is cut to kComputerNameMaxBytes UTF-8 bytes; the shortened text arrives
    // again through textValueChanged and is checked then.
    if (text.toUtf8().size() > kComputerNameMaxBytes) {
        dialog->setTextValue(ztaccount::truncateUtf8(text, kComputerNameMaxBytes));
        return;
    }
    const QString trimmed = text.trimmed();
    // The name must differ from the current one after trimming; for example, with current name
    // "Desk", typing " Desk " leaves Save disabled.
    const bool valid = !trimmed.isEmpty() && trimmed != currentName && !hasControlCharacter(text);
    if (QDialogButtonBox *buttons = dialog->findChild<QDialogButtonBox *>()) {
        if (QPushButton *save = buttons->button(QDialogButtonBox::Ok))
            save->setEnabled(valid);
    }
}

void AccountUi::onManageAccount()
{
    emit contextHelpRequested();
    if (!m_model->signedIn()) {
        onSignIn();
        return;
    }
    // The current generation is marked for a follow-up, which the next poll or startup hands to
    // scheduleFollowup.
    m_pendingFollowupGeneration = m_model->generation();
    const QUrl page = QUrl(ztaccount::AccountConfig().accountPageUrl).resolved(QUrl(QStringLiteral("auth/login")));
    // A page no browser took is reported with its address, to be opened by hand.
    QPointer<QWidget> parent = dialogParent();
    ztbrowser::openUrl(page, ztbrowser::makeContext(nullptr), [parent, page](ztbrowser::Result result) {
        if (result == ztbrowser::Result::Failed)
            reportUnopenedUrl(parent, page);
    });
    // Polls at once; startCommand may still skip it when busy or within the rate limit.
    startCommand(QStringLiteral("poll"));
}

void AccountUi::onTimer()
{
    // Notices are only consumed when idle and no dialog is showing, so one never opens over a
    // sign-in or another modal dialog.
    if (!m_busy && !m_progressDialog && !QApplication::activeModalWidget()) {
        QString error;
        const QString notice = ztaccount::consumeSeerixNotice(ztaccount::AccountConfig(), error, true);
        if (!notice.isEmpty()) {
            MessageBoxRequest box;
            box.icon = QMessageBox::Warning;
            box.parent = dialogParent();
            box.title = tr("Account sign-out");
            box.text = notice;
            box.textFormat = Qt::PlainText;
            box.buttons = QMessageBox::Ok;
            dialogs().messageBox(box);
        }
    }
    if (!m_busy)
        startCommand(QStringLiteral("poll"));
}

// Returns an empty string on success and an error text otherwise.
QString AccountUi::invalidateAccount()
{
    ztaccount::AccountStore store{ztaccount::AccountConfig()};
    QString error;
    if (store.bumpGeneration(error, -1))
        return QString();
    // The store's own sentence for a failed update; a database it could not open says nothing.
    return error.isEmpty() ? QStringLiteral("Could not invalidate account state.") : error;
}

void AccountUi::onCancelSignIn()
{
    emit contextHelpRequested();
    // Cancels the browser, flags the worker's signIn to stop and invalidates the account state.
    // The progress dialog stays up with a new label until the worker returns and onCommandFinished
    // removes it.
    m_browserContext.cancel();
    m_cancelRequested = true;
    const QString failure = invalidateAccount();
    if (!failure.isEmpty()) {
        // The warning goes on the progress dialog's parent if it has one, otherwise on the main
        // window.
        QWidget *parent = m_progressDialog && m_progressDialog->parentWidget() ? m_progressDialog->parentWidget()
                                                                                : m_window;
        MessageBoxRequest box;
        box.icon = QMessageBox::Warning;
        box.parent = parent;
        box.title = tr("Sign-in cancellation");
        box.text = failure;
        box.textFormat = Qt::PlainText;
        box.buttons = QMessageBox::Ok;
        dialogs().messageBox(box);
    }
    if (m_progressDialog)
        m_progressDialog->setLabelText(tr("Cancelling sign-in\u2026"));
}

void AccountUi::updateMenu()
{
    // Texts are updated even when hidden, so they are correct as soon as the entries appear.
    m_identityAction->setText(tr("Signed in as: %1").arg(menuText(m_model->displayName())));
    m_computerMenuAction->setText(tr("This computer: %1").arg(menuText(m_model->installationName())));
    const bool signedIn = m_model->signedIn();
    m_identityAction->setVisible(signedIn);
    m_computerMenuAction->setVisible(signedIn);
    m_manageAction->setVisible(signedIn);
    m_separator->setVisible(signedIn);
    m_signOutAction->setVisible(signedIn);
    m_signInMenuAction->setVisible(!signedIn);
}

void AccountUi::updateStatus()
{
    m_signInButton->setText(tr("Sign In"));
    const QString error = m_model->error();
    // A tool tip that looks like markup is shown as rich text: the error is escaped into a paragraph.
    m_signInButton->setToolTip(error.isEmpty() ? tr("Varnek Account") : Qt::convertFromPlainText(error));
    // The label shows only the signed-in state; the error goes into the tool tip.
    m_statusLabel->setText(m_model->signedIn() ? tr("Signed in") : tr("Signed out"));
}

AccountMenu *makeAccountMenu(zentrel_editor *window, QToolBar *toolBar, QAction *aiToolsAction)
{
    // setup must follow construction, since the constructor builds no widgets.
    auto *ui = new AccountUi(window, toolBar, aiToolsAction);
    ui->setup(window, toolBar, aiToolsAction);
    return ui;
}
