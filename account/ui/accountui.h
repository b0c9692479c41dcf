#pragma once

// The editor's account front end: the "&Account" menu, the "Sign In" button of the main tool bar and
// the account status label of the status bar, over a StateModel that every account command feeds.
// Each command (sign-in, sign-out, rename, the start-up step, the poll, the Seerix step) runs the
// blocking account operation on a worker thread of its own, one at a time; the worker reaches the
// GUI thread only through queued calls (a progress text, the sign-in page to open, its result).
// The account is polled every 2000 ms and whenever the account directory changes. With the
// application's "editorUiTestMode" property set, nothing is started at all.
//
// Every box and the rename dialog go through the dialog seam (uicommon/dialogs.h); the sign-in and
// account pages through the browser launcher (browserlauncher.h). GUI thread only, except
// runCommand.

#include "account/operationerror.h"
#include "account/ui/browserlauncher.h"
#include "app/accountmenu.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <thread>

class QAction;
class QFileSystemWatcher;
class QInputDialog;
class QLabel;
class QMainWindow;
class QMenu;
class QTimer;
class QToolBar;
class QToolButton;
class QWidget;
class SizedProgressDialog;
class zentrel_editor;

namespace ztaccount {
class StateModel;
}

// The longest computer name the account takes, in UTF-8 bytes.
inline constexpr int kComputerNameMaxBytes = 120;

// The machine's host name as the default computer name is made from; QSysInfo::machineHostName
// unless a test installed another source (an empty function puts the system's back).
using HostNameSource = std::function<QString()>;
void setHostNameSource(HostNameSource source);
QString machineHostName();

// The name a new installation is given: the host name trimmed, without control characters, cut to
// fit before " · <platform>" within 120 bytes; "<platform> computer" for an empty host name.
QString defaultComputerName(const QString &hostName);
QString defaultComputerName();

class AccountUi final : public AccountMenu
{
    Q_OBJECT

public:
    AccountUi(QMainWindow *window, QToolBar *toolBar, QAction *aiToolsAction);
    ~AccountUi() override;

    // Builds the button, the status label, the menu and the model and, outside the UI test mode,
    // starts the timer, the directory watcher and the start-up step. Called once.
    void setup(QMainWindow *window, QToolBar *toolBar, QAction *beforeAction);

    ztaccount::StateModel *model() const { return m_model; }
    // A command runs (from startCommand until its result arrived).
    bool isBusy() const { return m_busy; }
    // How many workers were started so far.
    int commandsStarted() const { return m_commandsStarted; }

    // Starts `command` on a worker unless one runs, the rename dialog is open or (a poll) the last
    // poll was less than the minimum interval ago. A start-up asked meanwhile stays pending.
    void startCommand(const QString &command, const QString &argument = QString(),
        const QString &generation = QString(), qint64 nameRevision = 0);
    // The repeating timer's step: the bridge's sign-out notice, then a poll.
    void onTimer();

    // Enables the rename dialog's Save button for a valid new name; cuts a text longer than 120
    // bytes (which validates again).
    static void validateComputerName(QInputDialog *dialog, const QString &currentName);
    // The frame of the account's dialogs: a title and a close button, no help button.
    static Qt::WindowFlags dialogFlags();

public slots:
    void onManageAccount() override;

private:
    struct Command
    {
        AccountUi *ui = nullptr;
        QString command;
        QString argument;
        QString generation;
        qint64 nameRevision = 0;
        bool runTick = false;
        QString followupGeneration;
    };
    struct Result
    {
        QString command;
        bool ok = false;
        ztaccount::OperationError error;
        QJsonObject status;
        ztaccount::OperationError statusError;
        bool followupOk = true;
        ztaccount::OperationError followupError;
        QString followupGeneration;
        bool runTick = false;
    };

    static void runCommand(Command command);
    void onCommandFinished(const Result &result);
    void openSignInUrl(const QString &url);
    void showProgressText(const QString &text);
    void onSignIn();
    void onMenuTriggered(QAction *action);
    void onRename();
    void onCancelSignIn();
    void updateMenu();
    void updateStatus();
    QWidget *dialogParent() const;
    // Moves the account to a new generation whatever it holds, so that a sign-in in flight cannot
    // commit; the failure's message, empty on success.
    static QString invalidateAccount();

    QMainWindow *m_window = nullptr;
    QToolButton *m_signInButton = nullptr;
    QAction *m_signInToolAction = nullptr;
    QLabel *m_statusLabel = nullptr;
    QMenu *m_menu = nullptr;
    QMenu *m_computerMenu = nullptr;
    QAction *m_identityAction = nullptr;
    QAction *m_computerMenuAction = nullptr;
    QAction *m_manageAction = nullptr;
    QAction *m_separator = nullptr;
    QAction *m_signOutAction = nullptr;
    QAction *m_signInMenuAction = nullptr;
    ztaccount::StateModel *m_model = nullptr;
    QTimer *m_timer = nullptr;
    QFileSystemWatcher *m_watcher = nullptr;
    QPointer<SizedProgressDialog> m_progressDialog;
    ztbrowser::Context m_browserContext;
    std::thread m_worker;
    std::atomic<bool> m_cancelRequested{false};
    bool m_renameDialogOpen = false;
    bool m_busy = false;
    bool m_loginInProgress = false;
    bool m_startupPending = false;
    // A Seerix step asked while another command ran (a poll from the folder watcher can start
    // between a step and the Seerix step it posts): it runs when that command ends.
    bool m_seerixPending = false;
    qint64 m_accountFollowupDue = 0;
    qint64 m_lastTickCheck = 0;
    qint64 m_lastPollMs = -1;
    QString m_pendingFollowupGeneration;
    int m_commandsStarted = 0;
};

// The sign-in's busy dialog ("Varnek Account", window-modal, kept open until its owner closes it),
// and the rename dialog with `currentName` whose Save button is enabled for a valid new name; the
// caller owns either.
SizedProgressDialog *makeSignInProgressDialog(QWidget *parent);
QInputDialog *makeRenameDialog(QWidget *parent, const QString &currentName);

// EditorSeams::makeAccountMenu of the editor: an AccountUi set up in the window.
AccountMenu *makeAccountMenu(zentrel_editor *window, QToolBar *toolBar, QAction *aiToolsAction);
