#pragma once

// The insert preview: a window-modal window that shows a preset about to be inserted into (or
// appended to) the open preset, lets the user trim it with its own undo history, says whether it
// fits into the open preset (pipes, mappings, comment bytes), offers to merge the port names of
// both presets, and on OK records acceptance for its host. It never changes the open preset's rows
// or mappings; the host inserts after the window has closed.
//
// The previewed document, its undo stack and the main document belong to the host; the main
// document is only read (it may go while the window is open: the host then closes the window).
// The window owns its form, proxy, parameter delegate and properties model. GUI thread only.

#include "views/insertpreviewform.h"
#include "views/previewpipelinemodel.h"

#include "document/dummysync.h"
#include "document/pipenameprovider.h"

#include "pipes/pipemodel.h"

#include "pipecore/pipe.h"

#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QModelIndex>
#include <QPointer>

#include <cstdint>
#include <memory>

class ICommonEditorActions;
class ILiveDeviceInfo;
class ParamDelegate;
class PipelineModel;
class QAction;
class QRect;
class QUndoStack;

namespace loomcrate {
struct PatchExtended;
}

class InsertPreview : public QMainWindow
{
    Q_OBJECT

public:
    // The usage counters read by the host.
    struct Counters
    {
        int32_t mergeDialogs = 0;
        int32_t mergesAccepted = 0;
        int32_t mainNamesChosen = 0;
        int32_t previewedNamesChosen = 0;
    };

    // zoomActions and noteDisplayActions: the main window's (shared, not owned). patch may be null.
    // inSyncAtOpen: the main window's hub link was syncing or in sync when the window opened.
    InsertPreview(const QList<QAction *> &zoomActions, const QList<QAction *> &noteDisplayActions,
                  ILiveDeviceInfo *liveDeviceInfo, ICommonEditorActions *editorActions, PipelineModel *previewed,
                  PipelineModel *main, QUndoStack *previewedUndoStack, uint16_t freePipes, uint16_t freeMappings,
                  const loomcrate::PatchExtended *patch, const QImage &patchImage, bool inSyncAtOpen,
                  QWidget *parent = nullptr, Qt::WindowFlags flags = {});
    ~InsertPreview() override;

    // Disables OK for good (the hub is in bootloader mode).
    void blockInsertion();
    void setOkButtonText(const QString &text);
    // 1 once OK accepted a non-empty preset, else 0.
    int accepted() const { return m_accepted; }
    const Counters &counters() const { return m_counters; }
    bool isBlocked() const { return m_blocked; }
    uint64_t skippedPortsMask() const { return m_skippedPorts; }
    bool namesMerged() const { return m_namesMerged; }
    bool defaultsNotice() const { return m_defaultsNotice; }
    // Stores the notice and refreshes the status line (the merge's undo step calls it).
    void setDefaultsNotice(bool notice);

    InsertPreviewForm &form() { return m_form; }
    PreviewPipelineModel *previewModel() const { return m_proxy; }
    PipeModel *propertiesModel() const { return m_properties; }
    SyncedPipeNameProvider &nameProvider() { return m_names; }
    QAction *undoAction() const { return m_undoAction; }
    QAction *redoAction() const { return m_redoAction; }

    // Reads the window's settings (group "importpreviewwindow"); a first use centres the window
    // on `parentGeometry` at 0.8 of its size.
    void restoreSettings(const QRect &parentGeometry);
    void saveSettings();

    // Whether both documents label every port alike (preset name, else default name, else the
    // built-in label).
    static bool portNamesMatch(PipelineModel *a, PipelineModel *b);

public slots:
    // Nothing in the window depends on the DPI.
    void onDpiChanged(qreal dpi);

private slots:
    void okPressed();
    void versionChanged(size_t version);
    void onSelectedPipeChanged(const QModelIndex &index, pipe_t pipe, pipe_id_t pipeId);
    void onMappingStarted(pipe_id_t pipeId, const QModelIndex &index, PipeModel::MappingOp op);
    void onMappingFinished();
    void clearAllMappings();
    void editPortNames(uint16_t port);
    bool mergePortNames(bool savesDefaultsInUndo);
    void toggleShowTooltips();
    void onPresetNameDisplayToggled(bool checked);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void foldPortNames();
    void setHelpPage(int page);

    InsertPreviewForm m_form;
    PreviewPipelineModel *m_proxy = nullptr; // owned
    PipelineModel *m_previewed = nullptr;
    QPointer<PipelineModel> m_main;
    ILiveDeviceInfo *m_live = nullptr;
    ICommonEditorActions *m_editorActions = nullptr;
    ParamDelegate *m_delegate = nullptr; // owned
    PipeModel *m_properties = nullptr;   // owned
    QAction *m_undoAction = nullptr;
    QAction *m_redoAction = nullptr;
    int m_accepted = 0;
    uint16_t m_freePipes = 0;
    uint16_t m_freeMappings = 0;
    bool m_inSyncAtOpen = false;
    QPersistentModelIndex m_mappingIndex;
    bool m_blocked = false;
    DummySync m_dummySync;
    SyncedPipeNameProvider m_names;
    uint64_t m_skippedPorts = 0;
    bool m_namesMerged = false;
    bool m_defaultsNotice = false;
    Counters m_counters;
};
