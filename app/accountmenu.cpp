/*
 * Default account menu: names itself under the window, keeps the two pointers it is given, and
 * ignores onManageAccount.
 */
#include "app/accountmenu.h"

#include <QMainWindow>

AccountMenu::AccountMenu(QMainWindow *window, QToolBar *toolBar, QAction *aiToolsAction)
    : QObject(window), m_toolBar(toolBar), m_aiToolsAction(aiToolsAction)
{
    setObjectName(QStringLiteral("zentrelAccountUi"));
}

AccountMenu::~AccountMenu() = default;

void AccountMenu::onManageAccount() {}
