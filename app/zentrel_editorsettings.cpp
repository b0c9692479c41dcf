// The main window's settings and the update check: what it reads at construction, writes when it
// closes and writes when a preference changes, and the start-up update check through the update seam.

#include "app/zentrel_editor.h"

#include "app/applicationpaths.h"
#include "app/editortelemetry.h"
#include "catalog/privatefiles.h"
#include "uicommon/settings.h"

#include "app/loomcratebrowser.h"
#include "monitor/eventmonitor.h"
#include "uicommon/displayflags.h"
#include "uicommon/screenfit.h"
#include "uicommon/uiscale.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QDir>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QTreeView>
#include <QUuid>

namespace {

// Preferences about the update check go under version. What was last shown about news and versions
// goes under version3.
const QString kVersionGroup = QStringLiteral("version");
const QString kNewsGroup = QStringLiteral("version3");
const QString kMainWindowGroup = QStringLiteral("mainwindow");
const QString kPropertiesGroup = QStringLiteral("propertieswindow");

} // namespace

// ---- the update information --------------------------------------------------------------------

void zentrel_editor::loadUpdateSettings()
{
    // The stored news goes to the update check first; an absent key gives it an empty array.
    const std::shared_ptr<QSettings> settings = makeSettings();
    settings->beginGroup(kNewsGroup);
    const QByteArray storedNews = settings->value(QStringLiteral("whatsNew")).toByteArray();
    settings->endGroup();
    m_updateCheck->loadStoredNews(storedNews);

    settings->beginGroup(kVersionGroup);
    // The flag first: ticking the action emits changed, which compares it with the flag.
    m_automaticUpdateCheck = settings->value(QStringLiteral("automaticUpdateCheck"), true).toBool();
    settings->endGroup();
    ui->actionAutomaticUpdateCheck->setChecked(m_automaticUpdateCheck);
}

// The editor's own version is written every time. The firmware version is written only when one is
// given, so an empty one keeps the version stored before.
void zentrel_editor::saveSeenVersions(const QString &firmwareVersion)
{
    const std::shared_ptr<QSettings> settings = makeSettings();
    settings->beginGroup(kNewsGroup);
    if (!firmwareVersion.isEmpty())
        settings->setValue(QStringLiteral("firmwareVersion"), firmwareVersion);
    settings->setValue(QStringLiteral("editorVersion"), QString::fromLatin1(kApplicationVersion));
    settings->endGroup();
}

void zentrel_editor::onAutomaticUpdateCheckChanged()
{
    const bool checked = ui->actionAutomaticUpdateCheck->isChecked();
    // The two are equal when the action was ticked from the stored flag at start-up. Then no
    // telemetry event is recorded and nothing is written; both happen only for a change the user
    // makes.
    if (checked == m_automaticUpdateCheck)
        return;
    m_automaticUpdateCheck = checked;
    m_telemetry->record(TelemetryEvent::updateCheckSettingChange(checked));
    const std::shared_ptr<QSettings> settings = makeSettings();
    settings->beginGroup(kVersionGroup);
    settings->setValue(QStringLiteral("automaticUpdateCheck"), checked);
    settings->endGroup();
}

// ---- the update check --------------------------------------------------------------------------

void zentrel_editor::runStartupUpdateCheck()
{
    // With the automatic check off, no check runs and What's New shows at once. Otherwise it shows
    // only when the silent check returns false.
    if (!m_automaticUpdateCheck || !runUpdateCheck(true))
        showWhatsNew(WHATS_NEW_STARTUP, false);
}

// The check is silent at start-up and not silent from the menu command.
bool zentrel_editor::runUpdateCheck(bool silent)
{
    return m_updateCheck->runUpdateCheck(silent);
}

void zentrel_editor::checkForUpdates()
{
    runUpdateCheck(false);
}

void zentrel_editor::showWhatsNew(WhatsNewScenario scenario, bool required)
{
    m_updateCheck->showWhatsNew(scenario, required);
}

void zentrel_editor::showLatestMessage()
{
    m_updateCheck->showLatestMessage();
}

void zentrel_editor::updateParameterDatabase()
{
    m_updateCheck->updateParameterDatabase();
}

// ---- the window's own settings -----------------------------------------------------------------

void zentrel_editor::restoreWindowSettings()
{
    const std::shared_ptr<QSettings> settings = makeSettings();
    // saveWindowSettings writes this key, so its absence means the window has never been closed
    // through it. Then the first-start layout is used and none of the stored values below are
    // read.
    if (!settings->contains(QStringLiteral("initialRunComplete"))) {
        arrangeFirstStart();
        return;
    }

    settings->beginGroup(kMainWindowGroup);
    // Version 0 matches what saveWindowSettings stores.
    restoreState(settings->value(QStringLiteral("savestate")).toByteArray(), 0);
    if (!restoreGeometry(settings->value(QStringLiteral("geometry")).toByteArray())) {
        // These are used only when the stored geometry can't be restored. pos and size are stored
        // only while the window is not maximized, so they give its normal size, and the maximized
        // flag is applied on top.
        if (settings->contains(QStringLiteral("pos")))
            move(settings->value(QStringLiteral("pos")).toPoint());
        const QSize size = settings->value(QStringLiteral("size")).toSize();
        if (!size.isEmpty())
            resize(size);
        if (settings->value(QStringLiteral("maximized"), false).toBool())
            setWindowState(windowState() | Qt::WindowMaximized);
    }
    // When nothing is stored, zoom defaults to 100 % and the note style to 2.
    zoom(settings->value(QStringLiteral("zoom"), 100u).toUInt());
    setNoteValueDisplay(int(settings->value(QStringLiteral("note_style"), 2u).toUInt()));
    const bool tooltips = settings->value(QStringLiteral("showTooltips"), true).toBool();
    setTooltipsEnabled(tooltips);
    // The action is only turned on here; with tooltips off it is left as it is.
    if (tooltips)
        ui->actionShowTooltips->setChecked(true);
    settings->endGroup();

    QTreeView *tree = ui->properties;
    settings->beginGroup(kPropertiesGroup);
    // Without stored widths, the tree's present widths stand.
    const int nameWidth = settings->value(QStringLiteral("nameWidth"), tree->columnWidth(0)).toInt();
    const int valueWidth = settings->value(QStringLiteral("valueWidth"), tree->columnWidth(1)).toInt();
    tree->setColumnWidth(0, nameWidth);
    tree->setColumnWidth(1, valueWidth);
    settings->endGroup();

    ui->loomcrateBrowser->restoreSettings(*settings);
    ui->eventMonitor->restoreSettings(settings.get());

    // Called on this path and after the first-start layout, so either path ends with the same
    // corners.
    setDockCorners();

    // The header widens a narrow section to its minimum, so the stored widths are checked too: a
    // column saved (nearly) closed comes back readable.
    if (nameWidth <= 3 || valueWidth <= 3 || tree->columnWidth(0) <= 3 || tree->columnWidth(1) <= 3 ||
        tree->columnWidth(2) <= 3)
        resetPropertiesColumns();
}

void zentrel_editor::arrangeFirstStart()
{
    // 80 % of the primary screen's available area, centred. The factor is the single-precision
    // 0.8 widened to double, so that the truncated sizes match the ones earlier versions chose.
    QRect available = availableScreenArea(nullptr);
    if (available.isEmpty())
        available = QRect(0, 0, 800, 600);
    // For example, an available area of 1920 by 1040 gives 1536 by 832, and the 800 by 600
    // fallback gives 640 by 480.
    const double factor = double(0.8f);
    const QSize size(int(available.width() * factor), int(available.height() * factor));
    // alignedRect centres the size inside the available area, offset by that area's origin.
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, available));

    // The menus show the preferences in force (zoom 100 %, the note style, tooltips on), and the
    // scale the dock widths below are reckoned with is the one of zoom 100 %.
    zoom(m_zoomPercentage);
    setNoteValueDisplay(noteNamingStyle());
    ui->actionShowTooltips->setChecked(tooltipsEnabled());

    // Properties and description sit side by side, with the context help below the description.
    splitDockWidget(ui->propertiesDockWidget, ui->descriptionDockWidget, Qt::Horizontal);
    splitDockWidget(ui->descriptionDockWidget, ui->contextHelpDockWidget, Qt::Vertical);
    setDockCorners();

    // Room for two columns of 64-pixel palette items in the Pipes dock.
    const QStyle *style = QApplication::style();
    const double s = effectiveDpi(this);
    const int d = ui->descriptionDockWidget->minimumWidth();
    // The sum is the scroll bar, two 64-pixel items scaled by s with 4 pixels each, and the layout
    // margins. With s at 1, a 16-pixel scroll bar and margins of 9, p is 16 + 136 + 18 = 170.
    const int p = int(double(style->pixelMetric(QStyle::PM_ScrollBarExtent)) + 2 * (64 * s + 4) +
                      style->pixelMetric(QStyle::PM_LayoutLeftMargin) +
                      style->pixelMetric(QStyle::PM_LayoutRightMargin));
    // The other three docks each get twice the description dock's minimum width, for example 400
    // for a minimum of 200.
    resizeDocks({ui->propertiesDockWidget, ui->descriptionDockWidget, ui->contextHelpDockWidget, ui->pipesDockWidget},
                {2 * d, 2 * d, 2 * d, p}, Qt::Horizontal);

}

void zentrel_editor::setDockCorners()
{
    // The left and right dock areas take all four corners, so side docks run the full height and
    // the top and bottom areas span only between them.
    setCorner(Qt::TopLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::TopRightCorner, Qt::RightDockWidgetArea);
    setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);
}

void zentrel_editor::saveWindowSettings()
{
    const std::shared_ptr<QSettings> settings = makeSettings();
    // Written first and outside any group, because restoreWindowSettings looks for it there to
    // tell a first start.
    settings->setValue(QStringLiteral("initialRunComplete"), true);

    settings->beginGroup(kMainWindowGroup);
    settings->setValue(QStringLiteral("geometry"), saveGeometry());
    settings->setValue(QStringLiteral("savestate"), saveState(0));
    settings->setValue(QStringLiteral("maximized"), isMaximized());
    // While the window is maximized, pos and size would give the maximized frame, so the normal
    // ones stored before are kept.
    if (!isMaximized()) {
        settings->setValue(QStringLiteral("pos"), pos());
        settings->setValue(QStringLiteral("size"), size());
    }
    // Stored unsigned and read back with toUInt.
    settings->setValue(QStringLiteral("zoom"), unsigned(m_zoomPercentage));
    settings->setValue(QStringLiteral("note_style"), unsigned(noteNamingStyle()));
    settings->setValue(QStringLiteral("showTooltips"), tooltipsEnabled());
    settings->endGroup();

    settings->beginGroup(kPropertiesGroup);
    // Only the name and value columns are stored; the third column's width is not.
    settings->setValue(QStringLiteral("nameWidth"), ui->properties->columnWidth(0));
    settings->setValue(QStringLiteral("valueWidth"), ui->properties->columnWidth(1));
    settings->endGroup();

    ui->loomcrateBrowser->saveSettings(*settings);
    ui->eventMonitor->saveSettings(settings.get());
}

void zentrel_editor::resetPropertiesColumns()
{
    QTreeView *tree = ui->properties;
    const QFontMetrics metrics(tree->font());
    // The widths come from sample text in the tree's font, so they follow the font in use. The
    // header's sections are also fixed in place.
    tree->setColumnWidth(0, metrics.horizontalAdvance(QStringLiteral("Manual Retrigger        ")));
    tree->setColumnWidth(1, metrics.horizontalAdvance(QStringLiteral("AAAAAAAAAAAA   ")));
    tree->setColumnWidth(2, metrics.horizontalAdvance(QStringLiteral("Map")));
    tree->header()->setSectionsMovable(false);
}

void zentrel_editor::loadAiToolsEnabled()
{
    const std::shared_ptr<QSettings> settings = makeSettings();
    // Enabled unless stored otherwise.
    m_ai.enabled = settings->value(QStringLiteral("aiToolsEnabled"), true).toBool();
    m_ai.clearCheck();
}

void zentrel_editor::saveAiToolsEnabled()
{
    makeSettings()->setValue(QStringLiteral("aiToolsEnabled"), m_ai.enabled);
}

void zentrel_editor::loadDefaultDirectory()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QString path = makeSettings()->value(QStringLiteral("defaultDir"), documents).toString();
    // An empty path names the current directory, which exists. The shipped examples' folder is
    // never where files go.
    if (!QDir(path).exists() || isExamplesDirectory(path))
        path = documents;
    // Made absolute, so a relative stored path is resolved against the current directory once,
    // here.
    m_defaultDirectory = QDir(path).absolutePath();
}

void zentrel_editor::saveDefaultDirectory()
{
    makeSettings()->setValue(QStringLiteral("defaultDir"), m_defaultDirectory);
}

void zentrel_editor::loadTelemetrySetting(bool *consent)
{
    *consent = makeSettings()->value(QStringLiteral("sendAnonymousTelemetry"), true).toBool();
    // Consent defaults to true. The action is only ticked here, never cleared.
    if (*consent)
        ui->actionSendAnonymousTelemetry->setChecked(true);
}

void zentrel_editor::saveTelemetrySetting()
{
    // What the telemetry reports as enabled is stored, not the menu action's state.
    makeSettings()->setValue(QStringLiteral("sendAnonymousTelemetry"), m_telemetry->isSendingEnabled());
}

void zentrel_editor::loadLastMessageVersion()
{
    const std::shared_ptr<QSettings> settings = makeSettings();
    settings->beginGroup(kNewsGroup);
    // Reads -1 when no message version was ever stored.
    m_lastMessageVersion = settings->value(QStringLiteral("lastMessageVersion"), -1).toInt();
    settings->endGroup();
}

void zentrel_editor::initTelemetry(bool consent)
{
    const std::shared_ptr<QSettings> settings = makeSettings();
    QUuid installationId = settings->value(QStringLiteral("guid")).toUuid();
    // A missing or unreadable guid reads as the null id. A new id is then made once and kept for
    // later runs.
    if (installationId.isNull()) {
        installationId = QUuid::createUuid();
        settings->setValue(QStringLiteral("guid"), installationId);
    }
    // A new session id on every run; it is never stored.
    const QUuid sessionId = QUuid::createUuid();

    // The data folder (which also holds the account's and the loopback interface's folders) is
    // the user's alone.
    const QDir directory(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    // The folder is made private before the database file inside it is opened.
    makePrivateFolder(directory.path());
    m_telemetry->openDatabase(consent, directory.absoluteFilePath(QStringLiteral("EditorTelemetry.db")).toUtf8(),
                              installationId, sessionId);
}
