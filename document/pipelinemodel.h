#pragma once

// The document: one preset of the hub held in memory. It owns the storage of its pipe store (256
// slots, slot 0 the reserved empty one) and mapping store, the embedded row table that arranges
// pipelines and comment rows into rows, the 64 port names, the description, the document version
// and the mask of allowed edits. As a QAbstractItemModel it is a flat table: every row a pipeline
// or a comment, every column of a pipeline row one pipe of its chain, and one extra empty row after
// the last. The main window owns one; staging documents of the same class carry presets read from
// files, hub slots and the loopback interface until they replace or join the window's document.
//
// The hub's mirror (ISync) and the window's interfaces are not owned; the document is told of the
// hub's own pipe changes through onPipeChanged and onPipelineChanged, whose records are outside
// input (every walk over links is bounded, see MidiPipelineTableModel). GUI thread only.

#include "document/annotationcodec.h"
#include "document/dragpayloads.h"
#include "document/ipipelinemenuhandler.h"
#include "document/ipipelineuiactions.h"
#include "document/isync.h"
#include "document/loomcraterecords.h"
#include "document/midipipelinetablemodel.h"
#include "document/parammapping.h"

#include "pipes/ipipedocument.h"

#include "pipecore/midimappings.h"
#include "pipecore/midipipes.h"
#include "pipecore/pipe.h"

#include <QImage>
#include <QPixmap>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

class IDuplicateCornerCaseHandler;
struct ParsedPreset;
class ILiveDeviceInfo;
class IModelDataProvider;
class QDataStream;
class QIODevice;
class QMimeData;
class IParameterCatalog;
class IPipeNameProvider;
class IPipePropertiesStateStore;
class QUndoCommand;
class QUndoStack;

// The 32 port names of one set: inputs 0-15, then outputs 0-15.
using PortNameSet = std::array<QString, 32>;

// A port id 0-31 split into direction (id >> 4: 0 inputs, 1 outputs) and port (id & 15); false for
// ids above 31.
bool splitPortId(int id, int *direction, port_t *port);

class PipelineModel : public IPipeDocument,
                      public MidiPipelineTableModel::IListener,
                      public IPipelineMenuHandler,
                      public IPipelineUIActions
{
    Q_OBJECT

public:
    // Edit kinds: bits of the allowed-edits mask and of isEditAllowed's kinds.
    enum EditKind : uint32_t {
        EDIT_MOVE = 0x01,       // moving pipes and rows, starting a drag
        EDIT_CHANGE = 0x02,     // removing or changing existing pipes and comments
        EDIT_PARAMETERS = 0x04, // parameter and mapping edits
        EDIT_ADD_PIPE = 0x08,   // adding pipes
        EDIT_ADD_COMMENT = 0x10 // adding comments
    };
    static constexpr uint32_t kAllEdits = 0xFFFFFFFFu;

    // Item data roles (the views read 256-265; 258 and 260 are IPipeDocument's).
    enum Role : int {
        FlagsRole = 256,               // uint: bit 0 bypass, bit 1 broken, bit 2 some mapping targets the pipe
        RecordBytesRole = 257,         // QByteArray: the 12 record bytes
        PortNameRole = 259,            // QString: the port's name, Input and Output cells only
        DeletableRole = 261,           // bool: the cell may be deleted
        RowPipeCountRole = 262,        // int, column 0 only: the row's pipe count
        RowKindRole = 263,             // int: 0 pipeline, 1 comment, -1 beyond the last row
        AvailableCommentBytesRole = 265 // uint: room for the row's comment text
    };

    // Port-name sets.
    enum PortNameSetIndex : int { PRESET_NAMES = 0, DEFAULT_NAMES = 1 };

    static constexpr int kPipeSlots = 256;

    // A copy of a store: the first slot-count records (at most 256) and the 17 list heads of
    // `pipes`, a mapping store of the source's capacity with its records and key heads. The name
    // arrays (32 names each) may be null for empty names. The sync is kept in the raw form.
    PipelineModel(QObject *parent, QUndoStack *undoStack, const MidiPipes &pipes, const MidiMappings &mappings,
                  const QString *presetNames, const QString *defaultNames, ISync *sync,
                  IDuplicateCornerCaseHandler *duplicateHandler);
    // An empty document: `pipeSlots` (at most 256) zero slots and `mappingCapacity` free mapping
    // records. The main window makes its documents with 256 slots.
    PipelineModel(QObject *parent, QUndoStack *undoStack, uint16_t pipeSlots, uint16_t mappingCapacity,
                  const QString *presetNames, const QString *defaultNames, ISync *sync,
                  IDuplicateCornerCaseHandler *duplicateHandler);
    ~PipelineModel() override;

    // ---- stores and look-ups
    MidiPipes &pipes() { return m_pipes; }
    const MidiPipes &pipes() const override { return m_pipes; }
    MidiMappings &mappings() { return m_mappings; }
    const MidiMappings &mappings() const override { return m_mappings; }
    MidiPipelineTableModel &tableModel() { return m_table; }
    const MidiPipelineTableModel &tableModel() const { return m_table; }
    MidiPipesEditor &pipeHeap() { return m_table.pipeHeap(); }
    const MidiPipesEditor &pipeHeap() const override { return m_table.pipeHeap(); }
    // Slots in use as the store editor counts them (slot 0 included).
    uint16_t pipeCount() const { return m_table.pipeHeap().usedCount(); }
    QUndoStack *undoStack() const { return m_undoStack; }
    ISync *sync() const { return m_sync; }
    size_t version() const override { return m_version; }
    // The revision the loopback interface names the document by: raised by every change of the
    // version (an edit, and its undo and redo alike) and of the description, never lowered, so one
    // number never names two different contents. A document that takes another's place continues
    // above it (continueRevisions). The version, by contrast, counts the position on the undo
    // stack and falls back on undo.
    size_t revision() const { return m_revision; }
    QString description() const { return m_description; }
    pipe_t pipeAt(pipe_id_t id) const override { return m_pipes.pipe(id); }
    // The pipe id at the index's (column, row); 0 for none.
    pipe_id_t pipeIdAt(const QModelIndex &index) const;
    QModelIndex indexOfPipe(pipe_id_t id) const override;
    bool mappingAt(uint16_t index, mapping_t *out) const override { return m_mappings.mapping(index, out); }
    bool isEmpty() const { return m_table.rowCount() == 0; }
    bool hasPipelines() const { return m_table.hasPipelines(); }
    bool isPortInUse(port_t port) const { return m_table.isPortInUse(port); }
    bool isDeviceConnected() const override;
    IParameterCatalog *parameterCatalog() const override;
    uint16_t pipeCapacity() const { return m_pipeCapacity; }
    uint32_t allowedEdits() const { return m_allowedEdits; }
    IPipeNameProvider *pipeNameProvider() const { return m_nameProvider; }
    IPipePropertiesStateStore *pipeStateStore() const { return m_stateStore; }
    IDuplicateCornerCaseHandler *duplicateHandler() const { return m_duplicateHandler; }
    // The warnings of the latest preset JSON export, import or replacement (each clears it first).
    const QStringList &lastWarnings() const { return m_lastWarnings; }

    // ---- comments (held by the row table; the blob budget is the comment capacity)
    const Annotations &comments() const { return m_table.comments(); }
    int commentCount() const { return int(m_table.comments().size()); }
    uint32_t commentCapacity() const { return m_table.commentCapacity(); }
    void setCommentCapacity(uint32_t bytes) { m_table.setCommentCapacity(bytes); }
    // Bytes the blob may still grow.
    int64_t commentBytesLeft() const;
    // The size of the comments' blob.
    int64_t commentStorageSize() const;
    // Replaces the comments (the rows are rebuilt) and writes the whole map to the hub. Announces
    // nothing to views: callers that change the rows of a shown document bracket it.
    void setComments(const Annotations &comments);

    // ---- port names: [set][direction][port]
    // Empty for a set, direction or port outside 0-1, 0-1, 0-15.
    QString portName(int set, int direction, port_t port) const;
    PortNameSet portNames(int set) const;
    // Stores a set and writes what differs to the hub: set 0 name by name where the document's or
    // the hub's copy differs, set 1 all 32 at once when any hub copy differs. Tells the views (role
    // 259) of every Input and Output cell. Nothing at all when neither copy differs anywhere. Not
    // undoable by itself: the undo command calls it.
    void applyPortNames(int set, const PortNameSet &names);
    // Whether any of the 32 preset names (names[0-31]) differs from set 0, and any of the 32 default
    // names (names[32-63]) from set 1.
    std::array<bool, 2> diffPortNames(const std::array<QString, 64> &names) const;

    // ---- hooks set by the owner after construction
    void setSync(const QSharedPointer<ISync> &sync);
    void setSync(ISync *sync);
    void setPipeNameProvider(IPipeNameProvider *provider) { m_nameProvider = provider; }
    void setPipeStateStore(IPipePropertiesStateStore *store) { m_stateStore = store; }
    void setPipesListener(MidiPipes::IListener *listener) { m_pipes.setListener(listener); }
    void setMappingsListener(MidiMappings::IParamListener *listener) { m_mappings.setParamListener(listener); }
    // The hub's pipe slot count (256 without a hub); the store never gets more than 256 slots.
    void setPipeCapacity(uint16_t capacity);
    void setAllowedEdits(uint32_t mask) { m_allowedEdits = mask; }
    // The document's own catalog (not owned); null uses the process-wide one.
    void setParameterCatalog(IParameterCatalog *catalog) { m_catalog = catalog; }
    // Emits descriptionChanged when the text differs (and then raises the revision). Not undoable.
    void setDescription(const QString &description);
    // Makes the revision at least `first`: the window gives a document that replaces its old one
    // the revision after the old one's last, so that no revision is named twice while it runs.
    void continueRevisions(size_t first);

    // ---- the binary preset stream (presetstream.cpp): the content of preset files and of
    // whole-preset snapshots.
    // Writes the description, port names, comments, rows and mappings; the document is unchanged.
    bool saveToStream(QDataStream &stream) const;
    // Replaces the document's content with a stream's, inside one layout change. A bad header
    // empties the document and sets its version to 0; a damaged comment blob answers false with
    // only the description and port names replaced; a failure in the rows or mappings answers
    // false with no pipes, mappings or pipeline rows left (the stream's comments are installed).
    // The version is otherwise left as it is. Nothing but the comments goes to the hub. On a
    // failure *reason (may be null) says why in one sentence for the user: too short, not a
    // preset, a format version this editor does not read, a description beyond the document's
    // limit (kPresetDescriptionLimit UTF-8 bytes) or a port name beyond kPortNameReadUnits (both
    // refused before anything changes), or damaged content.
    bool loadFromStream(QDataStream &stream, QString *reason = nullptr);
    // `out` := the document's stream; false when it cannot be written.
    static bool snapshot(const PipelineModel &document, QByteArray &out);

    // ---- preset JSON (presetjson.cpp, format in presetjson.h)
    // Writes the document as preset JSON to an open, writable device in one write. The name
    // provider and live facts go to the pipe JSON codec. On failure (a description or a preset
    // port name beyond what the import takes, a pipe of an unknown kind, a pipe the codec cannot
    // export, a write that takes less than the whole text) false with the reason in *error (for a
    // write, the device's error string) and nothing written when the text could not be built. The
    // warnings (products the catalog does not know) replace lastWarnings and go to *warnings, on
    // success and on failure. The document is unchanged.
    bool exportPresetJson(QIODevice *device, IPipeNameProvider *names, ILiveDeviceInfo *live, QString *error,
                          QStringList *warnings);

    // ---- preset JSON import (presetjsonimport.cpp) and whole-preset replacement
    // (presetjsonreplace.cpp)
    //
    // Replaces the whole content with the preset JSON read to the end from an open device. The
    // text is read and checked entirely (schema, then the import's own rules) before the document
    // is touched; then the document is backed up into a binary stream, cleared and rebuilt, and a
    // failure while rebuilding restores the backup and takes back the mapping steps it recorded
    // (the undo stack's count and index are those before the call). Not an edit bracket of its
    // own: each restored mapping is one undo step (map). The name provider and live facts go to
    // the pipe JSON codec and resolve mapping ports. False with one message in *error; the
    // warnings replace lastWarnings and go to *warnings, on success and on failure.
    bool importPresetJson(QIODevice *device, IPipeNameProvider *names, ILiveDeviceInfo *live, QString *error,
                          QStringList *warnings);
    // Imports the JSON into a staging copy of the document (its own undo stack and a
    // ReplacePresetStagingSync) and, when the staging copy's binary snapshot differs from the
    // document's, swaps the content in as one undo step (ReplacePresetCommand in an edit bracket);
    // equal bytes push nothing. The device default port names (set 1) stay as they are. True when
    // the JSON was imported, whether or not anything changed; a failure leaves the document, its
    // version and its undo stack untouched. Warnings as importPresetJson.
    bool replaceFromJson(QIODevice *device, IPipeNameProvider *names, ILiveDeviceInfo *live, QString *error,
                         QStringList *warnings);
    // Whether the JSON describes the same preset as the document, compared after
    // normalizePresetJsonForComparison (presetjsonreplace.h). False (with *error) when the check
    // cannot be made; else true with the answer in *equivalent (set false first).
    bool isEquivalentToJson(const QByteArray &json, IPipeNameProvider *names, ILiveDeviceInfo *live,
                            bool *equivalent, QString *error);
    // Reads the device to its end and replaces the document with it (replaceFromJson) only when
    // the JSON is equivalent to it; a JSON that differs answers true with *equivalent false and
    // changes nothing.
    bool replaceFromJsonIfEquivalent(QIODevice *device, IPipeNameProvider *names, ILiveDeviceInfo *live,
                                     bool *equivalent, QString *error);
    // The import's comment placement. Whether a comment may go in at the anchor cell: false with
    // the reason for an invalid anchor, a hub that keeps no comments, or no room left.
    bool canInsertImportedComment(const QModelIndex &anchor, QString *error) const;
    // Whether a comment may be added at all: no hub in sync or one that stores comments, and bytes
    // left in the comment budget.
    bool canAddAnnotation(QString *error) const;
    // Stores a comment next to the anchor (after it, or before it) under the nearest free key and
    // hands the comment map to the hub.
    void storeImportedComment(const QModelIndex &anchor, const QString &text, bool after);

    // Whether every kind in `kinds` is allowed; with checkLimits also whether a pipe slot is free
    // (adding pipes) and, for comments, whether a hub in sync stores comments and the row at
    // `index` has room.
    bool isEditAllowed(uint32_t kinds, bool checkLimits, const QModelIndex &index) const;

    // ---- parameter edits (pipelinemodelparameters.cpp). Both hold the hub's monitoring while
    // they decide and push (ISync::beginUpdate/endUpdate, closed once on every path) and refuse
    // when the hub switched presets meanwhile.
    //
    // Applies the ordered writes to a pipe; `pipe` is the record the caller based them on.
    // direct: straight into the store (no hold, no check, no undo step, no version change), the
    // cell reports dataChanged. Otherwise one undo step, checked first on a copy of the stores when
    // strict or when the hub reported changed pipes: strict refuses a result that leaves the pipe
    // broken or the store unverifiable (with "Requested parameter update would create a broken
    // pipe state." or the form with the verification text in parentheses), lenient goes on. False
    // without a text when parameter edits are not allowed or the pipe is in no row; false with
    // "Zentrel preset changed while applying the update." when the hub switched presets. An Input
    // pipe's parameters other than bypass (0) are its port. Writes with a negative index are
    // skipped. *error (may be null) is cleared first.
    bool applyParameterUpdate(pipe_id_t id, const pipe_t *pipe, const ParamEdit::Changes &changes, bool direct,
                              bool strict, QString *error) override;
    // The same for one write, never direct.
    bool applyParameterUpdate(pipe_id_t id, const pipe_t *pipe, uint32_t parameter, uint32_t value, bool strict,
                              QString *error);
    // A binding chosen in the parameter picker applied to a CC, RPN or NRPN pipe as one undo step:
    // the mappings to parameters the new record no longer offers go, then the record is replaced.
    // True also when the binding changes nothing (then nothing is pushed). Refusals write one of
    // "Zentrel preset changed while choosing the parameter.", "The target pipe is no longer
    // available.", "The pipe changed while choosing the parameter. Please reopen the picker." (the
    // record differs from `expected`, when given) or "The selected parameter has an unsupported
    // configuration."; none when parameter edits are not allowed.
    bool applyParameterBinding(pipe_id_t id, const QJsonObject &binding, QString *error,
                               const pipe_t *expected) override;
    // Flips the bypass of the pipe at the cell as a lenient single-parameter update; false when
    // parameter edits are not allowed, no pipe sits there or the update was refused.
    bool toggleBypass(int row, int column);

    // ---- mapping edits (pipelinemodelmappings.cpp), each one undo step. A mapping comes as its
    // key (note or controller 0-127) and two record words; the target pipe id is written in here.
    //
    // Adds a mapping to a placed pipe; the record index it got, 0 when refused (edits not allowed,
    // pipe in no row, an equal mapping under the key) or when the table is full (then an empty
    // step was recorded). Emits latestMapping.
    uint16_t map(pipe_id_t id, uint8_t key, uint32_t word0, uint32_t word1) override;
    // Removes the stored record at an index of the key; nothing for a free or unplaced one.
    void unmap(uint8_t key, uint16_t index) override;
    // Replaces the record stored at old's index by new (whose byte 1 must name the same pipe): 0
    // nothing done, 1 only the old one removed (the pipe had new already), 2 old removed and new
    // added. Emits latestMapping with new.
    int remap(const MidiMappings::param_info_t &oldMapping, const MidiMappings::param_info_t &newMapping) override;
    // Removes every mapping; nothing when there are none or edits are not allowed.
    void clearAllMappings();

    // ---- editing (pipelinemodeledits.cpp). Every edit is one undo step: an operation checks
    // what it needs first and returns without pushing anything when refused, else it opens the
    // edit bracket, pushes its undo commands and closes the bracket.
    //
    // The bracket: one undo macro holding the selection before the edit (outermost bracket, valid
    // index only), a version step, a change batch of the pipe store, the edit's commands, the end
    // of the batch, the version kept, and the selection after (outermost, valid index). Brackets
    // nest; each level counts one version.
    void beginEdit(const QModelIndex &selection);
    void endEdit(const QModelIndex &selection);
    int editNesting() const { return m_editNesting; }
    // Adds a pipe at `at` (invalid: the empty last row) and selects that cell; the target, or an
    // invalid index when adding pipes is not allowed or no slot is free.
    QModelIndex addPipe(const pipe_t &pipe, const QModelIndex &at, bool fixPort);
    // Removes the pipe at the index; at column 0 the whole pipeline, last pipe first.
    void removePipe(const QModelIndex &index);
    // Moves the pipe at `from` to the cell `to` (invalid: the last row), or a whole row when `from`
    // is in column 0. A pipe move whose target is no place for a pipe (not a pipeline row, column
    // 0, behind an Output) is refused.
    void movePipe(const QModelIndex &from, const QModelIndex &to);
    // Adds a comment at a row (callers check EDIT_ADD_COMMENT); refused for an empty text and when
    // the row's gap has no free key.
    void addComment(const QModelIndex &at, const QString &text, bool after);
    // Removes the comment row at the index (callers check EDIT_CHANGE).
    void removeComment(const QModelIndex &index);
    // Copies the pipeline of a row into a new row right below it, with fixPort, and with
    // withMappings also the mappings of its pipes as far as free records last (a warning box over
    // the main window counts the rest). When the copy needs more pipe slots than are free, the
    // duplicate handler decides whether only the first free-count pipes are copied; without one
    // nothing is. One undo step.
    void duplicatePipeline(int row, bool withMappings);
    // Moves a row in the row order and, when that re-keyed the comments, writes them to the hub.
    bool moveRow(int from, int to);
    using QAbstractItemModel::moveRow;
    // Replaces a port-name set: as one undo step, or at once outside the undo history.
    void setPortNames(int set, const PortNameSet &names, bool undoable);
    // A comment row's text (edit role): a changed non-empty text replaces it, an empty one removes
    // the row, each as one undo step. False when nothing was pushed.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // ---- item model
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    // The rows + 1 (the extra empty row).
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    // 257 while a pipe from the palette is dragged, else the widest row + 33.
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // ---- drag and drop (pipelinemodeldragdrop.cpp; payload layouts in dragpayloads.h). A payload
    // stamped with this document's owner id is its own (a drop moves); any other is copied.
    //
    // The process id XOR the document's address: tells this document's drags from every other's.
    int64_t ownerId() const;
    QStringList mimeTypes() const override;
    // The pipes (a lone source cell drags its whole pipeline) with their mappings, or a comment
    // row; null when moves are not allowed, for no index, or when an empty cell is among them.
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    // The drop with the application's keyboard modifiers at this moment (Shift copies mappings).
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
    // The drop with the modifiers given: a patch-sharing preset, a comment, or pipes (moved within
    // this document, else copied as one undo step, with their mappings when Shift is held).
    bool dropWithModifiers(const QMimeData *data, Qt::DropAction action, int row, int column,
                           const QModelIndex &parent, Qt::KeyboardModifiers modifiers);
    // The pipes of the pipe payload (byte 11 zero). Row and column start at -1 and take the
    // payload's; *foreign (may be null) is true unless the owner payload is this document's;
    // *mappings (may be null) receives the mapping payload when there is one.
    std::vector<pipe_t> decodePipesPayload(const QMimeData *data, dragpayload::Mappings *mappings, bool *foreign,
                                           int *sourceRow, int *sourceColumn) const;
    // The comment payload's text and row; false when there is none or it is damaged.
    bool readCommentPayload(const QMimeData *data, QString *text, int *row) const;
    // Moves an own comment row, or adds a foreign one as a new comment after the target row.
    bool dropComment(const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent);
    // For the view's drag feedback: kind 1 pipes (with the first pipe), 2 a comment, 3 a
    // patch-sharing preset; row and column -1 for a payload of another owner or without one.
    bool decodeDragData(const QMimeData *data, int *sourceRow, int *sourceColumn, int *kind, pipe_t *pipe) const;

    // ---- inserting a preset (presetinsert.cpp). Result codes of InsertResult.
    enum InsertResult : int {
        INSERT_DONE = 0,
        INSERT_NO_PIPE_ROOM = 1,     // nothing inserted
        INSERT_MAPPINGS_LEFT_OUT = 2, // inserted, some mappings were not added
        INSERT_NOT_ALLOWED = 3,
        INSERT_NOTHING_LOADED = 4, // insertPresetFromStream only
    };
    // Adds every row of `other` (read only) in front of row `at` (invalid: after the last row),
    // its mappings and its port names, as one undo step that is one macro of edit brackets.
    int insertPreset(uint16_t pipeCapacity, const QModelIndex &at, PipelineModel *other);
    // Lets the window load the stream into a staging document (its insert preview), inserts what
    // comes back at `row` (-1: append) and has the window report the result.
    int insertPresetFromStream(IModelDataProvider *provider, const QString &name, int row, QIODevice *device);
    // A preset dragged from the patch browser: emits loomcratePresetDropped; false for a failed
    // download (after an error box) or a drop that is not the browser's.
    bool handleOnlinePresetDrop(const QMimeData *data, Qt::DropAction action, int row, int column,
                                const QModelIndex &parent);

    // ---- context menu and the view's actions (pipelinemenu.cpp)
    PipelineMenuEntries menuEntries(int row, int column) const override;
    void onMenuAction(IModelDataProvider *provider, int row, int column, int action) override;
    void onPipesDraggedOut(const QMimeData *data, Qt::KeyboardModifiers modifiers, bool droppedOnOwnView,
                           Qt::DropAction result) override;
    void deleteIndexes(const QList<QModelIndex> &indexes, QUndoCommand *extra) override;
    void addCommentAt(const QModelIndex &index) override;
    void copyComment(const QModelIndex &index) override;
    // Emits addCommentRequested when a comment may be added at the row.
    void requestAddComment(int row);
    // Asks for a new port (runPortSelectionDialog) for the Input or Output at the cell and moves
    // every pipeline on its port there.
    void changePortOfAllPipes(int row, int column);
    // Every pipeline whose first pipe of the cell's type (Input or Output) is on `oldPort` moves to
    // `newPort`, as one undo step.
    void changePortEverywhere(const QModelIndex &cell, uint8_t oldPort, uint8_t newPort);

    // ---- row table notifications, each emitted as its signal with index(row, column)
    void onPipeSelectionChanged(uint16_t row, uint16_t column) override;
    void onPipeChanged(uint16_t row, uint16_t column) override;
    void onPipeRemoved(uint16_t row, uint16_t column) override;

public slots:
    // A pipe the hub changed itself: the record goes straight into its slot (no store listener, no
    // undo, no version change), the routing is rebuilt and the pipe's cell, when it sits in a row,
    // reports dataChanged. An id outside the store (0 included) is ignored. The rows are not
    // rebuilt.
    void onPipeChanged(pipe_id_t pipeId, pipe_t pipe);
    // A list head the hub changed itself; the store's listener is not told.
    void onPipelineChanged(port_t portId, pipe_id_t pipeId);
    // Removes every comment row in one undo step (when changing is allowed).
    void deleteAllAnnotations();

signals:
    // After a pipe was moved by a drop.
    void pipeTouched(const QModelIndex &index, pipe_t pipe, pipe_id_t pipeId);
    void pipeRemoved(const QModelIndex &index);
    void pipeSelectionChanged(const QModelIndex &index);
    void descriptionChanged();
    // The key and record of the mapping a map or remap just added or re-targeted.
    void latestMapping(uint8_t index, ParamMapping mapping);
    // A preset dropped from the patch browser at `index`; the window shows it in its insert preview.
    void loomcratePresetDropped(const QModelIndex &index, const loomcrate::PatchExtended &patch, const QImage &image,
                                const QPixmap &thumbnail, loomcrate::result_t code, const loomcrate::File &file,
                                const QByteArray &data);
    // The view opens its comment editor for the row and adds the comment with addComment.
    void addCommentRequested(const QModelIndex &idx, PipelineModel &model);

protected slots:
    // Stores the version and emits versionChanged, also when it is unchanged; a version that
    // differs raises the revision first.
    void setVersion(size_t version);

private:
    // The undo commands reach the protected item-model announcements and setVersion through it.
    friend class EditCommandAccess;

    // Pushes onto the undo stack (which runs it); without a stack it runs once and goes.
    void pushCommand(QUndoCommand *command);
    // Rebuilds the content from an imported preset (presetjsonimport.cpp).
    bool rebuildFromPreset(const ParsedPreset &preset, QString *error);
    // map() for the pipe at `cell`, found by the caller (the import maps each pipe's mappings one
    // after another while the pipe stays where it is; finding it costs a walk of every row).
    uint16_t mapAtCell(const QModelIndex &cell, pipe_id_t id, uint8_t key, uint32_t word0, uint32_t word1);
    // Ends a layout change that replaced the content: persistent indexes of cells that are gone
    // become invalid, then layoutChanged.
    void finishContentLayoutChange();
    void initNames(const QString *presetNames, const QString *defaultNames);
    // The description as a load replaces it, inside whatever step replaces the content (the
    // revision is that step's): descriptionChanged when the text differs, then true.
    bool assignDescription(const QString &description);
    void allocateMappings(uint16_t capacity);
    QVariant pipelineData(const QModelIndex &index, int role) const;
    QVariant commentData(const QModelIndex &index, int role) const;
    QVariant portNameData(const pipe_t &pipe) const;
    // Tells the views that the name of every Input cell on input `port` (direction 0) or every
    // row's first Output on output `port` (direction 1) may have changed.
    void announcePortName(int direction, port_t port);

    QString m_description;
    pipe_t m_pipeSlots[kPipeSlots] = {};
    std::unique_ptr<mapping_t[]> m_mappingRecords;
    uint16_t m_keyHeads[MAPPING_KEY_COUNT] = {};
    IParameterCatalog *m_catalog = nullptr;
    QStringList m_lastWarnings;
    MidiPipes m_pipes;
    MidiMappings m_mappings;
    MidiPipelineTableModel m_table;
    QUndoStack *m_undoStack = nullptr;
    IPipeNameProvider *m_nameProvider = nullptr;
    size_t m_version = 0;
    size_t m_revision = 0;
    QString m_portNames[2][2][16];
    ISync *m_sync = nullptr;
    QSharedPointer<ISync> m_syncOwner;
    IDuplicateCornerCaseHandler *m_duplicateHandler = nullptr;
    IPipePropertiesStateStore *m_stateStore = nullptr;
    uint16_t m_pipeCapacity = kPipeSlots;
    uint32_t m_allowedEdits = kAllEdits;
    int m_editNesting = 0;
    // While set, mapAtCell pushes its bracket as one BracketedCommand instead of a macro of seven
    // (the import's mapping steps).
    bool m_bracketsAsOneCommand = false;
    // The steps those BracketedCommands made since the import began.
    int m_importedSteps = 0;
};
