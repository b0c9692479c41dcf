#pragma once

// The dialogs the properties panel and the insert preview share with the main window: starting a
// controller mapping of a parameter row, merging the port names of two presets, and editing one
// port-name set. The main window implements it; callers never include the window. GUI thread only.

#include "pipecore/pipe.h"
#include "pipes/pipemodel.h"

#include <QModelIndex>
#include <QString>

#include <cstdint>

class IPipeNameProvider;
class PipelineModel;
class QWidget;

class ICommonEditorActions
{
public:
    // Port-name imports: the first argument of mergePortNames.
    enum PortNameImportKind : int {
        IMPORT_FROM_PREVIEW = 0,  // the insert preview merges the inserted preset's names
        IMPORT_PRESET_NAMES = 1,  // a preset file's own names
        IMPORT_DEFAULT_NAMES = 2, // a preset file's device default names
    };
    // What the merge compares: the preset names while no hub is in sync, the default names, or the
    // preset names while a hub is in sync (default names beside them).
    enum PortNameMergeMode : int {
        MERGE_PRESET_OFFLINE = 1,
        MERGE_DEFAULTS = 2,
        MERGE_PRESET_IN_SYNC = 3,
    };

    virtual ~ICommonEditorActions() = default;

    // Runs the user's side of a mapping that `model` entered for a row of `pipeId`: MIDI learn,
    // the mapping dialog for a new or an edited mapping, or only the help page; it finishes with
    // the model's completeMapping or endMapping (an edit of a row without a mapping record leaves
    // the model in mapping mode).
    virtual void startMapping(PipeModel *model, pipe_id_t pipeId, QWidget *parent, const QModelIndex &index,
                              PipeModel::MappingOp op) = 0;
    // Shows the names of `target` (the current ones) beside those of `source` (the incoming ones)
    // and lets the user merge them; names[64] receives the merged names (set 0 first, then set 1;
    // each direction * 16 + port). skippedMask (may be null) receives the rows where the current
    // name was not kept, when allowSkip is set. True when the user accepted.
    virtual bool mergePortNames(int kind, QWidget *parent, const QString &title, QString names[64],
                                PipelineModel *target, PipelineModel *source, int mergeMode, bool showCheck,
                                bool skipCheck, bool allowSkip, uint64_t *skippedMask, bool keepDefaults) = 0;
    // Edits the default names (defaultNames) or the preset's own names; names[32] receives the
    // dialog's names (direction * 16 + port) when accepted. `port` takes the focus (32: none).
    virtual bool editPortNames(bool defaultNames, QString names[32], QWidget *parent, IPipeNameProvider *provider,
                               bool defaultsMode, bool inSync, uint16_t port) = 0;
};
