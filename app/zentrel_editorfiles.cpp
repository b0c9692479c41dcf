// The window's preset files: the file dialog, New's counterparts Open and Open Example, Save and
// Save As, making a read model the document and sending it to a connected hub, and the
// unsaved-changes question asked before the document is replaced or left.

#include "app/zentrel_editor.h"

#include "app/editortelemetry.h"
#include "app/presetfiles.h"
#include "app/unsavedchanges.h"
#include "document/dummysync.h"
#include "document/pipelinemodel.h"
#include "monitor/eventmonitor.h"
#include "uicommon/dialogs.h"
#include "uicommon/helppages.h"
#include "uicommon/userfile.h"
#include "views/pipelineview.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QSharedPointer>
#include <QTextDocument>
#include <QUndoStack>

bool zentrel_editor::confirmUnsavedChanges(int reason)
{
    const UnsavedChangesPrompts prompts =
        unsavedChangesPrompts(reason, m_sync.isConnected(), m_sync.isPresetModified(), isWindowModified());
    if (!prompts.any())
        return true;
    UnsavedChangesQuestion question;
    if (!unsavedChangesQuestion(reason, prompts, m_sync.currentPreset(), &question))
        return true;

    // The box, a save dialog and a store to the hub all serve the event loop, and with it the
    // loopback interface: its editing routes find the window asking (and answer busy).
    const bool wasAsking = m_askingAboutUnsavedChanges;
    m_askingAboutUnsavedChanges = true;
    const auto restore = qScopeGuard([this, wasAsking] { m_askingAboutUnsavedChanges = wasAsking; });
    MessageBoxRequest request;
    request.parent = this;
    request.title = question.title;
    request.text = question.text;
    request.customButtons = question.buttons;
    request.defaultCustomButton = question.defaultButton;
    const UnsavedChangesChoice choice = unsavedChangesChoice(question, dialogs().messageBox(request));
    switch (choice) {
    case UnsavedChangesChoice::Cancel:
        return false;
    case UnsavedChangesChoice::Discard:
        return true;
    case UnsavedChangesChoice::File:
    case UnsavedChangesChoice::Both:
        saveDocument();
        // The save dialog was cancelled or the write failed.
        if (isWindowModified())
            return false;
        break;
    case UnsavedChangesChoice::Store:
        break;
    }
    if (choice == UnsavedChangesChoice::Store || choice == UnsavedChangesChoice::Both) {
        // The active slot itself: no chooser, no overwrite question. A store the hub refused
        // keeps the document, so the action is abandoned.
        m_lastDeviceSaveOutcome = DeviceSaveOutcome::Stored;
        deviceSave(m_sync.currentPreset());
        if (m_lastDeviceSaveOutcome == DeviceSaveOutcome::Failed)
            return false;
    }
    return true;
}

void zentrel_editor::disconnectDevice(bool record)
{
    // A copy: the record is emptied below, and the event names the hub that was left.
    const ZentrelFinder::Zentrel device = m_currentDevice;
    m_sync.setProbeSlotMode(0, 0);
    ui->eventMonitor->clearSelectedPipe();
    m_sync.disconnectDevice();
    resetProbeSlotState();
    m_eventModel.clear();
    if (record && device.serialNumber.isValid())
        m_telemetry->record(TelemetryEvent::disconnect(device.serialNumber));
    m_currentDevice = ZentrelFinder::Zentrel();
}

QString zentrel_editor::examplesDirectory() const
{
    return QDir::cleanPath(QDir(documentationDirectory()).absoluteFilePath(QStringLiteral("../examples")));
}

bool zentrel_editor::isExamplesDirectory(const QString &directory) const
{
    const QFileInfo examples(examplesDirectory());
    const QFileInfo candidate(directory);
    if (examples.exists() && candidate.exists())
        return examples.canonicalFilePath() == candidate.canonicalFilePath();
    return QDir::cleanPath(candidate.absoluteFilePath()) == QDir::cleanPath(examples.absoluteFilePath());
}

void zentrel_editor::rememberDirectory(const QString &path)
{
    // The shipped examples are for reading: their folder never becomes where files are saved.
    const QString directory = QFileInfo(path).absolutePath();
    if (isExamplesDirectory(directory))
        return;
    m_defaultDirectory = directory;
    saveDefaultDirectory();
}

bool zentrel_editor::chooseFileName(bool save, bool forceDialog, QString &path, int kind, bool example)
{
    QString filter;
    QString selectedFilter;
    QString extension;
    switch (kind) {
    case 0:
        filter = selectedFilter = tr("Zentrel Pipelines (*.ztp)");
        extension = QStringLiteral(".ztp");
        break;
    case 1:
        filter = save ? tr(kPresetSaveFilter) : tr(kPresetOpenFilter);
        selectedFilter = tr(kPresetSaveSelectedFilter);
        extension = QStringLiteral(".ztp");
        break;
    default:
        filter = selectedFilter = tr("Zentrel Data (*.ztd)");
        extension = QStringLiteral(".ztd");
        break;
    }

    QString chosen;
    if (save) {
        if (!forceDialog && !m_provisionalFileName)
            return false;
        // The name only: the dialog starts in the default directory whatever folder the
        // document came from.
        QString suggested = QFileInfo(m_fileName).fileName();
        if (kind == 2)
            suggested = tr("Zentrel Data %1%2")
                            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd hh.mm.ss")), extension);
        chosen = dialogs().saveFileName(this, tr("Save As"), m_defaultDirectory + QLatin1Char('/') + suggested, filter,
                                        &selectedFilter);
        if (chosen.isEmpty())
            return false;
        if (kind == 1)
            extension = presetSaveExtension(selectedFilter, chosen);
        chosen = withExtension(chosen, extension);
    } else {
        const QString directory = example ? examplesDirectory() : m_defaultDirectory;
        chosen = dialogs().openFileName(this, tr("Open"), directory, filter, &selectedFilter);
        if (chosen.isEmpty())
            return false;
    }
    if (!example)
        rememberDirectory(chosen);
    path = chosen;
    return true;
}

void zentrel_editor::_openDocument(bool example)
{
    QString path;
    if (chooseFileName(false, true, path, 1, example))
        openFile(path, example);
}

bool zentrel_editor::openFile(const QString &path, bool example)
{
    if (!confirmUnsavedChanges(REASON_REPLACE_DOCUMENT))
        return false;
    PipelineModel *model = createStagingModel(m_undoStack);
    model->setCommentCapacity(kCommentCapacity);
    QString error;
    if (readPresetFile(model, path, &error)) {
        adoptDocument(model, path, example);
        return true;
    }
    delete model;
    const QLatin1String openFailed(kOpenFailed);
    if (error.startsWith(openFailed))
        showCritical(this, tr("Error"), userFileOpenErrorText(path, error.mid(openFailed.size())));
    else
        showLoadError(path, error);
    return false;
}

bool zentrel_editor::readPresetFile(PipelineModel *model, const QString &path, QString *error)
{
    QFile file(path);
    QString reason;
    if (!openUserFile(file, &reason)) {
        if (error)
            *error = QString::fromLatin1(kOpenFailed) + reason;
        return false;
    }
    return readPresetData(model, &file, hasJsonSuffix(path), error);
}

bool zentrel_editor::readPresetData(PipelineModel *model, QIODevice *device, bool json, QString *error)
{
    QStringList warnings;
    const bool ok = ::readPresetData(*model, *device, json, this, this, error, &warnings);
    if (ok && json && !warnings.isEmpty())
        showWarning(this, tr("Product association warnings"), warnings.join(QLatin1Char('\n')));
    return ok;
}

void zentrel_editor::showLoadError(const QString &path, const QString &details)
{
    const QString native = QDir::toNativeSeparators(path);
    // Preset JSON's reason follows the colon; a binary preset's goes on a line of its own.
    QString text;
    if (details.isEmpty())
        text = tr("File %1 couldn't be loaded!").arg(native);
    else if (hasJsonSuffix(path))
        text = tr("File %1 couldn't be loaded:\n%2").arg(native, details);
    else
        text = tr("File %1 couldn't be loaded!\n%2").arg(native, details);
    showCritical(this, tr("Error"), text);
}

PipelineModel *zentrel_editor::createStagingModel(QUndoStack *undoStack)
{
    const uint16_t mappingCapacity = m_sync.isInSync() ? m_sync.maxMappingCount() : 512;
    QSharedPointer<ISync> staging(new DummySync);
    auto *model = new PipelineModel(this, undoStack, PipelineModel::kPipeSlots, mappingCapacity, nullptr, nullptr,
                                    staging.data(), this);
    model->setSync(staging);
    return model;
}

void zentrel_editor::adoptDocument(PipelineModel *model, const QString &path, bool example)
{
    if (m_sync.isInSync()) {
        // A default name of the file that differs from the hub's moves into an empty preset name;
        // the hub's own defaults then hold.
        PortNameSet presetNames = model->portNames(0);
        PortNameSet defaultNames = model->portNames(1);
        QString hubDefaults[32];
        m_sync.defaultPortNames(hubDefaults);
        for (int i = 0; i < 32; ++i) {
            if (defaultNames[i] != hubDefaults[i] && presetNames[i].isEmpty())
                presetNames[i] = defaultNames[i];
            defaultNames[i] = hubDefaults[i];
        }
        model->setPortNames(0, presetNames, false);
        model->setPortNames(1, defaultNames, false);
    }

    m_undoStack->clear();
    installModel(model);
    uploadLoadedPreset(model);

    if (!example)
        rememberDirectory(path);
    setFilename(path);
    // An example keeps its name in the title but is no file of the user's: Save asks for one.
    // After the name, since onFilenameChanged clears the flag.
    if (example)
        m_provisionalFileName = true;
    onDescriptionChanged();
    ui->edit->setPlainText(model->description());
    ui->edit->document()->clearUndoRedoStacks();
    ui->edit->document()->setModified(false);

    ui->pipelineView->selectSourceIndex(QModelIndex());
    m_sync.setProbeSlotMode(0, 0);
    ui->eventMonitor->clearSelectedPipe();
    m_savedVersionMark = 0;

    const bool wasLoading = m_loading;
    m_loading = true;
    setDocumentModified(false);
    setDeviceModified(false);
    setWindowModified(false);
    m_loading = wasLoading;

    onVersionChanged(model->version());
    m_sync.setPresetModified(false);
}

void zentrel_editor::installModel(PipelineModel *model)
{
    m_expansion.clear();
    releaseModel();
    m_document = model;
    model->setSync(static_cast<ISync *>(&m_sync));
    attachDocument(Annotations(model->comments()));
    model->setPipesListener(m_sync.pipesListener());
    model->setMappingsListener(m_sync.paramListener());
    model->setPipeCapacity(m_sync.isInSync() ? m_sync.maxPipeCount() : PipelineModel::kPipeSlots);
}

bool zentrel_editor::uploadLoadedPreset(PipelineModel *model)
{
    if (!m_sync.isConnected())
        return true;
    int32_t result = 0;
    if (!m_sync.uploadPreset(model->pipes(), model->mappings(), &result) || result != 0) {
        disconnectDevice(true);
        showCritical(this, tr("Error!"),
                     tr("Uploading the loaded preset to Zentrel failed with error %1. The device has been "
                        "disconnected, but the loaded preset remains open in the editor.")
                         .arg(result));
        return false;
    }
    const PortNameSet names = model->portNames(0);
    for (int group = 0; group < 2; ++group) {
        for (uint8_t port = 0; port < 16; ++port) {
            const QString &name = names[group * 16 + port];
            if (m_sync.presetPortName(group, port) == name)
                continue;
            if (!m_sync.setPresetPortName(group, port, name)) {
                disconnectDevice(true);
                showCritical(this, tr("Error!"),
                             tr("Uploading loaded preset port names to Zentrel failed on %1 port %2. The device has "
                                "been disconnected, but the loaded preset remains open in the editor.")
                                 .arg(group == 0 ? tr("input") : tr("output"))
                                 .arg(port + 1));
                return false;
            }
        }
    }
    if (!m_sync.writeAnnotations(model->comments())) {
        disconnectDevice(true);
        showCritical(this, tr("Error!"),
                     tr("Uploading loaded preset annotations to Zentrel failed. The device has been disconnected, "
                        "but the loaded preset remains open in the editor."));
        return false;
    }
    return true;
}

// Writes the document to the current file name; false with the box shown on a failure. Sets
// *openFailed when the file could not be opened for writing (nothing shown then).
static bool writeDocumentTo(zentrel_editor *window, PipelineModel *model, const QString &path, bool *openFailed)
{
    QString error;
    QStringList warnings;
    const PresetSaveResult result = savePresetFile(*model, path, window, window, &error, &warnings);
    if (!warnings.isEmpty())
        showWarning(QApplication::activeWindow(), zentrel_editor::tr("Product association warnings"),
                    warnings.join(QLatin1Char('\n')));
    *openFailed = result == PresetSaveResult::OpenFailed;
    if (result == PresetSaveResult::WriteFailed) {
        QString text = zentrel_editor::tr("Error when saving to %1!").arg(QDir::toNativeSeparators(path));
        if (!error.isEmpty())
            text += QStringLiteral("\n\n") + error;
        showCritical(window, zentrel_editor::tr("Error"), text);
    }
    return result == PresetSaveResult::Saved;
}

void zentrel_editor::saveDocument()
{
    QString path;
    if (chooseFileName(true, false, path, 1))
        setFilename(path);
    if (m_fileName.isEmpty() || m_provisionalFileName)
        return;
    bool openFailed = false;
    if (!writeDocumentTo(this, m_document, m_fileName, &openFailed)) {
        if (openFailed)
            saveAsDocument();
        return;
    }
    markSaved(int32_t(m_document->version()));
    // All with the loading flag, the description editor's state too: its modificationChanged
    // would otherwise reach the hub, whose preset-modified flag a file save leaves as it was.
    const bool wasLoading = m_loading;
    m_loading = true;
    setDocumentModified(false);
    setDeviceModified(false);
    setWindowModified(false);
    ui->edit->document()->setModified(false);
    m_loading = wasLoading;
}

void zentrel_editor::saveAsDocument()
{
    QString path;
    if (!chooseFileName(true, true, path, 1))
        return;
    setFilename(path);
    if (m_fileName.isEmpty())
        return;
    bool openFailed = false;
    if (!writeDocumentTo(this, m_document, m_fileName, &openFailed)) {
        if (openFailed)
            showCritical(this, tr("Error"),
                         tr("File %1 couldn't be opened for writing!").arg(QDir::toNativeSeparators(m_fileName)));
        return;
    }
    markSaved(int32_t(m_document->version()));
    setDeviceModified(false);
    setDocumentModified(false);
    ui->edit->document()->setModified(false);
}
