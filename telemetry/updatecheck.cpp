// The update check, What's New, the news message and the controller catalog update.

#include "telemetry/updatecheck.h"

#include "telemetry/whatsnewdialog.h"

#include "app/editortelemetry.h"
#include "app/serviceaddresses.h"
#include "app/telemetryevent.h"
#include "app/zentrel_editor.h"
#include "app/zentrel_editorclass.h"
#include "catalog/catalogupdateinstaller.h"
#include "catalog/currentcatalog.h"
#include "catalog/pickerpreload.h"
#include "netfailure/failuretext.h"
#include "pipes/iparametercatalog.h"
#include "pipes/pipemodel.h"
#include "uicommon/dialogs.h"
#include "uicommon/settings.h"
#include "uicommon/sizedprogressdialog.h"
#include "uicommon/uitexts.h"
#include "uicommon/urlopener.h"

#include "zentrelversion.h"

#include <QAction>
#include <QCoreApplication>
#include <QSettings>
#include <QStringList>
#include <QUuid>

namespace {

// The news group holds the last downloaded document, the seen versions and the last shown message
// version. The version group holds only the automatic-check setting.
const QString kNewsGroup = QStringLiteral("version3");
const QString kVersionGroup = QStringLiteral("version");
// Asks for a window with a title bar and, through the customize hint, none of the other window
// buttons.
const Qt::WindowFlags kTitleOnly = Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint;
// The largest catalog download the task will accept: 64 MiB.
constexpr qint64 kCatalogMaxSize = 64 * 1024 * 1024;

// Translates in the "zentrel_editor" context, since these free functions have no QObject::tr of
// their own.
QString tr(const char *text)
{
    return QCoreApplication::translate("zentrel_editor", text);
}

QString applicationVersion()
{
    return QString::fromLatin1(kApplicationVersion);
}

QString productLink()
{
    const QString url = QString::fromLatin1(zentrel_editor::kProductUrl);
    // The URL is HTML-escaped once, and %1 fills both the href and the visible text.
    return QStringLiteral("<a href=\"%1\">%1</a>").arg(url.toHtmlEscaped());
}

// Returns the raw bytes that runUpdateCheck saved, or an empty array when nothing was saved.
// Callers still parse and validate them.
QByteArray storedNews()
{
    const std::shared_ptr<QSettings> settings = makeSettings();
    settings->beginGroup(kNewsGroup);
    const QByteArray bytes = settings->value(QStringLiteral("whatsNew")).toByteArray();
    settings->endGroup();
    return bytes;
}

// A number part of a version text; 0 when missing or not a decimal number.
qulonglong versionPart(const QStringList &parts, int index)
{
    if (index >= parts.size())
        return 0;
    bool ok = false;
    const qulonglong value = parts[index].toULongLong(&ok, 10);
    return ok ? value : 0;
}

} // namespace

// Compares dotted versions part by part as numbers, so "1.9" is less than "1.10". A missing or
// non-numeric part counts as 0, so "1.2" and "1.2.0" are equal and neither is less than the other.
bool versionLess(const QString &a, const QString &b)
{
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    const int count = std::max(left.size(), right.size());
    for (int i = 0; i < count; ++i) {
        const qulonglong x = versionPart(left, i);
        const qulonglong y = versionPart(right, i);
        if (x != y)
            return x < y;
    }
    return false;
}

// Gives the name used in the "Already Up To Date" text. Any index other than 0 to 2 gives
// "<Error>".
QString componentName(int index)
{
    switch (index) {
    case 0:
        return QStringLiteral("Editor");
    case 1:
        return QStringLiteral("Firmware");
    case 2:
        return QStringLiteral("Bootloader");
    default:
        return QStringLiteral("<Error>");
    }
}

// Chosen at compile time. Any non-Windows, non-macOS build that is not ARM takes the Linux x64
// download.
NewsLatest::Download runningPlatformDownload()
{
#if defined(Q_OS_WIN)
    return NewsLatest::EditorWindows;
#elif defined(Q_OS_MACOS)
    return NewsLatest::EditorMacOs;
#elif defined(Q_PROCESSOR_ARM)
    return NewsLatest::EditorLinuxArm;
#else
    return NewsLatest::EditorLinuxX64;
#endif
}

UpdateCheckOptions defaultUpdateCheckOptions()
{
    const ServiceAddresses addresses = defaultServiceAddresses();
    return {addresses.versionDocument, addresses.catalogRelease, newsPublicKey(), builtInNewsDocument()};
}

UpdateCheck::UpdateCheck(zentrel_editor *window, const UpdateCheckOptions &options)
    : m_window(window), m_options(options)
{
}

UpdateCheck::~UpdateCheck() = default;

// The validate flag is true for the stored and downloaded documents and false for the built-in
// one. The news key goes with every parse.
rapidjson::Document UpdateCheck::parse(const QByteArray &bytes, bool validate) const
{
    return parseNewsDocument(bytes.constData(), size_t(bytes.size()), validate, m_options.newsKey);
}

void UpdateCheck::setMessageActionVisible()
{
    m_window->form().actionLatestMessage->setVisible(m_newsMessage.isActive());
}

// ---- the releases --------------------------------------------------------------------------------

void UpdateCheck::loadStoredNews(const QByteArray &document)
{
    // The stored document is validated and the built-in one is not. The stored one is preferred
    // unless the built-in wversion is strictly greater: stored 3 with built-in 4 takes the
    // built-in, while equal values keep the stored one. When neither is valid, the components stay
    // as they were.
    NewsLatest stored;
    const rapidjson::Document storedDocument = parse(document, true);
    m_storedNewsValid = isNewsDocument(storedDocument);
    if (m_storedNewsValid) {
        stored = readNewsLatest(storedDocument);
        // The news message comes only from the stored document, even when the built-in releases
        // win below.
        readNewsMessage(m_newsMessage, storedDocument);
    }
    setMessageActionVisible();

    NewsLatest builtIn;
    const rapidjson::Document builtInDocument = parse(m_options.builtInDocument, false);
    m_builtInNewsValid = isNewsDocument(builtInDocument);
    if (m_builtInNewsValid)
        builtIn = readNewsLatest(builtInDocument);

    if (m_storedNewsValid)
        applyNewsLatest(m_builtInNewsValid && builtIn.wversion > stored.wversion ? builtIn : stored);
    else if (m_builtInNewsValid)
        applyNewsLatest(builtIn);
}

void UpdateCheck::applyNewsLatest(const NewsLatest &latest)
{
    online_version_t &editor = m_components[Editor];
    editor.version = latest.editor.version;
    editor.important = latest.editor.important;
    // The editor takes the download for the platform this build runs on. The firmware takes the
    // single firmware download.
    editor.url = latest.downloads[runningPlatformDownload()].url;
    editor.sha256 = latest.downloads[runningPlatformDownload()].sha256;
    online_version_t &firmware = m_components[Firmware];
    firmware.version = latest.firmware.version;
    firmware.important = latest.firmware.important;
    firmware.url = latest.downloads[NewsLatest::Firmware].url;
    firmware.sha256 = latest.downloads[NewsLatest::Firmware].sha256;
}

online_version_t UpdateCheck::component(int index) const
{
    // An index out of range yields an empty entry instead of reading past the array.
    return index >= 0 && index < ComponentCount ? m_components[size_t(index)] : online_version_t();
}

bool UpdateCheck::isComponentUpdateAvailable(const QString &installed, int component)
{
    if (component < 0 || component >= ComponentCount)
        return false;
    const online_version_t &entry = m_components[size_t(component)];
    if (entry.version.isEmpty())
        return false;
    // An update counts as available when the installed version is older, or when the entry is
    // marked important and the texts merely differ. So with installed "2.1" and an important
    // "2.0", or installed "2.0" and an important "2.0.0", this returns true.
    return versionLess(installed, entry.version) || (entry.important && installed != entry.version);
}

bool UpdateCheck::reportUpdateCheckResult(const QString &installed, int component, bool silent, bool required)
{
    if (isComponentUpdateAvailable(installed, component)) {
        // A firmware update is offered only while a device with a valid serial number is
        // connected. Otherwise false comes back without any dialog, even when not silent.
        if (component == Firmware) {
            if (!m_window->currentDevice().serialNumber.isValid())
                return false;
            showWhatsNew(WHATS_NEW_FIRMWARE_UPDATE, required);
        } else {
            showWhatsNew(WHATS_NEW_EDITOR_UPDATE, required);
        }
        return true;
    }
    // Silent checks report "no update" by returning false. A non-silent check shows the box and
    // returns true.
    if (silent)
        return false;
    showInformation(m_window, tr("Already Up To Date!"),
                    tr("The %1 version %2 is the latest available!").arg(componentName(component), installed));
    return true;
}

// ---- the check -----------------------------------------------------------------------------------

bool UpdateCheck::runUpdateCheck(bool silent)
{
    // A 0 to 0 range gives a busy indicator, since the check's size is not known.
    SizedProgressDialog dialog(tr("Checking for Updates..."), tr("Cancel"), 0, 0, m_window, kTitleOnly);
    CheckForUpdatesTask task{QUrl(m_options.versionDocument)};
    // The task's end accepts the dialog. A cancel both rejects the dialog and cancels the task, so
    // exec returns for either.
    QObject::connect(&task, &WebGetTask::finished, &dialog, &QDialog::accept);
    QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, &QDialog::reject);
    QObject::connect(&dialog, &QProgressDialog::canceled, &task, &WebGetTask::cancel);
    task.start();
    const int result = dialogs().exec(&dialog);
    // A dialog closed before the download ended leaves nothing running behind it; a finished
    // task keeps its outcome.
    if (result != QDialog::Accepted) {
        task.cancel();
        task.waitForDone();
        return false;
    }
    // Even after the dialog was accepted, the task is waited for before its error or data is read.
    task.waitForDone();

    if (task.error() != 0) {
        if (!silent) {
            MessageBoxRequest box;
            box.icon = QMessageBox::Critical;
            box.parent = m_window;
            box.title = tr("Update Check");
            box.text = tr("The network request failed with error %1! Please double-check if your Internet "
                          "connection is working. You may check for updates manually at ")
                           .arg(task.error()) +
                       productLink();
            // Why, as the HTTP client knows it: the service's address and the cause or status.
            box.informativeText = failureText(tr("the update service"), task.failure());
            box.buttons = QMessageBox::Ok;
            dialogs().messageBox(box);
        }
        return false;
    }
    const QByteArray bytes = task.data();
    // The downloaded bytes are always validated, unlike the built-in document.
    const rapidjson::Document document = parse(bytes, true);
    if (!isNewsDocument(document)) {
        if (!silent)
            showCritical(m_window, tr("Update Check"),
                         tr("Checking for updates failed, please check manually at ") + productLink());
        return false;
    }

    // A built-in document with a strictly greater wversion overrides the downloaded releases, but
    // the message below still comes from the download.
    NewsLatest latest = readNewsLatest(document);
    const rapidjson::Document builtIn = parse(m_options.builtInDocument, false);
    if (isNewsDocument(builtIn)) {
        const NewsLatest builtInLatest = readNewsLatest(builtIn);
        if (builtInLatest.wversion > latest.wversion)
            latest = builtInLatest;
    }
    applyNewsLatest(latest);
    readNewsMessage(m_newsMessage, document);
    setMessageActionVisible();

    {
        // The raw downloaded bytes are saved, and storedNews and showWhatsNew parse and validate
        // them again later.
        const std::shared_ptr<QSettings> settings = makeSettings();
        settings->beginGroup(kVersionGroup);
        settings->setValue(QStringLiteral("automaticUpdateCheck"), m_window->automaticUpdateCheck());
        settings->endGroup();
        settings->beginGroup(kNewsGroup);
        settings->setValue(QStringLiteral("whatsNew"), bytes);
        settings->endGroup();
    }
    // Set only after a valid download, so showWhatsNew will read the saved document.
    m_storedNewsValid = true;

    if (hasUnseenNewsMessage())
        showLatestMessage();

    const QString editor = applicationVersion();
    ZentrelSync &sync = m_window->hubMirror();
    const ZentrelSync::Status status = sync.status();
    // The editor is checked first: when it needs an update, or no device is connected, only the
    // editor is reported.
    if (status == ZentrelSync::STATUS_DISCONNECTED || isComponentUpdateAvailable(editor, Editor))
        return reportUpdateCheckResult(editor, Editor, silent, false);
    bool shown = false;
    const QString firmware = versionString(sync.firmwareVersion());
    // In the upgrade status, the device's firmware version is compared with the Bootloader entry
    // instead of the Firmware one.
    if (status == ZentrelSync::STATUS_FIRMWARE_UPGRADE) {
        if (isComponentUpdateAvailable(firmware, Bootloader))
            shown = reportUpdateCheckResult(firmware, Bootloader, silent, false);
    } else if (isComponentUpdateAvailable(firmware, Firmware)) {
        shown = reportUpdateCheckResult(firmware, Firmware, silent, false);
    } else {
        const QString second = versionString(sync.activeVersion());
        if (isComponentUpdateAvailable(second, Bootloader))
            shown = reportUpdateCheckResult(second, Bootloader, silent, false);
    }
    // When no device result was shown, the editor result follows, so a non-silent check always
    // ends with either an update dialog or the up-to-date box.
    if (!shown)
        shown = reportUpdateCheckResult(editor, Editor, silent, false);
    return shown;
}

// ---- What's New and the message ----------------------------------------------------------------

bool UpdateCheck::hasUnseenNewsMessage() const
{
    // A message counts as unseen while it is active and its version differs from the last one
    // shown.
    return m_newsMessage.isActive() && m_newsMessage.version != m_window->lastMessageVersion();
}

void UpdateCheck::showWhatsNew(WhatsNewScenario scenario, bool required)
{
    // The documents are not kept between calls, so each one is parsed again, and only when the
    // earlier load found it valid.
    rapidjson::Document stored;
    rapidjson::Document builtIn;
    if (m_storedNewsValid)
        stored = parse(storedNews(), true);
    if (m_builtInNewsValid)
        builtIn = parse(m_options.builtInDocument, false);
    const bool storedValid = isNewsDocument(stored);
    const bool builtInValid = isNewsDocument(builtIn);
    const rapidjson::Document *chosen = nullptr;
    bool builtInNote = false;
    // Without a valid stored document, the built-in one is used without the note. With both valid,
    // the built-in one wins only on a strictly greater wversion and is then marked with the note.
    if (!storedValid) {
        chosen = builtInValid ? &builtIn : nullptr;
    } else if (builtInValid && readNewsLatest(builtIn).wversion > readNewsLatest(stored).wversion) {
        chosen = &builtIn;
        builtInNote = true;
    } else {
        chosen = &stored;
    }

    QString seenFirmware;
    QString seenEditor;
    {
        const std::shared_ptr<QSettings> settings = makeSettings();
        settings->beginGroup(kNewsGroup);
        seenFirmware = settings->value(QStringLiteral("firmwareVersion")).toString();
        seenEditor = settings->value(QStringLiteral("editorVersion")).toString();
        settings->endGroup();
    }
    const ZentrelFinder::Zentrel &device = m_window->currentDevice();
    const QString deviceFirmware = versionString(version_info_t::fromWord(device.firmwareVersion));
    // At startup nothing is shown once this editor version was already seen.
    if (scenario == WHATS_NEW_STARTUP && seenEditor == applicationVersion())
        return;
    // In the firmware scenario, a device in mode 2 whose firmware differs from the seen one also
    // ends the call early.
    if (scenario == WHATS_NEW_FIRMWARE && device.mode == 2 && seenFirmware != deviceFirmware)
        return;
    // The seen versions are saved before the changelog check, so they are recorded even when no
    // changelog can be shown.
    m_window->saveSeenVersions(seenFirmware);

    if (!chosen) {
        showCritical(m_window, tr("Error"), tr("Couldn't get the Changelog data!"));
        return;
    }
    WhatsNewDialog dialog(m_window, &m_window->telemetry());
    // Reading the chosen document replaces the current message, and an unseen one is shown before
    // the changelog.
    readNewsMessage(m_newsMessage, *chosen);
    setMessageActionVisible();
    if (hasUnseenNewsMessage())
        showLatestMessage();
    // The device firmware is passed only for a device in mode 2. The required flag counts only in
    // the firmware-update scenario.
    dialog.showChangelog(*chosen, readNewsLatest(*chosen), builtInNote, device.mode == 2 ? deviceFirmware : QString(),
                         scenario, scenario == WHATS_NEW_FIRMWARE_UPDATE && required);
    const int result = dialogs().exec(&dialog);
    if (result == WhatsNewDialog::DownloadEditor) {
        m_window->telemetry().record(TelemetryEvent::wnStarted(result));
        // When the user keeps the unsaved changes, nothing is opened and the editor stays open.
        if (!m_window->confirmUnsavedChanges(zentrel_editor::REASON_CLOSE))
            return;
        // The editor closes only once a browser has the download: else nothing would be left to
        // get the new version with, and the user gets the address instead.
        const QUrl download(m_components[Editor].url);
        // When no browser opens the URL, the user is shown it instead, and the window stays open.
        if (!urlOpener().openUrl(download)) {
            reportUnopenedUrl(m_window, download);
            return;
        }
        // The flag is set before close, so the closing path can tell an update exit from an
        // ordinary one.
        m_window->setClosingForUpdate(true);
        m_window->close();
    } else if (result == WhatsNewDialog::UpdateFirmware) {
        m_window->telemetry().record(TelemetryEvent::wnStarted(result));
        // The firmware entry passed is the one applyNewsLatest last filled in.
        m_window->performAutomaticFirmwareUpdate(m_window->currentDevice(), m_components[Firmware]);
    }
}

void UpdateCheck::showLatestMessage()
{
    if (!m_newsMessage.isActive())
        return;
    // The version is taken before the dialog runs, because the dialog's event loop could replace
    // m_newsMessage.
    const int version = m_newsMessage.version;
    {
        // The dialog is scoped so it is destroyed before the telemetry and the settings are
        // written.
        WhatsNewDialog dialog(m_window, &m_window->telemetry());
        dialog.showMessage(m_newsMessage.title, m_newsMessage.contents);
        dialogs().exec(&dialog);
    }
    // The second argument is true when this version differs from the last one shown, that is, on
    // its first showing.
    m_window->telemetry().record(TelemetryEvent::msgShown(version, version != m_window->lastMessageVersion()));
    m_window->setLastMessageVersion(version);
    const std::shared_ptr<QSettings> settings = makeSettings();
    settings->beginGroup(kNewsGroup);
    settings->setValue(QStringLiteral("lastMessageVersion"), version);
    settings->endGroup();
}

// ---- the controller catalog ----------------------------------------------------------------------

void UpdateCheck::reportParameterDatabaseUpdateDone(const QString &outcome, int error)
{
    IEditorTelemetry &telemetry = m_window->telemetry();
    // A done event is sent only when the run began with telemetry on and telemetry is still
    // initialized with sending enabled.
    if (!m_catalogRun.telemetry || !telemetry.isInitialized() || !telemetry.isSendingEnabled())
        return;
    telemetry.record(TelemetryEvent::ccnrpnUpDone(m_catalogRun.attemptId, outcome, m_catalogRun.clock.elapsed(), error,
                                                  m_catalogRun.installedRelease, m_catalogRun.downloadedRelease));
}

void UpdateCheck::updateParameterDatabase()
{
    IEditorTelemetry &telemetry = m_window->telemetry();
    // Each run starts from fresh state. The new attempt id ties its start and done events
    // together.
    m_catalogRun = CatalogRun();
    m_catalogRun.telemetry = telemetry.isInitialized() && telemetry.isSendingEnabled();
    m_catalogRun.attemptId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The installed release date goes into the events and also to the task as the known timestamp,
    // and the task reports upToDate against it.
    m_catalogRun.installedRelease = catalogReleaseDate(parameterCatalogPath());
    m_catalogRun.clock.start();
    if (m_catalogRun.telemetry)
        telemetry.record(TelemetryEvent::ccnrpnUpStart(m_catalogRun.attemptId, m_catalogRun.installedRelease));

    const QString title = tr("Update CC NRPN Database");
    bool cancelled = false;
    int error = 0;
    bool upToDate = false;
    QByteArray data;
    QByteArray lastModified;
    TransportFailure failure;
    {
        // The 0 to 100 range holds only until the task reports the real maximum.
        SizedProgressDialog dialog(tr("Checking CC NRPN definitions..."), tr("Cancel"), 0, 100, m_window, kTitleOnly);
        dialog.setWindowTitle(title);
        dialog.setWindowModality(Qt::ApplicationModal);
        // Without these, reaching the maximum would hide or reset the dialog before the task's
        // finished signal accepts it.
        dialog.setAutoClose(false);
        dialog.setAutoReset(false);
        dialog.setValue(0);

        WebGetTask task{QUrl(m_options.catalogRelease)};
        task.setReleaseAsset(true);
        task.setMaxSize(kCatalogMaxSize);
        task.setKnownTimestamp(m_catalogRun.installedRelease);
        QObject::connect(&task, &WebGetTask::finished, &dialog, &QDialog::accept);
        QObject::connect(&task, &WebGetTask::progressMaximumChanged, &dialog, [&dialog](int maximum) {
            dialog.setLabelText(tr("Downloading CC NRPN definitions..."));
            dialog.setMaximum(maximum);
        });
        // setValue of a modal progress dialog processes events: a value arriving meanwhile is dropped.
        bool inProgress = false;
        QObject::connect(&task, &WebGetTask::progressChanged, &dialog, [&dialog, &inProgress](int value) {
            // A nested call from the event processing of setValue returns here instead of
            // recursing.
            if (inProgress)
                return;
            inProgress = true;
            dialog.setValue(value);
            inProgress = false;
        });
        QObject::connect(&dialog, &QProgressDialog::canceled, &task, &WebGetTask::cancel);
        QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, &QDialog::reject);

        QAction *action = m_window->form().actionUpdateParameterDatabase;
        // The action is disabled while the dialog's event loop runs, so the menu cannot start a
        // second run.
        action->setEnabled(false);
        task.start();
        const int result = dialogs().exec(&dialog);
        action->setEnabled(true);
        // A cancel counts even when the dialog was also accepted, because wasCanceled stays set.
        cancelled = result != QDialog::Accepted || dialog.wasCanceled();
        // The dialog is hidden first, so it does not stay on screen while the cancelled task is
        // waited for.
        dialog.hide();
        if (cancelled)
            task.cancel();
        // The outcome is read only after the task has ended. The dialog's scope then closes before
        // any message box opens.
        task.waitForDone();
        error = task.error();
        failure = task.failure();
        upToDate = task.upToDate();
        data = task.data();
        lastModified = task.lastModified();
    }

    if (cancelled) {
        reportParameterDatabaseUpdateDone(QStringLiteral("canceled"), 0);
        return;
    }
    if (error != 0) {
        reportParameterDatabaseUpdateDone(QStringLiteral("download_failed"), error);
        MessageBoxRequest box;
        box.icon = QMessageBox::Warning;
        box.parent = m_window;
        box.title = title;
        box.text = tr("The database download failed (error %1). Your current definitions have not changed.").arg(error);
        box.informativeText = failureText(tr("the CC NRPN database download"), failure);
        box.buttons = QMessageBox::Ok;
        dialogs().messageBox(box);
        return;
    }
    // Taken from the Last-Modified header before the up-to-date test, so every later done event
    // carries the downloaded release.
    m_catalogRun.downloadedRelease = parseHttpDate(lastModified);
    if (upToDate) {
        reportParameterDatabaseUpdateDone(QStringLiteral("up_to_date"), 0);
        showInformation(m_window, title, tr("Your CC NRPN definitions are already up to date."));
        return;
    }
    QString installError;
    // An empty path means the install failed. A path that then fails to load means activation
    // failed; the events tell the two apart.
    const QString path = installCatalogUpdate(data, m_catalogRun.downloadedRelease, catalogDownloadDir(), &installError);
    if (!path.isEmpty() && loadParameterCatalog(path, &installError)) {
        // After a successful load, the picker entries, the properties model and the pipeline view
        // are refreshed from the new catalog.
        preloadPickerEntries(parameterCatalog());
        if (PipeModel *model = m_window->propertiesModel())
            model->refreshParameterCatalog();
        if (QWidget *view = m_window->pipelineViewWidget())
            view->update();
        reportParameterDatabaseUpdateDone(QStringLiteral("updated"), 0);
        showInformation(m_window, title, tr("CC NRPN definitions have been updated."));
        return;
    }
    reportParameterDatabaseUpdateDone(path.isEmpty() ? QStringLiteral("install_failed")
                                                     : QStringLiteral("activation_failed"),
                                      0);
    showWarning(m_window, title,
                tr("The database update could not be installed. Your current definitions have not changed.\n\n%1")
                    .arg(installError));
}
