// The main window's form as the constructor leaves it: menus and their entries, shortcuts, the
// actions that appear nowhere, the tool bar, the docks, the palette and the title.

#include "windowrig.h"

#include "app/pipepalette.h"
#include "pipecore/records_basic.h"
#include "uicommon/uiscale.h"
#include "views/pipeslist.h"
#include "document/pipelinemodel.h"

#include <QListWidget>
#include <QUndoStack>

#include <cstring>

#include <QAction>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QDockWidget>
#include <QGuiApplication>
#include <QScreen>
#include <QLayout>
#include <QTabWidget>
#include <QTreeView>

#include "monitor/eventmonitor.h"
#include "uicommon/helpbrowser.h"
#include "views/pipelineview.h"
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace app_test {
namespace {

// The entries of a menu as their texts, "-" for a separator.
QStringList entries(const QMenu *menu)
{
    // Checks the main window's form right after WindowRig builds it, without a hub: menu titles
    // and entries in order, shortcuts and mnemonics, actions that sit in no widget, the tool bar's
    // layout, each dock's title and area, the palette's lists and the initial title. entries and
    // menuTitles turn menus into string lists, so a whole menu compares in one EXPECT_EQ. mnemonic
    // reads the keyboard letter of a menu text. Several expectations scale with the window's
    // effectiveDpi, so they hold at any display scale.
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

QStringList menuTitles(const QMenuBar *bar)
{
    QStringList titles;
    for (const QAction *action : bar->actions())
        titles << action->text();
    return titles;
}

TEST(WindowForm, MenusInOrder)
{
    WindowRig rig;
    // Titles keep their '&' mnemonic markers; the bar lists them in the order its actions were
    // added.
    EXPECT_EQ(menuTitles(rig.window->form().menuBar),
              QStringList({"&File", "&Edit", "&View", "&Preset", "&Device", "&Help"}));
}

TEST(WindowForm, EditMenuBeginsWithUndoAndRedo)
{
    WindowRig rig;
    const QStringList expected = {"&Undo",       "&Redo",           "&Delete",
                                  "&Clear All Mappings", "&Add Comment...", "Co&py Comment Text",
                                  "Delete All Co&mments"};
    EXPECT_EQ(entries(rig.window->form().menu_Edit), expected);
    // Stripping the markers gives the texts a user reads, which checks the expected list itself
    // against a misplaced '&'.
    QStringList plain;
    for (const QString &text : expected)
        plain << QString(text).remove(QLatin1Char('&'));
    EXPECT_EQ(plain, QStringList({"Undo", "Redo", "Delete", "Clear All Mappings", "Add Comment...",
                                  "Copy Comment Text", "Delete All Comments"}));
    // Undo and redo take the platform's standard bindings, which may hold more than one key
    // sequence.
    EXPECT_EQ(rig.window->undoAction()->shortcuts(), QKeySequence::keyBindings(QKeySequence::Undo));
    EXPECT_EQ(rig.window->redoAction()->shortcuts(), QKeySequence::keyBindings(QKeySequence::Redo));
}

TEST(WindowForm, OtherMenus)
{
    WindowRig rig;
    const Ui::zentrel_editorClass &f = rig.window->form();
    struct Case
    {
        const char *name;
        const QMenu *menu;
        QStringList entries;
    };
    const Case cases[] = {
        {"File", f.menu_File,
         {"&New", "&Open", "Share on &Loomcrate...", "Appen&d from File...", "Append from P&reset",
          "Open &Example...", "&Save", "Save &As...", "-", "E&xit"}},
        // Without a hub the slot entries follow the status: no slot holds a stored preset.
        {"Append from preset", f.menuAppendFromPreset,
         {"&Current Preset (1)", "-", "Preset &1", "Preset &2", "Preset &3", "Preset &4", "Preset &5", "Preset &6",
          "Preset &7", "Preset &8"}},
        {"View", f.menu_view,
         {"&Zoom", "Note &Value Display", "Show Tooltip&s", "&Context Help", "&Description", "&Properties",
          "P&ipes", "&Loomcrate", "MIDI &Monitor", "Show &Toolbar"}},
        {"Zoom", f.menu_Zoom, {"50%", "75%", "100%", "125%", "150%", "175%", "200%"}},
        {"Note display", f.menuNoteValueDisplay,
         {"&Note Number", "Middle C (60) - C&3", "Middle C (60) - C&4", "Middle C (60) - C&5"}},
        {"Preset", f.menuPreset, {"Edit Port &Names...", "Import &Port Names..."}},
        {"Device", f.menuConnect,
         {"&Connect", "-", "&Store", "&Load", "Manage &Microtunings...", "Edit &Default Port Names...",
          "Import Default &Port Names...", "-", "Se&ttings...", "-", "&Import Everything...",
          "&Export Everything...", "-", "&Flash Firmware"}},
        {"Store", f.menu_Store,
         {"&Current Preset (1)", "-", "Preset &1 (empty)", "Preset &2 (empty)", "Preset &3 (empty)",
          "Preset &4 (empty)", "Preset &5 (empty)", "Preset &6 (empty)", "Preset &7 (empty)", "Preset &8 (empty)"}},
        {"Help", f.menu_Help,
         {"&Send Feedback", "-", "&Documentation", "Configure A&I Tools...", "-", "&What's New?",
          "Latest &Message...", "Update CC NRPN Database...", "&Check for Updates Now...",
          "Check for Updates Au&tomatically", "-", "Se&nd Anonymous Telemetry", "-", "&About Zentrel Editor",
          "About &Qt"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(entries(c.menu), c.entries);
    }
    // Latest Message is listed in the Help menu but hidden at start.
    EXPECT_FALSE(f.actionLatestMessage->isVisible());
}

// The letter a menu entry is chosen by with the keyboard ("&&" is a plain "&"), lower case; none
// when the text has no mnemonic.
QChar mnemonic(const QString &text)
{
    // i + 1 < size keeps a trailing '&' from reading past the end. A doubled "&&" is skipped
    // whole, so in "Rock && &Roll" the pair is passed over and the R of "&Roll" gives 'r'.
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&'))
            continue;
        if (text[i + 1] != QLatin1Char('&'))
            return text[i + 1].toLower();
        ++i;
    }
    return QChar();
}

// A menu where two entries share a letter only moves between them with that key: every menu of
// the menu bar, its sub-menus and the bar itself give each letter to one entry.
TEST(WindowForm, NoTwoEntriesOfAMenuShareTheirMnemonic)
{
    WindowRig rig;
    std::vector<std::pair<QString, QList<QAction *>>> menus = {{"the menu bar", rig.window->form().menuBar->actions()}};
    // Indexing rather than iterators, because emplace_back may reallocate the vector. Each
    // appended sub-menu is visited later by this same loop, so nested menus of any depth are
    // checked.
    for (size_t i = 0; i < menus.size(); ++i) {
        for (QAction *action : menus[i].second) {
            if (action->menu())
                menus.emplace_back(action->text(), action->menu()->actions());
        }
    }
    for (const auto &[name, actions] : menus) {
        SCOPED_TRACE(name.toStdString());
        QHash<QChar, QString> taken;
        for (const QAction *action : actions) {
            const QChar letter = mnemonic(action->text());
            // Separators and entries without a mnemonic take no letter.
            if (action->isSeparator() || letter.isNull())
                continue;
            EXPECT_FALSE(taken.contains(letter)) << action->text().toStdString() << " and "
                                                 << taken.value(letter).toStdString();
            taken.insert(letter, action->text());
        }
    }
    // "Configure A&I Tools" gives 'i', which checks the lower-casing.
    EXPECT_EQ(mnemonic(rig.window->form().actionConfigureAiTools->text()), QLatin1Char('i'));
    EXPECT_EQ(mnemonic(QStringLiteral("Rock && &Roll")), QLatin1Char('r'));
}

TEST(WindowForm, ZoomListsFiftyPercentFirstThoughTheFormMakesHundredFirst)
{
    WindowRig rig;
    const Ui::zentrel_editorClass &f = rig.window->form();
    ASSERT_FALSE(f.menu_Zoom->actions().isEmpty());
    // The menu is reordered for display, while findChildren lists actions in creation order, where
    // the form made action100 before action50.
    EXPECT_EQ(f.menu_Zoom->actions().first(), f.action50);
    const QList<QAction *> all = rig.window->findChildren<QAction *>();
    EXPECT_LT(all.indexOf(f.action100), all.indexOf(f.action50));
}

TEST(WindowForm, Shortcuts)
{
    WindowRig rig;
    const Ui::zentrel_editorClass &f = rig.window->form();
    // Delete holds two sequences so that both keys trigger it, which the next test exercises.
    EXPECT_EQ(f.actionDelete->shortcuts(),
              QList<QKeySequence>({QKeySequence(QKeySequence::Delete), QKeySequence(Qt::Key_Backspace)}));
    EXPECT_EQ(f.actionCopyComment->shortcut(), QKeySequence(QKeySequence::Copy));
    struct Case
    {
        QAction *action;
        const char *keys;
    };
    const Case cases[] = {
        {f.actionNew, "Ctrl+N"},          {f.actionOpen, "Ctrl+O"},
        {f.actionOpenExample, "Ctrl+E"},  {f.actionAppendFromFile, "Ctrl+Shift+A"},
        {f.actionShareOnLoomcrate, "Ctrl+Shift+P"}, {f.actionSave, "Ctrl+S"},
        {f.actionSaveAs, "Ctrl+Shift+S"}, {f.actionExit, "Ctrl+Q"},
        {f.actionTheButton, "Ctrl+,"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        EXPECT_EQ(c.action->shortcut(), QKeySequence(QString::fromLatin1(c.keys)));
    }
    // The settings shortcut works from any window of the application, not only while the main
    // window is active.
    EXPECT_EQ(f.actionTheButton->shortcutContext(), Qt::ApplicationShortcut);
    const std::pair<QDockWidget *, Qt::Key> toggles[] = {
        {f.contextHelpDockWidget, Qt::Key_F1}, {f.descriptionDockWidget, Qt::Key_F2},
        {f.propertiesDockWidget, Qt::Key_F3},  {f.pipesDockWidget, Qt::Key_F4},
        {f.loomcrateBrowserWidget, Qt::Key_F5}, {f.eventMonitorWidget, Qt::Key_F6},
    };
    // Each dock's own toggle action carries its function key, F1 to F6 in the order listed.
    for (const auto &[dock, key] : toggles)
        EXPECT_EQ(dock->toggleViewAction()->shortcut(), QKeySequence(key)) << dock->objectName().toStdString();
}

TEST(WindowForm, DeleteAndBackspaceTriggerDelete)
{
    WindowRig rig;
    zentrel_editor &w = *rig.window;
    w.show();
    // The window is shown and made active so that the key clicks reach its shortcuts.
    QApplication::setActiveWindow(&w);
    QAction *deleteAction = w.form().actionDelete;
    // The view enables the action while a cell is selected.
    deleteAction->setEnabled(true);
    QSignalSpy triggered(deleteAction, &QAction::triggered);
    QTest::keyClick(&w, Qt::Key_Delete);
    // The action is enabled again before Backspace, so the second press counts even if the first
    // trigger disabled it.
    deleteAction->setEnabled(true);
    QTest::keyClick(&w, Qt::Key_Backspace);
    EXPECT_EQ(triggered.count(), 2);
}

TEST(WindowForm, SomeActionsAppearInNoMenuAndNoToolBar)
{
    WindowRig rig;
    const Ui::zentrel_editorClass &f = rig.window->form();
    for (QAction *action : {f.actionAutoConnectEnabled, f.actionShowComments, f.actionDownload, f.actionUpload}) {
        SCOPED_TRACE(action->objectName().toStdString());
        EXPECT_TRUE(action->associatedWidgets().isEmpty());
        EXPECT_EQ(action->parent(), rig.window.get());
    }
    // Every other entry of the menus is in some menu or on the tool bar.
    for (QAction *action : {f.actionAITools, f.actionConnect, f.actionDeviceStore})
        EXPECT_FALSE(action->associatedWidgets().isEmpty()) << action->objectName().toStdString();
}

TEST(WindowForm, ToolBar)
{
    WindowRig rig;
    const Ui::zentrel_editorClass &f = rig.window->form();
    QList<QAction *> named;
    for (QAction *action : f.toolBar->actions()) {
        // Actions with no widget or with a tool button are the named entries; those backed by a
        // spacer or the label are left out.
        if (!f.toolBar->widgetForAction(action) || qobject_cast<QToolButton *>(f.toolBar->widgetForAction(action)))
            named << action;
    }
    EXPECT_EQ(named, QList<QAction *>({f.actionConnect, f.actionDeviceStore, f.actionDeviceLoad, f.actionAITools,
                                       f.actionSendFeedback}));
    // In front of Send Feedback: an expanding widget, the tool-bar label, another expanding widget
    // and the spacer.
    const QList<QAction *> all = f.toolBar->actions();
    const int feedback = all.indexOf(f.actionSendFeedback);
    // At least four actions must precede Send Feedback for the four positions checked below.
    ASSERT_GE(feedback, 4);
    const QWidget *spacer = f.toolBar->widgetForAction(all[feedback - 1]);
    EXPECT_EQ(spacer->sizePolicy(), QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred));
    EXPECT_EQ(f.toolBar->widgetForAction(all[feedback - 3]), rig.window->toolBarLabel());
    for (int at : {feedback - 2, feedback - 4})
        EXPECT_EQ(f.toolBar->widgetForAction(all[at])->sizePolicy(),
                  QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding));
    // Without a hub the icons are wide enough for the hub's state text.
    const double scale = effectiveDpi(rig.window.get());
    // 103 by 32, each scaled by the display factor and truncated to int.
    EXPECT_EQ(f.toolBar->iconSize(), QSize(int(103 * scale), int(32 * scale)));
    // A null popup menu means right-clicking the tool bar or docks offers no menu for hiding them.
    EXPECT_EQ(rig.window->createPopupMenu(), nullptr);
}

TEST(WindowForm, DocksAndEmbeddedWidgets)
{
    WindowRig rig;
    zentrel_editor &w = *rig.window;
    const Ui::zentrel_editorClass &f = w.form();
    const std::tuple<QDockWidget *, const char *, Qt::DockWidgetArea> docks[] = {
        {f.pipesDockWidget, "Pipes", Qt::LeftDockWidgetArea},
        {f.descriptionDockWidget, "Description", Qt::RightDockWidgetArea},
        {f.propertiesDockWidget, "Properties", Qt::RightDockWidgetArea},
        {f.contextHelpDockWidget, "Context Help", Qt::RightDockWidgetArea},
        {f.loomcrateBrowserWidget, "Loomcrate", Qt::BottomDockWidgetArea},
        {f.eventMonitorWidget, "MIDI Monitor", Qt::RightDockWidgetArea},
    };
    for (const auto &[dock, title, area] : docks) {
        SCOPED_TRACE(title);
        EXPECT_EQ(dock->windowTitle(), QLatin1String(title));
        EXPECT_EQ(w.dockWidgetArea(dock), area);
        const auto *layout = dock->widget()->layout();
        ASSERT_NE(layout, nullptr);
        // Every dock's content layout has zero spacing.
        EXPECT_EQ(layout->spacing(), 0);
    }
    // The width follows the display scale (one column of palette items); the height is the form's.
    EXPECT_EQ(f.pipesDockWidget->minimumHeight(), 181);
    EXPECT_EQ(f.tabWidget->currentIndex(), 0);
    EXPECT_EQ(f.tabWidget->tabText(0), QStringLiteral("View"));
    EXPECT_EQ(f.tabWidget->tabText(1), QStringLiteral("Edit"));
    EXPECT_EQ(f.properties->model(), w.propertiesModel());
    EXPECT_EQ(f.eventMonitor->rows().sourceModel(), &w.eventModel());
    EXPECT_EQ(f.pipelineView->pipelineModel(), w.document());
    EXPECT_EQ(f.pipelineView->dragDropMode(), QAbstractItemView::DragDrop);
    EXPECT_EQ(f.pipelineView->defaultDropAction(), Qt::MoveAction);
    EXPECT_EQ(f.pipelineView->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(f.pipelineView->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(f.pipelineView->showDropIndicator());
    EXPECT_EQ(f.pipelineView->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(f.helpBrowser->openExternalLinks());
    EXPECT_EQ(w.findChild<QObject *>(QStringLiteral("zentrelAccountUi")), w.accountMenu());
    // The account menu and the patch browser are each created exactly once during construction.
    EXPECT_EQ(rig.log.accountMenus, 1);
    EXPECT_EQ(rig.log.patchBrowsers, 1);
    EXPECT_EQ(f.loomcrateBrowser->objectName(), QStringLiteral("loomcrateBrowser"));
    EXPECT_TRUE(w.acceptDrops());
    // A first start replaces the form's size with 80 % of the screen's available area.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The expected size is the available width and height times 0.8f widened to double, truncated
    // to int.
    EXPECT_EQ(w.size(), QSize(int(available.width() * double(0.8f)), int(available.height() * double(0.8f))));
    EXPECT_FALSE(w.statusLabel()->isHidden());
}

TEST(WindowForm, PaletteHasOneListPerSection)
{
    WindowRig rig;
    const std::vector<PaletteSection> sections = pipePaletteSections();
    const std::vector<QLabel *> &labels = rig.window->paletteSectionLabels();
    const std::vector<PipesList *> &lists = rig.window->paletteLists();
    // One label and one list per palette section, in the same order.
    ASSERT_EQ(labels.size(), sections.size());
    ASSERT_EQ(lists.size(), sections.size());
    std::vector<int> sizes;
    for (size_t i = 0; i < sections.size(); ++i) {
        SCOPED_TRACE(sections[i].title.toStdString());
        EXPECT_EQ(labels[i]->text(), sections[i].title);
        sizes.push_back(lists[i]->count());
        for (int row = 0; row < lists[i]->count(); ++row) {
            const QListWidgetItem *tile = lists[i]->item(row);
            const pipe_t record = PipesList::tileRecord(lists[i]->model()->index(row, 0));
            // Each tile's record must match the section's pipe at the same row, byte for byte.
            EXPECT_EQ(std::memcmp(&record, &sections[i].pipes[size_t(row)], sizeof record), 0);
            EXPECT_FALSE(tile->icon().isNull());
            EXPECT_EQ(tile->sizeHint(), scaleSize(QSize(64, 80), effectiveDpi(rig.window.get())));
            EXPECT_TRUE(tile->text().isEmpty());
        }
    }
    // 41 tiles in five sections: 6 + 6 + 5 + 21 + 3.
    EXPECT_EQ(sizes, (std::vector<int>{6, 6, 5, 21, 3}));
    EXPECT_EQ(labels[0]->margin(), int(effectiveDpi(rig.window.get()) * 5));
    EXPECT_TRUE(labels[0]->wordWrap());
    // Labels and lists alternate in the palette's layout, a spacer last.
    QLayout *layout = rig.window->form().scrollAreaWidgetContentsLayout;
    // Five labels, five lists and the spacer make eleven items: a label at 2k, its list at 2k + 1
    // and the spacer at 10.
    ASSERT_EQ(layout->count(), 11);
    EXPECT_EQ(layout->itemAt(0)->widget(), labels[0]);
    EXPECT_EQ(layout->itemAt(1)->widget(), lists[0]);
    EXPECT_NE(layout->itemAt(10)->spacerItem(), nullptr);
}

TEST(WindowForm, PaletteTilesFollowTheDocument)
{
    WindowRig rig;
    zentrel_editor &w = *rig.window;
    // Which tiles of each section are enabled, as a string of 1 and 0.
    const auto enabled = [&w] {
        std::vector<std::string> states;
        for (const PipesList *list : w.paletteLists()) {
            std::string state;
            for (int row = 0; row < list->count(); ++row)
                state += (list->item(row)->flags() & Qt::ItemIsEnabled) ? '1' : '0';
            states.push_back(state);
        }
        return states;
    };
    // An empty document: only the kinds that start a pipeline (inputs and generators).
    EXPECT_EQ(enabled(), (std::vector<std::string>{"101010", "111111", "00000", std::string(21, '0'), "000"}));
    pipe_t input = {};
    input_init(&input, 0);
    w.document()->addPipe(input, QModelIndex(), false);
    // One input pipe enables every tile in every section.
    EXPECT_EQ(enabled(), (std::vector<std::string>{"111111", "111111", "11111", std::string(21, '1'), "111"}));
    w.document()->undoStack()->undo();
    // Undo removes the pipe, and the third section goes back to all disabled.
    EXPECT_EQ(enabled()[2], "00000");
}

TEST(WindowForm, TitleNamesTheNewPipeline)
{
    WindowRig rig;
    // "[*]" is Qt's placeholder for the modified mark, shown only while the window is modified.
    EXPECT_EQ(rig.window->windowTitle(), QStringLiteral("Zentrel Editor - New Pipeline[*]"));
    EXPECT_EQ(rig.window->fileName(), QStringLiteral("New Pipeline"));
    EXPECT_TRUE(rig.window->isFileNameProvisional());
    EXPECT_FALSE(rig.window->isWindowModified());
    // Only the file's name, p.ztp, appears in the title, and setting a real path ends the
    // provisional state.
    rig.window->setFilename(QStringLiteral("/some/where/p.ztp"));
    EXPECT_EQ(rig.window->windowTitle(), QStringLiteral("Zentrel Editor - p.ztp[*]"));
    EXPECT_FALSE(rig.window->isFileNameProvisional());
}

} // namespace
} // namespace app_test
