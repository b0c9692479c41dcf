/*
 * Builds the insert preview window's widgets in code. The central area holds the pipeline view
 * above a bottom bar with the name-source radios, a wrapping status line, and Merge, OK and
 * Cancel. Description tabs, a properties tree in a splitter and context help go into three
 * right-side docks. Edit, View and Help menus are added, and a fixed tab order is set. setupUi
 * must run before any pointer member is used; every widget is parented into the window, which owns
 * it.
 */
#include "views/insertpreviewform.h"

#include "views/pipelineview.h"

#include "uicommon/helpbrowser.h"
#include "uicommon/lcdescriptionbrowser.h"

#include <QAbstractItemView>
#include <QAction>
#include <QDockWidget>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Gives the dock a zero-margin content widget and returns its layout for callers to fill. The
// window later sets the top margin from the style.
QVBoxLayout *dockContents(QDockWidget *dock)
{
    auto *contents = new QWidget(dock);
    auto *layout = new QVBoxLayout(contents);
    layout->setContentsMargins(0, 0, 0, 0);
    dock->setWidget(contents);
    return layout;
}

} // namespace

void InsertPreviewForm::setupUi(QMainWindow *window)
{
    // QMainWindow's saveState and restoreState find docks and toolbars by object name, so renaming
    // one loses its saved placement.
    window->setObjectName(QStringLiteral("insertPreviewWindow"));
    // This size holds only until the window's restoreSettings applies the saved or first-use
    // geometry.
    window->resize(1293, 911);
    // The "[*]" placeholder shows Qt's modified marker when the window is marked modified.
    window->setWindowTitle(QStringLiteral("Zentrel Editor [*]"));
    window->setWindowIcon(QIcon(QStringLiteral(":/zentrel_editor/Resources/icon.svg")));
    window->setIconSize(QSize(32, 32));
    window->setAnimated(true);
    window->setDockNestingEnabled(true);

    auto *central = new QWidget(window);
    auto *centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    pipelineView = new PipelineView(central);
    pipelineView->setObjectName(QStringLiteral("pipelineView"));
    pipelineView->setFrameShape(QFrame::NoFrame);
    pipelineView->setUpAsWindowView();
    centralLayout->addWidget(pipelineView);

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(6, 6, 6, 6);
    lblShowNames = new QLabel(QStringLiteral("Show port names as in:"), central);
    lblShowNames->setObjectName(QStringLiteral("lblShowNames"));
    rdMain = new QRadioButton(QStringLiteral("M&ain Preset"), central);
    rdMain->setObjectName(QStringLiteral("rdMain"));
    rdPreviewed = new QRadioButton(QStringLiteral("&Previewed Preset"), central);
    rdPreviewed->setObjectName(QStringLiteral("rdPreviewed"));
    rdPreviewed->setChecked(true);
    lblShowNames->setBuddy(rdMain);
    // Placeholder text; the status update in the window's constructor replaces it before the
    // window is shown.
    statusText = new QLabel(QStringLiteral("10 / 200 pipes"), central);
    statusText->setObjectName(QStringLiteral("statusText"));
    // Both texts wrap rather than widen the window past a small screen: the status line says how
    // much to remove in a sentence.
    lblShowNames->setWordWrap(true);
    statusText->setWordWrap(true);
    btnMergeNames = new QPushButton(QStringLiteral("&Merge Names..."), central);
    btnMergeNames->setObjectName(QStringLiteral("btnMergeNames"));
    // With autoDefault off, focusing Merge never makes it the default button, so Enter keeps
    // reaching OK.
    btnMergeNames->setAutoDefault(false);
    btnOk = new QPushButton(QStringLiteral("OK"), central);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    // OK is the default button that the window's Enter handling clicks.
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), central);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Fixed-size buttons leave the spare width to the status line, which is added with stretch 1.
    for (QPushButton *button : {btnMergeNames, btnOk, btnCancel})
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    bottom->addWidget(lblShowNames);
    bottom->addWidget(rdMain);
    bottom->addWidget(rdPreviewed);
    bottom->addWidget(statusText, 1);
    bottom->addWidget(btnMergeNames);
    bottom->addWidget(btnOk);
    bottom->addWidget(btnCancel);
    centralLayout->addLayout(bottom);
    window->setCentralWidget(central);

    descriptionDockWidget = new QDockWidget(QStringLiteral("Description"), window);
    descriptionDockWidget->setObjectName(QStringLiteral("descriptionDockWidget"));
    descriptionDockWidget->setAllowedAreas(Qt::AllDockWidgetAreas);
    descriptionLayout = dockContents(descriptionDockWidget);
    // Tabs sit below the browsers, and the bar hides itself once the window removes the second
    // tab, leaving a single tab.
    tabWidget = new QTabWidget(descriptionDockWidget->widget());
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    tabWidget->setTabPosition(QTabWidget::South);
    tabWidget->setTabBarAutoHide(true);
    loomcrate = new LCDescriptionBrowser(tabWidget);
    loomcrate->setObjectName(QStringLiteral("loomcrate"));
    embedded = new LCDescriptionBrowser(tabWidget);
    embedded->setObjectName(QStringLiteral("embedded"));
    // Tab index 0 is the loomcrate browser and index 1 the embedded one; the window removes index
    // 1 when there is no patch.
    tabWidget->addTab(loomcrate, QStringLiteral("Loomcrate Description"));
    tabWidget->addTab(embedded, QStringLiteral("Preset Description"));
    descriptionLayout->addWidget(tabWidget);
    window->addDockWidget(Qt::RightDockWidgetArea, descriptionDockWidget);

    propertiesDockWidget = new QDockWidget(QStringLiteral("Properties"), window);
    propertiesDockWidget->setObjectName(QStringLiteral("propertiesDockWidget"));
    verticalLayoutProperties = dockContents(propertiesDockWidget);
    propertiesSplitter = new QSplitter(Qt::Vertical, propertiesDockWidget->widget());
    propertiesSplitter->setObjectName(QStringLiteral("propertiesSplitter"));
    // Splitter children cannot be collapsed to zero height, so the properties tree stays visible.
    propertiesSplitter->setChildrenCollapsible(false);
    properties = new QTreeView(propertiesSplitter);
    properties->setObjectName(QStringLiteral("properties"));
    properties->setIndentation(20);
    // The last column, Map, takes up any leftover width.
    properties->header()->setStretchLastSection(true);
    propertiesSplitter->addWidget(properties);
    verticalLayoutProperties->addWidget(propertiesSplitter);
    window->addDockWidget(Qt::RightDockWidgetArea, propertiesDockWidget);

    contextHelpDockWidget = new QDockWidget(QStringLiteral("Context Help"), window);
    contextHelpDockWidget->setObjectName(QStringLiteral("contextHelpDockWidget"));
    contextHelpDockWidget->setAllowedAreas(Qt::AllDockWidgetAreas);
    helpLayout = dockContents(contextHelpDockWidget);
    helpBrowser = new HelpBrowser(contextHelpDockWidget->widget());
    helpBrowser->setObjectName(QStringLiteral("helpBrowser"));
    helpLayout->addWidget(helpBrowser);
    window->addDockWidget(Qt::RightDockWidgetArea, contextHelpDockWidget);

    QMenuBar *bar = window->menuBar();
    menuEdit = bar->addMenu(QStringLiteral("&Edit"));
    actionDelete = menuEdit->addAction(QStringLiteral("&Delete"));
    // Delete and Backspace both trigger deletion.
    actionDelete->setShortcuts({QKeySequence(QKeySequence::Delete), QKeySequence(Qt::Key_Backspace)});
    actionClearAllMappings = menuEdit->addAction(QStringLiteral("&Clear All Mappings"));
    actionEditPortNames = menuEdit->addAction(QStringLiteral("Edit &Port Names..."));
    actionAddComment = menuEdit->addAction(QStringLiteral("&Add Comment..."));
    actionCopyComment = menuEdit->addAction(QStringLiteral("Co&py Comment Text"));
    actionCopyComment->setShortcut(QKeySequence::Copy);
    actionDeleteAllComments = menuEdit->addAction(QStringLiteral("Delete All Co&mments"));

    menuView = bar->addMenu(QStringLiteral("&View"));
    menuZoom = menuView->addMenu(QStringLiteral("&Zoom"));
    menuNoteValueDisplay = menuView->addMenu(QStringLiteral("Note &Value Display"));
    actionShowTooltips = menuView->addAction(QStringLiteral("Show Too&ltips"));
    actionShowTooltips->setCheckable(true);
    // Each dock's own toggle action is reused, renamed and given F1, F2 or F3, so the menu check
    // always tracks whether the dock is visible.
    const struct
    {
        QDockWidget *dock;
        const char *text;
        Qt::Key key;
    } toggles[] = {{contextHelpDockWidget, "&Context Help", Qt::Key_F1},
                   {descriptionDockWidget, "&Description", Qt::Key_F2},
                   {propertiesDockWidget, "&Properties", Qt::Key_F3}};
    for (const auto &toggle : toggles) {
        QAction *action = toggle.dock->toggleViewAction();
        action->setText(QString::fromLatin1(toggle.text));
        action->setShortcut(QKeySequence(toggle.key));
        menuView->addAction(action);
    }

    menuHelp = bar->addMenu(QStringLiteral("&Help"));
    menuHelp->addSeparator();
    actionDocumentation = menuHelp->addAction(QStringLiteral("&Documentation"));

    actionShowComments = new QAction(QStringLiteral("Show &Comments"), window);
    actionShowComments->setCheckable(true);
    actionShowComments->setChecked(true);

    // One chain runs from the pipeline view through the bottom bar into the dock contents, ending
    // at the embedded browser.
    QWidget::setTabOrder(pipelineView, rdMain);
    QWidget::setTabOrder(rdMain, rdPreviewed);
    QWidget::setTabOrder(rdPreviewed, btnMergeNames);
    QWidget::setTabOrder(btnMergeNames, btnOk);
    QWidget::setTabOrder(btnOk, btnCancel);
    QWidget::setTabOrder(btnCancel, tabWidget);
    QWidget::setTabOrder(tabWidget, loomcrate);
    QWidget::setTabOrder(loomcrate, properties);
    QWidget::setTabOrder(properties, helpBrowser);
    QWidget::setTabOrder(helpBrowser, embedded);
}
