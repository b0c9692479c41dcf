#pragma once

// The properties model: the item model behind the editor's properties panel. It shows one pipe of
// the document, one row per parameter of the pipe's editor class with the controller mappings
// that target it as child rows, and it is the owner (IEditorPipeOwner) of the editor pipes it
// makes. The window shows one such model; the pipe JSON code, the parameter metadata and the
// mappable-parameter list build headless ones on the stack (HeadlessPipeModel): no parent, no
// tool-bar layout, no splitter, a delegate without a parent view. A headless model only serves as
// the owner of editor pipes: it shows nothing, builds no preview and hides no parameter.
//
// Edits never write a record here: they go to the document (as preview writes while a value
// editor is open, as one undoable update when it closes), and the document's signals bring the
// result back into the rows. The code is split by responsibility: pipemodel.cpp (showing a pipe,
// the tree, the preview and tool bar), pipemodeldata.cpp (reading and writing cells, applying
// edits), pipemodelupdates.cpp (following the document and the hub, the deferred refresh) and
// pipemodelmappings.cpp (controller mappings and the parameter picker). GUI thread only.

#include "pipecore/midievent.h"
#include "pipecore/midimappings.h"
#include "pipecore/pipe.h"
#include "pipes/hublinkstatus.h"
#include "pipes/ieditorpipeowner.h"
#include "pipes/imodelpipe.h"
#include "pipes/ipipedocument.h"
#include "pipes/paramedit.h"

#include <QAbstractTableModel>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QVector>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

class EditorPipeRegistry;
class IPropertiesItem;
class ParamDelegate;
class ParamItem;
class QBoxLayout;
class QSplitter;
class QToolBar;
class QWidget;

class PipeModel : public QAbstractTableModel, public IPipeModelActions, public IEditorPipeOwner
{
    Q_OBJECT

public:
    // The model's own item roles; the delegate and the window use these numbers.
    enum Role : int {
        MappingOpRole = 256,      // column 2: the mapping operation running on this row, else -1
        PreviewValueRole = 257,   // setData only: a preview write of a value
        PipeRole = 258,           // the shown record as a pipe_t; setData sets the record edits are based on
        MappingRecordRole = 259,  // a mapping row's MidiMappings::param_info_t
        MappingRowRole = 260,     // bool: the row is in mapping mode
        LearnAvailableRole = 261, // bool: MIDI learn is offered
        LiveOnlyRole = 262,
        FlagsRole = 263,
        DependenciesRole = 264,
        ParamIndexRole = 265,
        InactiveReasonRole = 266,
        SelectCellRole = 267,       // bool: the "Select..." cell of the catalog-name row
        EnumDefinitionRole = 268,   // the EnumDefinitionPtr of a controller value
        ControllerNumberRole = 269, // bool: the value cell holds a controller number
    };

    // What a mapping operation does; -1 stands for none where an int carries it.
    enum MappingOp : int {
        MappingLearn = 0,  // MIDI learn: the next incoming note or controller
        MappingRemove = 1, // the "U" button
        MappingAdd = 2,    // added by hand in the mapping dialog
        MappingEdit = 3,   // a mapping row edited in the mapping dialog
    };
    Q_ENUM(MappingOp)

    // Column 2 rows ("Select..." button) are widened to this text plus margins.
    static QString selectButtonText();

    // None of the pointers is owned; every one may be null (all are for a headless model but the
    // delegate). The preview and the tool bar are made under the parent when it is a widget.
    // Nothing is shown yet.
    PipeModel(QObject *parent, QBoxLayout *toolBarHost, QSplitter *previewSplitter, ParamDelegate *delegate,
              IPipeNameProvider *names);
    // Saves the preview area's splitter state and deletes the preview and the tool bar.
    ~PipeModel() override;

    // Shows a pipe of the document (0 and no document clear the panel): the rows are rebuilt from
    // the document's record of the pipe and its mappings inside one model reset. `mappingCapacity`
    // is the document's MidiMappings::maxMappings. Follows the document's versionChanged,
    // dataChanged and paramChanged from now on (each connected once); the window connects its
    // pipeChanged and the hub mirror's signals itself.
    void setPipe(pipe_id_t pipeId, IPipeDocument *document, ILiveDeviceInfo *live, uint16_t mappingCapacity);

    // The context of a headless model: the pipe, the document and the hub's live facts the editor
    // pipes it makes ask for; shows nothing and connects to nothing. None of the pointers is owned.
    void setHeadlessContext(pipe_id_t pipeId, IPipeDocument *document, ILiveDeviceInfo *live);
    // Editor pipes made from this registry (tests of kinds in isolation); null is the registry of
    // every kind. Not owned.
    void setEditorRegistry(const EditorPipeRegistry *registry) { m_registry = registry; }
    // The editor pipe of a record with this model as its owner. Never null.
    std::shared_ptr<IModelPipe> makeEditorPipe(const pipe_t &record, const IModelPipe::Mappings &mappings = {});

    pipe_id_t pipeId() const { return m_pipeId; }
    IPipeDocument *document() const { return m_document; }
    // The record the rows show.
    const pipe_t &shownPipe() const { return m_shown; }
    // The editor pipe of the shown record; null when nothing is shown.
    const std::shared_ptr<IModelPipe> &editorPipe() const { return m_editorPipe; }
    // Column 0 of the first parameter row whose parameter has that paramIndex; invalid when none.
    QModelIndex indexForParam(int32_t paramIndex) const;
    // The preview widget under the panel (LFO and Equalizer pipes), null when there is none.
    QWidget *preview() const;
    // The bulk-action tool bar of the shown pipe, null when it has none.
    QToolBar *toolBar() const;

    // ---- mappings (pipemodelmappings.cpp)
    // Enters mapping mode for a row (op 0 and 2: a parameter row, op 3: a mapping row) and emits
    // mappingStarted; the window answers with completeMapping or endMapping.
    void beginMapping(const QModelIndex &index, MappingOp op);
    // Finishes mapping mode with a learned message (op 0) or the mapping dialog's record (ops 2
    // and 3); either pointer may be null.
    void completeMapping(MappingOp op, const midi_event_t *learned, const MidiMappings::param_info_t *record);
    // Leaves mapping mode without a change.
    void endMapping();
    // Removes the mapping of a mapping row (the "U" button).
    void unmapRow(const QModelIndex &index);
    // The row in mapping mode; invalid when none.
    QModelIndex mappingIndex() const { return m_mappingIndex; }
    int mappingOp() const { return m_mappingOp; }
    // Lets the user pick a controller number in the parameter picker; -1 when none was picked or
    // the document changed meanwhile.
    int pickControllerNumber(QWidget *parent);
    // A hub is connected (not in firmware-upgrade mode) and the mapping table has room.
    bool learnAvailable() const { return m_learnAvailable; }
    bool canAddMapping() const { return m_canAddMapping; }
    HubLinkStatus::Status syncStatus() const { return m_syncStatus; }

    // ---- the button held down in the panel (set by the delegate)
    void setPressedIndex(const QModelIndex &index);
    QModelIndex pressedIndex() const { return m_pressedIndex; }

    // ---- the deferred refresh of the CC, RPN, NRPN and note-lookup kinds (pipemodelupdates.cpp)
    // Queues one refresh of the rows from the event loop, optionally naming the parameter whose
    // row becomes current after a rebuild (-1 none). Several calls in one turn make one refresh.
    void scheduleRefresh(int32_t param);
    bool isRefreshPending() const { return m_refreshPending; }
    // The paramIndex to focus after a change from `before` to `after` (-1 none).
    static int32_t layoutParameter(const pipe_t &before, const pipe_t &after);

    // IEditorPipeOwner
    IPipeNameProvider *pipeNameProvider() const override { return m_names; }
    ILiveDeviceInfo *liveDeviceInfo() const override { return m_live; }
    // The delegate has a parent view.
    bool isShownInWindow() const override;
    // The catalog of the document (the process-wide one without a document) names the parameter
    // of a CC, RPN or NRPN record; "Custom" when it knows none.
    QString catalogParameterName(const pipe_t &pipe) const override;

    // IPipeModelActions
    void editPortName(uint16_t portNameId) override;
    void resetPreview() override;

    // The tree over the items; an index's internal pointer is its item.
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    QModelIndex sibling(int row, int column, const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    // The table base answers false for every valid parent; the parameter rows have children.
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // pipemodeldata.cpp
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

public slots:
    // Binds the shown CC, RPN or NRPN pipe to a catalog parameter chosen in the picker.
    void chooseParameter();
    // The catalog changed: the rows are shown again.
    void refreshParameterCatalog();
    // A new record of a pipe (the hub changed it itself, or the document reports it); ignored
    // unless it is the shown pipe.
    void onPipeChanged(pipe_id_t pipeId, pipe_t pipe);
    // The document's pipeChanged: the cell's pipe id and record.
    void onPipeChanged(const QModelIndex &idx);
    void onSyncStatusChanged(HubLinkStatus::Status status);
    void onDocumentVersionChanged(size_t version);
    // The document's dataChanged; the roles are not looked at.
    void onModelDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QVector<int> &roles);
    void onModelDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    void onParamChanged(const QModelIndex &index, ParamIndex idx);

signals:
    void mappingStarted(pipe_id_t pipeId, const QModelIndex &index, PipeModel::MappingOp op);
    void mappingFinished();
    void editPortNameRequested(uint16_t portNameId);
    void previewResetRequested();

private:
    using CollectedMappings = std::multimap<int32_t, MidiMappings::param_info_t>;

    IPropertiesItem *itemOf(const QModelIndex &index) const;
    // The document's stores; null without a document (or once it is gone).
    const MidiPipes *pipeStore() const;
    const MidiMappings *mappingStore() const;
    // The parameter row of an item: the item itself, or the parent of a mapping row.
    const ParamItem *ownerRow(const IPropertiesItem *item) const;
    // The inactive reason of the owner row's parameter; empty for the header and active rows.
    QString reasonOf(const IPropertiesItem *item) const;
    // The pipe's mappings filed under their target parameter, in MidiMappings::paramInfos order.
    CollectedMappings collectMappings() const;
    void disconnectDocument();
    void connectDocument();
    // The preview of a record (types 14, 15 and 24), made only with a parent widget and a splitter.
    QWidget *createPreview(const pipe_t &record);
    void removePreviewAndToolBar();
    void buildToolBar();
    void widenSelectColumn();
    void setPipeAgain();

    // pipemodeldata.cpp
    QVariant controllerValue(const QModelIndex &index, const ParamItem *row, const QString &reason, int role,
                             bool *answered) const;
    bool isControllerNumber(const QModelIndex &index, const ParamItem *row, const QString &reason) const;
    QVariant buttonHint(const QModelIndex &index) const;
    bool applyEdit(ParamEdit edit, const QModelIndex &index);

    // pipemodelupdates.cpp
    void refreshRows();
    // Brings the mapping rows in line with the store; true when a row was inserted or removed.
    bool syncMappingRows();

    // pipemodelmappings.cpp
    void recomputeCanAddMapping();
    void updateLearnAvailable();
    // Inserts a mapping row under a parameter row before the first child with a greater key.
    void insertMappingRow(IPropertiesItem *row, const MidiMappings::param_info_t &mapping);

    QPersistentModelIndex m_pipeIndex;
    pipe_id_t m_pipeId = 0;
    QPointer<IPipeDocument> m_document;
    ILiveDeviceInfo *m_live = nullptr;
    IPipeNameProvider *m_names = nullptr;
    ParamDelegate *m_delegate = nullptr;
    pipe_t m_editBase = {};
    pipe_t m_shown = {};
    pipe_t m_previous = {};
    bool m_refreshPending = false;
    bool m_resetting = false;
    bool m_refreshing = false;
    int32_t m_focusParam = -1;
    std::shared_ptr<IModelPipe> m_editorPipe;
    QPersistentModelIndex m_mappingIndex;
    QPersistentModelIndex m_pressedIndex;
    HubLinkStatus::Status m_syncStatus = HubLinkStatus::STATUS_DISCONNECTED;
    bool m_canAddMapping = false;
    bool m_learnAvailable = false;
    uint16_t m_mappingCapacity = 0;
    IPropertiesItem *m_root = nullptr;
    QPointer<QBoxLayout> m_toolBarHost;
    QPointer<QSplitter> m_previewSplitter;
    QPointer<QWidget> m_preview;
    QPointer<QToolBar> m_toolBar;
    int32_t m_mappingOp = -1;
    const EditorPipeRegistry *m_registry = nullptr;
};
