// The main window's settings and the update check: what it reads at construction and writes when
// a preference changes, and the start-up update check through the update seam.

#include "app/zentrel_editor.h"

#include "app/applicationpaths.h"
#include "app/editortelemetry.h"
#include "uicommon/settings.h"

#include <QAction>

namespace {

const QString kVersionGroup = QStringLiteral("version");
const QString kNewsGroup = QStringLiteral("version3");

} // namespace

// ---- the update information --------------------------------------------------------------------

void zentrel_editor::loadUpdateSettings()
{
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
    if (!m_automaticUpdateCheck || !runUpdateCheck(true))
        showWhatsNew(WHATS_NEW_STARTUP, false);
}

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
// Not built yet: the window layout, the properties columns, the AI-tools setting, the default
// directory, the telemetry consent and identity, and the last news message shown. Until then the
// window starts as the form and the constructor arrange it, with every preference at its default.

void zentrel_editor::restoreWindowSettings() {}

void zentrel_editor::saveWindowSettings() {}

void zentrel_editor::resetPropertiesColumns() {}

void zentrel_editor::loadAiToolsEnabled() {}

void zentrel_editor::loadDefaultDirectory() {}

void zentrel_editor::loadTelemetrySetting(bool *consent)
{
    Q_UNUSED(consent);
}

void zentrel_editor::loadLastMessageVersion() {}

void zentrel_editor::initTelemetry(bool consent)
{
    Q_UNUSED(consent);
}
