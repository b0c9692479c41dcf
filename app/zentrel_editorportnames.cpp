// Port names from the window: editing the preset's own names or the device default names in the
// port names dialog, and importing either set from a preset file through the merge port names
// dialog, which the insert preview shares. The telemetry hears every outcome with the name-change
// statistics.

#include "app/editortelemetry.h"
#include "app/portnamemerge.h"
#include "app/presetfiles.h"
#include "app/zentrel_editor.h"

#include "document/dummysync.h"
#include "document/pipelinemodel.h"
#include "uicommon/dialogs.h"
#include "uicommon/helppages.h"
#include "uicommon/userfile.h"
#include "views/mergeportnamesdialog.h"
#include "views/portnamesdialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QUndoStack>

namespace {

// The names of one set of a 64-name array.
PortNameSet nameSet(const QString names[64], int set)
{
    PortNameSet out;
    // Set 0 takes names 0..31 and set 1 takes names 32..63; for set 1, i = 5 reads names[37].
    for (int i = 0; i < 32; ++i)
        out[size_t(i)] = names[set * 32 + i];
    return out;
}

} // namespace

// Runs the dialog through the overload below, with this window as both parent and name provider,
// then hands the 32 accepted names to the document as one set. A cancelled dialog changes nothing.
void zentrel_editor::editPortNames(uint16_t port, bool defaultNames)
{
    // Set before the document check, so the port naming help shows even when there is no document.
    setHelpSource(contextHelpUrl(HELP_PAGE_PORT_NAMING));
    if (!m_document)
        return;
    QString names[32];
    if (!editPortNames(defaultNames, names, this, this, defaultNames, m_sync.isInSync(), port))
        return;
    PortNameSet set;
    std::copy(names, names + 32, set.begin());
    // Default names belong to the hub rather than the preset: they leave the undo history alone.
    m_document->setPortNames(defaultNames ? PipelineModel::DEFAULT_NAMES : PipelineModel::PRESET_NAMES, set,
                             !defaultNames);
}

// Reads the names shown now in the chosen label mode, runs the dialog and reports every outcome to
// the telemetry. names is written only when the dialog is accepted, and the return value says
// whether it was.
bool zentrel_editor::editPortNames(bool defaultNames, QString names[32], QWidget *parent, IPipeNameProvider *provider,
                                   bool defaultsMode, bool inSync, uint16_t port)
{
    const int mode = defaultNames ? IPipeNameProvider::LABEL_DEVICE_DEFAULT : IPipeNameProvider::LABEL_PRESET;
    QString current[32];
    // Direction 0 fills slots 0..15 and direction 1 fills slots 16..31, so direction 1, port 3
    // lands at 19. Without a provider every slot stays empty.
    for (int direction = 0; direction < 2; ++direction) {
        for (uint8_t p = 0; p < 16; ++p)
            current[direction * 16 + p] = provider ? provider->portLabel(nullptr, direction, p, mode) : QString();
    }

    PortNamesDialog dialog(parent, provider, defaultsMode, inSync, port);
    dialog.setModal(true);
    const int result = dialogs().exec(&dialog);
    PortNameStatistics statistics;
    if (result == QDialog::Accepted) {
        dialog.names(names);
        statistics = portNameStatistics(current, current, names);
    }
    // A rejected dialog is recorded too, with default-constructed statistics.
    m_telemetry->record(TelemetryEvent::portNameEdit(defaultNames ? 1 : 0, result, statistics));
    return result == QDialog::Accepted;
}

// Loads a preset file into a model of its own and lets the user merge its names with the
// document's in the dialog. Only the sets that came out different are written back.
void zentrel_editor::importPortNames(bool defaultNames)
{
    setHelpSource(contextHelpUrl(HELP_PAGE_PORT_NAMING));
    if (!m_document)
        return;
    QString path;
    // Returns quietly when the user picks no file.
    if (!chooseFileName(false, true, path, 1, false))
        return;

    QFile file(path);
    QString reason;
    if (!openUserFile(file, &reason)) {
        showCritical(this, tr("Error"), userFileOpenErrorText(path, reason));
        return;
    }

    // The file's preset, read aside: no hub, an undo history of its own.
    QUndoStack undoStack;
    DummySync sync;
    // This model, its undo stack and its sync live only for this call and go on every return
    // below.
    PipelineModel source(this, &undoStack, PipelineModel::kPipeSlots, 512, nullptr, nullptr, &sync, this);
    QStringList warnings;
    const bool json = hasJsonSuffix(path);
    if (!::readPresetData(source, file, json, this, this, nullptr, &warnings)) {
        showCritical(this, tr("Error"), tr("Preset couldn't be loaded!"));
        return;
    }
    // Warnings are shown only for JSON files, and only after a successful load.
    if (json && !warnings.isEmpty())
        showWarning(QApplication::activeWindow(), tr("Product association warnings"),
                    warnings.join(QLatin1Char('\n')));

    // Importing preset names depends on whether the hub is in sync; default names use one mode
    // either way.
    const int mode = defaultNames ? MERGE_DEFAULTS : (m_sync.isInSync() ? MERGE_PRESET_IN_SYNC : MERGE_PRESET_OFFLINE);
    const QString title = defaultNames ? tr("Import Default Port Names...") : tr("Import Preset Port Names...");
    // The merged result holds preset names in 0..31 and default names in 32..63.
    QString names[64];
    if (!mergePortNames(defaultNames ? IMPORT_DEFAULT_NAMES : IMPORT_PRESET_NAMES, this, title, names, m_document,
                        &source, mode, true, false, false, nullptr, false))
        return;

    std::array<QString, 64> merged;
    std::copy(names, names + 64, merged.begin());
    // One flag per set, preset first. A set equal to the document's is not written, so it adds no
    // step to the undo history.
    const std::array<bool, 2> differs = m_document->diffPortNames(merged);
    if (differs[0])
        m_document->setPortNames(PipelineModel::PRESET_NAMES, nameSet(names, 0), true);
    if (differs[1])
        m_document->setPortNames(PipelineModel::DEFAULT_NAMES, nameSet(names, 1), false);
}

// Both documents are read through providers on a dummy sync, and the dialog's arrays are built
// from them by the merge mode. The core does the rest; the return says whether the user accepted.
bool zentrel_editor::mergePortNames(int kind, QWidget *parent, const QString &title, QString names[64],
                                    PipelineModel *target, PipelineModel *source, int mergeMode, bool showCheck,
                                    bool skipCheck, bool allowSkip, uint64_t *skippedMask, bool keepDefaults)
{
    // Both documents as they are, without a hub's names.
    DummySync sync;
    const SyncedPipeNameProvider current(&sync, target);
    const SyncedPipeNameProvider incoming(&sync, source);
    const PortNameMergeArrays arrays = buildPortNameMergeArrays(mergeMode, current, incoming);
    return importPortNamesCore(kind, parent, title, names, mergeMode, showCheck, skipCheck, allowSkip, skippedMask,
                               keepDefaults, arrays.presetShown, arrays.defaultsShown, arrays.current,
                               arrays.incoming);
}

bool zentrel_editor::importPortNamesCore(int kind, QWidget *parent, const QString &title, QString out[64],
                                         int mergeMode, bool showCheck, bool skipCheck, bool allowSkip,
                                         uint64_t *skippedMask, bool keepDefaults, bool presetShown,
                                         bool defaultsShown, const QString current[64], const QString incoming[64])
{
    // The early returns below leave out holding the current names.
    std::copy(current, current + 64, out);
    const QString importTitle = tr("Import Port Names...");

    if (!skipCheck && std::all_of(incoming, incoming + 64, [](const QString &name) { return name.isEmpty(); })) {
        // An empty file is recorded with result -1 and no statistics; skipCheck lets the dialog
        // run anyway.
        m_telemetry->record(TelemetryEvent::mergeNames(kind, {}, {}, -1));
        showInformation(this, importTitle, tr("The selected preset file does not define any port names."));
        return false;
    }

    // The merge mode names the listed sets: 1 the preset names, 2 the default names, 3 both.
    const int nameSets = (mergeMode == MERGE_PRESET_OFFLINE || mergeMode == MERGE_PRESET_IN_SYNC) ? mergeMode : 2;
    // The dialog gets the skip mask only when skipping is allowed.
    MergePortNamesDialog dialog(parent, allowSkip ? skippedMask : nullptr, presetShown, defaultsShown, current,
                                incoming, nameSets, showCheck, keepDefaults, kind == IMPORT_DEFAULT_NAMES);
    if (dialog.hasNoRows()) {
        // A merge with nothing to show is recorded with result -2.
        m_telemetry->record(TelemetryEvent::mergeNames(kind, {}, {}, -2));
        showInformation(this, importTitle, tr("The port names are already identical."));
        return false;
    }

    dialog.setWindowTitle(title);
    dialog.setModal(true);
    dialog.adjustSize();
    const int result = dialogs().exec(&dialog);
    // The merged names are read even on cancel. Only an accept writes the skip mask and reports
    // success.
    dialog.mergedNames(out);
    const bool accepted = result == QDialog::Accepted;
    if (accepted && skippedMask)
        *skippedMask = dialog.skippedPortsMask();

    // Statistics are kept per half: the preset names from the start of each array, the default
    // names from offset 32.
    const PortNameStatistics presetStatistics = portNameStatistics(current, incoming, out);
    const PortNameStatistics defaultStatistics = portNameStatistics(current + 32, incoming + 32, out + 32);
    m_telemetry->record(TelemetryEvent::mergeNames(kind, presetStatistics, defaultStatistics, result));
    return accepted;
}
