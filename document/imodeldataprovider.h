#pragma once

// What the document's context menu and the pipeline view ask of the main window: a file to open,
// the widget to parent message boxes on, loading a preset into a staging document for the insert
// preview, opening a dropped file, and reporting an insertion's result. GUI thread only.

#include <QModelIndex>
#include <QSharedPointer>
#include <QString>
#include <Qt>

#include <cstdint>

class PipelineModel;
class QIODevice;
class QImage;
class QWidget;

namespace loomcrate {
struct PatchExtended;
}

class IModelDataProvider
{
public:
    // Where a staging preset came from (recorded with the insert preview).
    enum PresetSource : int {
        SOURCE_FILE = 0,
        SOURCE_CONTEXT_MENU = 1, // a file, the hub's current preset or a hub slot, from the context menu
        SOURCE_PATCH_BROWSER = 2,
    };

    virtual ~IModelDataProvider() = default;

    // A preset file to read; empty when cancelled.
    virtual QString chooseOpenFileName() = 0;
    // The parent of the window's message boxes.
    virtual QWidget *widget() = 0;
    // Reads a preset from an open, readable device into a staging document (a file device by its
    // name: preset JSON or the binary preset stream; any other device a binary stream), shows it
    // in the insert preview and, when the user accepts a non-empty preset, hands it back in *model;
    // *model stays null otherwise. `append` words the preview as appending. `patch` may be null.
    virtual void loadPresetData(QSharedPointer<PipelineModel> *model, int source, bool append, QIODevice *device,
                                const QString &title, uint16_t freePipes, uint16_t freeMappings,
                                const loomcrate::PatchExtended *patch, const QImage &image) = 0;
    // Opens a preset file dropped at `index` (invalid: on the window): with Ctrl it is inserted
    // there, else it replaces the document.
    virtual void openFileAt(const QModelIndex &index, const QString &path, Qt::KeyboardModifiers modifiers) = 0;
    // Tells the user about an insertion's result code (0 inserted, 1 no room for the pipes, 2 some
    // mappings left out, 3 not allowed, 4 nothing inserted). Callers ignore the answer.
    virtual int reportInsertResult(int code) = 0;
};
