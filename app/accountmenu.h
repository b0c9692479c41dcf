#pragma once

// The account menu of the tool bar as the main window sees it: an object named
// "zentrelAccountUi" under the window that may add its own widgets to the tool bar and asks for
// the account help page. The account library derives its menu from this class and installs a
// factory for it (editorseams.h); this base, the window's default, adds nothing. GUI thread only.

#include <QObject>

class QAction;
class QMainWindow;
class QToolBar;

class AccountMenu : public QObject
{
    Q_OBJECT

public:
    // The window owns the menu; the tool bar and the AI-tools action stay the window's.
    AccountMenu(QMainWindow *window, QToolBar *toolBar, QAction *aiToolsAction);
    ~AccountMenu() override;

    QToolBar *toolBar() const { return m_toolBar; }
    QAction *aiToolsAction() const { return m_aiToolsAction; }

public slots:
    // Opens the account page, or starts the sign-in.
    virtual void onManageAccount();

signals:
    void contextHelpRequested();

private:
    QToolBar *m_toolBar;
    QAction *m_aiToolsAction;
};
