#pragma once

// The properties model: the item model behind the editor's properties panel. It shows one pipe of
// the document, one row per parameter of the pipe's editor class with the controller mappings
// that target it as child rows, and it is the owner (IEditorPipeOwner) of the editor pipes it
// makes. The window shows one such model; the pipe JSON code, the parameter metadata and the
// mappable-parameter list build headless ones on the stack (HeadlessPipeModel): no parent, no
// tool-bar layout, no splitter, a delegate without a parent view. A headless model only serves as
// the owner of editor pipes: it shows nothing, builds no preview and hides no parameter.
//
// Edits never write a record here: they go to the document. GUI thread only.

#include "pipecore/midimappings.h"
#include "pipecore/pipe.h"
#include "pipes/ieditorpipeowner.h"
#include "pipes/imodelpipe.h"
#include "pipes/paramedit.h"

#include <QAbstractTableModel>
#include <QPersistentModelIndex>

#include <cstdint>
#include <map>
#include <memory>

class EditorPipeRegistry;
class IPipeDocument;
class IPropertiesItem;
class ParamDelegate;
class QBoxLayout;
class QSplitter;

class PipeModel : public QAbstractTableModel, public IPipeModelActions, public IEditorPipeOwner
{
    Q_OBJECT

public:
    // The model's own item roles; the delegate and the window use these numbers.
    enum Role : int {
        MappingOpRole = 256,
        PreviewValueRole = 257,
        PipeRole = 258, // the shown record as a pipe_t
        MappingRecordRole = 259,
        MappingRowRole = 260,
        LearnAvailableRole = 261,
        LiveOnlyRole = 262,
        FlagsRole = 263,
        DependenciesRole = 264,
        ParamIndexRole = 265,
        InactiveReasonRole = 266,
        SelectCellRole = 267,
        EnumDefinitionRole = 268,
        ControllerNumberRole = 269,
    };

    // None of the pointers is owned; every one may be null (all are for a headless model but the
    // delegate). Nothing is shown yet.
    PipeModel(QObject *parent, QBoxLayout *toolBarHost, QSplitter *previewSplitter, ParamDelegate *delegate,
              IPipeNameProvider *names);
    ~PipeModel() override;

    // Shows a pipe of the document (0 and no document clear the panel): the rows are rebuilt from
    // the document's record of the pipe and its mappings inside one model reset. `mappingCapacity`
    // is the document's MidiMappings::maxMappings.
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
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

signals:
    void editPortNameRequested(uint16_t portNameId);
    void previewResetRequested();

private:
    IPropertiesItem *itemOf(const QModelIndex &index) const;
    // The pipe's mappings filed under their target parameter, in MidiMappings::paramInfos order.
    std::multimap<int32_t, MidiMappings::param_info_t> collectMappings() const;
    void disconnectDocument();

    QPersistentModelIndex m_pipeIndex;
    pipe_id_t m_pipeId = 0;
    IPipeDocument *m_document = nullptr;
    ILiveDeviceInfo *m_live = nullptr;
    IPipeNameProvider *m_names = nullptr;
    ParamDelegate *m_delegate = nullptr;
    const MidiPipes *m_pipes = nullptr;
    const MidiMappings *m_mappings = nullptr;
    pipe_t m_editBase = {};
    pipe_t m_shown = {};
    pipe_t m_previous = {};
    bool m_resetting = false;
    int32_t m_focusParam = -1;
    std::shared_ptr<IModelPipe> m_editorPipe;
    bool m_canAddMapping = false;
    uint16_t m_mappingCapacity = 0;
    IPropertiesItem *m_root = nullptr;
    QBoxLayout *m_toolBarHost = nullptr;
    QSplitter *m_previewSplitter = nullptr;
    int32_t m_mappingOp = -1;
    const EditorPipeRegistry *m_registry = nullptr;
};
