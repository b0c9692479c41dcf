/*
 * Implements the document's constructors, look-ups, comment and port-name handling, hooks and
 * read-only item-model answers. The constructors fill the fixed 256-record pipe array, by copying
 * from a source or leaving it zeroed, and allocate the mapping records. They then point the pipe
 * store, the mapping store and the row table at that storage, and the destructor detaches the
 * stores again. `data` answers row-independent roles first, then dispatches on the row's kind to
 * the pipeline or comment helpers. Port names live in a [set][direction][port] array.
 * `applyPortNames` compares a new set with both the document's and the hub's copy, writes what
 * differs to the hub and tells the Input and Output cells. Pipe records the hub changed itself go
 * straight into their slot, and the routing is rebuilt afterwards.
 */
#include "document/pipelinemodel.h"

#include "document/presetschema.h"

#include "pipes/iparametercatalog.h"
#include "pipes/ipipenameprovider.h"
#include "pipes/pipemetatypes.h"
#include "pipes/pipetypenames.h"
#include "pipes/valuetypes.h"

#include "uicommon/dragstate.h"

#include "pipecore/records_basic.h"

#include <QFont>
#include <QIcon>

#include <algorithm>

namespace {

// A flat port index i splits into direction i / 16 and port i % 16, so index 20 is output port 4.
constexpr int kPortsPerDirection = 16;
// Bits of the FlagsRole value, combined in pipelineData; a bypassed pipe that some mapping targets
// reports 0x05.
constexpr uint32_t kFlagBypass = 0x01;
constexpr uint32_t kFlagBroken = 0x02;
constexpr uint32_t kFlagMapped = 0x04;

// Only 0 and 1 may index the first dimension of m_portNames; every public name accessor checks
// this before touching the array.
bool validNameSet(int set)
{
    return set == PipelineModel::PRESET_NAMES || set == PipelineModel::DEFAULT_NAMES;
}

// The signal argument types of the document, for queued connections and signal spies.
void registerDocumentMetaTypes()
{
    // The function-local static runs the lambda on the first call only, so the registrations
    // happen once per process however many documents are built.
    static const bool done = [] {
        registerValueTypes(); // pipe_t, pipe_id_t, ParamIndex, size_t
        loomcrate::registerLoomcrateMetaTypes();
        qRegisterMetaType<port_t>("port_t");
        qRegisterMetaType<ParamMapping>("ParamMapping");
        qRegisterMetaType<uint8_t>("uint8_t");
        return true;
    }();
    (void)done;
}

// The font of comment rows (FontRole), built anew on each call.
QFont commentFont()
{
    QFont font(QStringLiteral("CircularXX TT Book"), -1, QFont::Light);
    font.setStyleName(QStringLiteral("CircularXX TT Book"));
    // A pixel size rather than a point size keeps comment text at 8 pixels regardless of the
    // screen's DPI.
    font.setPixelSize(8);
    return font;
}

} // namespace

// Example: id 20 (binary 10100) gives direction 1 and port 4. Ids outside 0-31 return false and
// leave both outputs untouched.
bool splitPortId(int id, int *direction, port_t *port)
{
    if (id < 0 || id > 31)
        return false;
    *direction = id >> 4;
    *port = port_t(id & 15);
    return true;
}

// ---- construction -------------------------------------------------------------------------------

PipelineModel::PipelineModel(QObject *parent, QUndoStack *undoStack, const MidiPipes &pipes,
                             const MidiMappings &mappings, const QString *presetNames, const QString *defaultNames,
                             ISync *sync, IDuplicateCornerCaseHandler *duplicateHandler)
    : IPipeDocument(parent), m_undoStack(undoStack), m_duplicateHandler(duplicateHandler)
{
    // Registration comes first, so the signal argument types are known before any connection to
    // this document can carry them.
    registerDocumentMetaTypes();
    setSync(sync);
    touchPresetSchema(); // has the schema compiled once, ahead of the first JSON check

    // A source with more than 256 pipes is cut to the first 256; the store's count is the clamped
    // value.
    const uint16_t count = std::min<uint16_t>(pipes.count(), kPipeSlots);
    for (uint16_t id = 0; id < count; ++id)
        m_pipeSlots[id] = pipes.pipe(pipe_id_t(id));
    pipe_id_t heads[PIPE_LIST_COUNT];
    for (uint8_t list = 0; list < PIPE_LIST_COUNT; ++list)
        heads[list] = pipes.pipelineHead(list);
    // The store works on m_pipeSlots, which the document owns; a null listener here means no
    // listener is set.
    m_pipes.setStorage(m_pipeSlots, count, heads, nullptr);
    initNames(presetNames, defaultNames);

    // The records are sized to the source's capacity before copyFrom, so the copy has room for
    // every source record.
    allocateMappings(mappings.capacity());
    m_mappings.copyFrom(mappings);
    // The row table is initialised last, because it is handed both stores, which must already have
    // their storage.
    m_table.init(&m_pipes, &m_mappings, this);
}

PipelineModel::PipelineModel(QObject *parent, QUndoStack *undoStack, uint16_t pipeSlots, uint16_t mappingCapacity,
                             const QString *presetNames, const QString *defaultNames, ISync *sync,
                             IDuplicateCornerCaseHandler *duplicateHandler)
    : IPipeDocument(parent), m_undoStack(undoStack), m_duplicateHandler(duplicateHandler)
{
    registerDocumentMetaTypes();
    setSync(sync);
    touchPresetSchema();

    // With null list heads, this document starts with no pipelines; the requested slot count is
    // clamped to the array's 256 records.
    m_pipes.setStorage(m_pipeSlots, std::min<uint16_t>(pipeSlots, kPipeSlots), nullptr, nullptr);
    initNames(presetNames, defaultNames);
    allocateMappings(mappingCapacity);
    m_table.init(&m_pipes, &m_mappings, this);
}

PipelineModel::~PipelineModel()
{
    // The stores own nothing; detach them before the arrays go.
    m_mappings.init(nullptr, nullptr, 0, nullptr, nullptr);
    m_pipes.setStorage(nullptr, 0, nullptr, nullptr);
}

void PipelineModel::initNames(const QString *presetNames, const QString *defaultNames)
{
    // Fills 32 names per set, 2 directions × 16 ports; for example i = 17 lands at [set][1][1]. A
    // null array leaves that whole set empty.
    for (int i = 0; i < 32; ++i) {
        m_portNames[PRESET_NAMES][i / kPortsPerDirection][i % kPortsPerDirection] =
            presetNames ? presetNames[i] : QString();
        m_portNames[DEFAULT_NAMES][i / kPortsPerDirection][i % kPortsPerDirection] =
            defaultNames ? defaultNames[i] : QString();
    }
}

void PipelineModel::allocateMappings(uint16_t capacity)
{
    // Each call replaces the record array. All records are then set to the free record, and every
    // key head is reset with them, so records and heads start out consistent.
    m_mappingRecords = std::make_unique<mapping_t[]>(capacity);
    const mapping_t free = mapping_free();
    std::fill(m_mappingRecords.get(), m_mappingRecords.get() + capacity, free);
    std::fill(std::begin(m_keyHeads), std::end(m_keyHeads), uint16_t(0));
    m_mappings.init(&m_pipes, m_mappingRecords.get(), capacity, m_keyHeads, nullptr);
}

// ---- look-ups -----------------------------------------------------------------------------------

pipe_id_t PipelineModel::pipeIdAt(const QModelIndex &index) const
{
    // The row table takes the column first and the row second.
    return m_table.pipeIdAt(index.column(), index.row());
}

QModelIndex PipelineModel::indexOfPipe(pipe_id_t id) const
{
    // An invalid index comes back when the pipe sits in no row.
    uint16_t row = 0;
    uint16_t column = 0;
    if (!m_table.findPipe(id, &row, &column))
        return {};
    return index(row, column);
}

bool PipelineModel::isDeviceConnected() const
{
    // Counts as connected only when a sync is set and reports itself in sync.
    return m_sync && m_sync->isInSync();
}

IParameterCatalog *PipelineModel::parameterCatalog() const
{
    // A catalog set on the document wins; with none, the process-wide catalog is used.
    return m_catalog ? m_catalog : ::parameterCatalog();
}

// ---- comments -----------------------------------------------------------------------------------

int64_t PipelineModel::commentBytesLeft() const
{
    return annotationBytesLeft(m_table.comments(), m_table.commentCapacity());
}

int64_t PipelineModel::commentStorageSize() const
{
    return encodedAnnotationsSize(m_table.comments());
}

void PipelineModel::setComments(const Annotations &comments)
{
    // The row table takes the map first, then the hub receives the same complete map.
    m_table.setComments(comments);
    if (m_sync)
        m_sync->writeAnnotations(comments);
}

// ---- port names ---------------------------------------------------------------------------------

QString PipelineModel::portName(int set, int direction, port_t port) const
{
    // These range checks mirror the array dimensions; any out-of-range argument gives an empty
    // string rather than a read outside the array.
    if (!validNameSet(set) || direction < 0 || direction > 1 || port >= kPortsPerDirection)
        return {};
    return m_portNames[set][direction][port];
}

PortNameSet PipelineModel::portNames(int set) const
{
    PortNameSet names;
    if (!validNameSet(set))
        return names;
    // Flat layout: inputs first at 0-15, then outputs at 16-31.
    for (int i = 0; i < 32; ++i)
        names[size_t(i)] = m_portNames[set][i / kPortsPerDirection][i % kPortsPerDirection];
    return names;
}

void PipelineModel::applyPortNames(int set, const PortNameSet &names)
{
    if (!validNameSet(set))
        return;

    // The hub's copy of a name; without a sync there is none to compare with.
    auto hubName = [&](int direction, port_t port) {
        if (!m_sync)
            return QString();
        return set == PRESET_NAMES ? m_sync->presetPortName(direction, port) : m_sync->defaultPortName(direction, port);
    };

    // The first pass only decides whether anything differs. Once a flag is true, the `||` stops
    // calling hubName or comparing for it.
    bool hubDiffers = false;
    bool documentDiffers = false;
    for (int direction = 0; direction < 2; ++direction) {
        for (port_t port = 0; port < kPortsPerDirection; ++port) {
            const QString &name = names[size_t(direction * kPortsPerDirection + port)];
            hubDiffers = hubDiffers || name != hubName(direction, port);
            documentDiffers = documentDiffers || name != m_portNames[set][direction][port];
        }
    }
    if (!hubDiffers && !documentDiffers)
        return;

    // The default set goes to the hub whole and only when the hub's copy differs; a difference
    // from the document alone writes nothing to the hub.
    if (set == DEFAULT_NAMES && hubDiffers && m_sync)
        m_sync->setDefaultPortNames(names.data());

    // The second pass stores each name. Example for the preset set: document "A", hub "A", new "B"
    // gives changed = true, so "B" is sent for that port alone.
    for (int direction = 0; direction < 2; ++direction) {
        for (port_t port = 0; port < kPortsPerDirection; ++port) {
            const QString &name = names[size_t(direction * kPortsPerDirection + port)];
            const bool changed = m_portNames[set][direction][port] != name;
            const bool hubChanged = set == PRESET_NAMES && hubName(direction, port) != name;
            m_portNames[set][direction][port] = name;
            if (set == PRESET_NAMES && (changed || hubChanged) && m_sync)
                m_sync->setPresetPortName(direction, port, name);
            // Every one of the 32 ports is announced, changed or not, once anything differed
            // anywhere.
            announcePortName(direction, port);
        }
    }
}

void PipelineModel::announcePortName(int direction, port_t port)
{
    // Inputs are looked for only in column 0, the row's first pipe; outputs through the first
    // Output pipe the row table finds in the row.
    const QVector<int> roles{PortNameRole};
    // rowCount() includes the extra empty row after the last.
    const int rows = rowCount();
    for (int row = 0; row < rows; ++row) {
        if (direction == 0) {
            const pipe_t &first = m_pipes.pipe(m_table.pipeIdAt(0, row));
            if (pipe_get_type(&first) == PIPE_TYPE_INPUT && io_get_port(&first) == port) {
                const QModelIndex cell = index(row, 0);
                emit dataChanged(cell, cell, roles);
            }
            continue;
        }
        uint16_t column = 0;
        if (!m_table.findPipeOfType(row, PIPE_TYPE_OUTPUT, &column))
            continue;
        const pipe_t &output = m_pipes.pipe(m_table.pipeIdAt(column, row));
        if (io_get_port(&output) == port) {
            const QModelIndex cell = index(row, column);
            // index() gives an invalid index for a column beyond columnCount, and no dataChanged
            // is emitted for that cell.
            if (cell.isValid())
                emit dataChanged(cell, cell, roles);
        }
    }
}

// Example: names[40] is compared with set 1, flat index 8, which is input port 8.
std::array<bool, 2> PipelineModel::diffPortNames(const std::array<QString, 64> &names) const
{
    std::array<bool, 2> differs = {false, false};
    for (int set = 0; set < 2; ++set) {
        for (int i = 0; i < 32; ++i) {
            if (names[size_t(set * 32 + i)] != m_portNames[set][i / kPortsPerDirection][i % kPortsPerDirection])
                differs[size_t(set)] = true;
        }
    }
    return differs;
}

// ---- hooks --------------------------------------------------------------------------------------

void PipelineModel::setSync(const QSharedPointer<ISync> &sync)
{
    // The shared pointer keeps the sync alive; everything else reads the raw m_sync.
    m_syncOwner = sync;
    m_sync = sync.data();
}

void PipelineModel::setSync(ISync *sync)
{
    // The raw form drops any previously shared owner; the caller must keep this sync alive.
    m_syncOwner.reset();
    m_sync = sync;
}

void PipelineModel::setPipeCapacity(uint16_t capacity)
{
    // The unclamped value is kept for pipeCapacity(). For example, a capacity of 300 stores 300
    // here while the store gets 256 slots.
    m_pipeCapacity = capacity;
    // The slot array has 256 records; a larger count would let the store read past it.
    m_pipes.setCount(std::min<uint16_t>(capacity, kPipeSlots));
}

void PipelineModel::setDescription(const QString &description)
{
    // The revision rises only when the text actually changed.
    if (assignDescription(description))
        ++m_revision;
}

bool PipelineModel::assignDescription(const QString &description)
{
    if (description == m_description)
        return false;
    m_description = description;
    emit descriptionChanged();
    return true;
}

void PipelineModel::continueRevisions(size_t first)
{
    // The revision never goes down: a first below the current revision changes nothing.
    m_revision = std::max(m_revision, first);
}

void PipelineModel::setVersion(size_t version)
{
    // The two version commands of a bracket set the version twice, the second time to what it
    // already is: a step of the undo stack raises the revision once per bracket level.
    if (version != m_version)
        ++m_revision;
    // The version is stored and versionChanged emitted even when it is unchanged.
    m_version = version;
    emit versionChanged(version);
}

bool PipelineModel::isEditAllowed(uint32_t kinds, bool checkLimits, const QModelIndex &index) const
{
    // Every requested bit must be in the mask. For example, kinds 0x0A against mask 0x02 gives
    // 0x02, which is not 0x0A, so the edit is refused.
    if ((kinds & m_allowedEdits) != kinds)
        return false;
    if (!checkLimits)
        return true;
    // pipeCount includes the reserved slot 0, and it is compared with the editor's capacity.
    if ((kinds & EDIT_ADD_PIPE) && pipeCount() >= pipeHeap().capacity())
        return false;
    if (kinds & EDIT_ADD_COMMENT) {
        // Only a hub that is in sync and lacks the capability refuses; with no hub, or one out of
        // sync, comments are allowed here.
        if (m_sync && m_sync->isInSync() && !m_sync->hasCapability(ISync::CAPABILITY_ANNOTATIONS))
            return false;
        if (m_table.availableCommentBytes(index.row()) == 0)
            return false;
    }
    return true;
}

// ---- item model ---------------------------------------------------------------------------------

QModelIndex PipelineModel::index(int row, int column, const QModelIndex &parent) const
{
    // hasIndex checks the row and column against rowCount and columnCount; anything outside gives
    // an invalid index.
    return hasIndex(row, column, parent) ? createIndex(row, column) : QModelIndex();
}

QModelIndex PipelineModel::parent(const QModelIndex &) const
{
    // The table is flat: no item has a parent.
    return {};
}

int PipelineModel::rowCount(const QModelIndex &parent) const
{
    // The extra empty row after the last is where an add with an invalid target ends up.
    return parent.isValid() ? 0 : m_table.rowCount() + 1;
}

int PipelineModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // While a palette drag is active the width is fixed; otherwise it follows the widest row.
    return paletteDragActive() ? 257 : m_table.widestRow() + 33;
}

QVariant PipelineModel::data(const QModelIndex &index, int role) const
{
    const int row = index.row();
    // These roles are answered for any row kind, including the row beyond the last, before the
    // row-kind dispatch.
    switch (role) {
    case AvailableCommentBytesRole:
        return QVariant::fromValue(uint(m_table.availableCommentBytes(row)));
    case RowKindRole:
        return m_table.rowKind(row);
    case RowPipeCountRole:
        return index.column() == 0 ? QVariant(int(m_table.rowPipeCount(row))) : QVariant();
    default:
        break;
    }
    switch (m_table.rowKind(row)) {
    case MidiPipelineTableModel::ROW_PIPELINE:
        return pipelineData(index, role);
    case MidiPipelineTableModel::ROW_COMMENT:
        return commentData(index, role);
    default:
        return {};
    }
}

QVariant PipelineModel::pipelineData(const QModelIndex &index, int role) const
{
    const pipe_id_t id = m_table.pipeIdAt(index.column(), index.row());
    const pipe_t &pipe = m_pipes.pipe(id);
    switch (role) {
    case Qt::DecorationRole: {
        // A null icon becomes an empty variant, so views draw no decoration.
        const QIcon icon = pipeIcon(pipe, false, m_nameProvider);
        return icon.isNull() ? QVariant() : QVariant(icon);
    }
    case FlagsRole: {
        uint flags = 0;
        if (pipe_get_bypass(&pipe))
            flags |= kFlagBypass;
        if (pipe_get_broken(&pipe))
            flags |= kFlagBroken;
        if (m_mappings.hasMappingsForPipe(id))
            flags |= kFlagMapped;
        return flags;
    }
    case RecordBytesRole:
        // The record's raw bytes, copied at their full array size.
        return QByteArray(reinterpret_cast<const char *>(pipe.bytes), int(sizeof pipe.bytes));
    case PipeRecordRole:
        return QVariant::fromValue(pipe);
    case PortNameRole:
        return portNameData(pipe);
    case PipeIdRole:
        return int(id);
    case DeletableRole:
        // Empty cells are not selectable (see flags), so they never report deletable even when
        // changes are allowed.
        return isEditAllowed(EDIT_CHANGE, true, index) && (flags(index) & Qt::ItemIsSelectable);
    default:
        return {};
    }
}

QVariant PipelineModel::commentData(const QModelIndex &index, int role) const
{
    switch (role) {
    case Qt::DecorationRole: // the views read a comment's text here
    case Qt::EditRole:
        return m_table.commentText(index.row());
    case Qt::FontRole:
        // Comment rows use their own font.
        return commentFont();
    case DeletableRole:
        return isEditAllowed(EDIT_CHANGE, true, index);
    default:
        return {};
    }
}

QVariant PipelineModel::portNameData(const pipe_t &pipe) const
{
    const uint8_t type = pipe_get_type(&pipe);
    if (type != PIPE_TYPE_INPUT && type != PIPE_TYPE_OUTPUT)
        return {};
    // Input maps to direction 0 and Output to direction 1, matching the m_portNames layout.
    const int direction = type == PIPE_TYPE_INPUT ? 0 : 1;
    const port_t port = io_get_port(&pipe);
    // The best name there is: the provider's label, else the preset's own name, else the default.
    if (m_nameProvider)
        return m_nameProvider->portLabel(nullptr, direction, port, IPipeNameProvider::LABEL_BEST_AVAILABLE);
    const QString preset = portName(PRESET_NAMES, direction, port);
    // An empty preset name falls back to the default set's name for the same port.
    return preset.isEmpty() ? portName(DEFAULT_NAMES, direction, port) : preset;
}

QVariant PipelineModel::headerData(int, Qt::Orientation, int) const
{
    // No header data is answered for any section, orientation or role.
    return {};
}

Qt::DropActions PipelineModel::supportedDropActions() const
{
    // Drops accept exactly the actions a drag may start with.
    return supportedDragActions();
}

Qt::DropActions PipelineModel::supportedDragActions() const
{
    Qt::DropActions actions;
    // An invalid index is passed, so the comment-room check plays no part in these actions.
    if (isEditAllowed(EDIT_MOVE, true, {}))
        actions |= Qt::MoveAction;
    if (isEditAllowed(EDIT_ADD_PIPE, true, {}))
        actions |= Qt::CopyAction;
    return actions;
}

Qt::ItemFlags PipelineModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags result = QAbstractItemModel::flags(index);
    // Comment rows get these flags in every column, regardless of the allowed-edits mask.
    if (m_table.rowKind(index.row()) == MidiPipelineTableModel::ROW_COMMENT)
        return result | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    result |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    const pipe_t &pipe = m_pipes.pipe(m_table.pipeIdAt(index.column(), index.row()));
    // Empty cells stay drag and drop targets but cannot be selected.
    if (pipe_get_type(&pipe) == PIPE_TYPE_EMPTY)
        result &= ~Qt::ItemIsSelectable;
    return result;
}

// ---- notifications ------------------------------------------------------------------------------

void PipelineModel::onPipeSelectionChanged(uint16_t row, uint16_t column)
{
    // The row table's callbacks come out as model signals; a row or column outside the table gives
    // an invalid index.
    emit pipeSelectionChanged(index(row, column));
}

void PipelineModel::onPipeChanged(uint16_t row, uint16_t column)
{
    emit pipeChanged(index(row, column));
}

void PipelineModel::onPipeRemoved(uint16_t row, uint16_t column)
{
    emit pipeRemoved(index(row, column));
}

void PipelineModel::onPipeChanged(pipe_id_t pipeId, pipe_t pipe)
{
    pipe_t *slot = m_pipes.slotRecord(pipeId);
    // Slot 0 is the reserved empty slot, and slotRecord gives null for an id outside the store;
    // both are ignored.
    if (pipeId == 0 || !slot)
        return;
    uint16_t row = 0;
    uint16_t column = 0;
    // The cell is looked up while the slot still holds the old record, against the rows as they
    // were built.
    const bool found = m_table.findPipe(pipeId, &row, &column);
    *slot = pipe;
    // The routing is rebuilt after every such write, since the new record may change links or
    // ports.
    m_table.pipeHeap().updateRouting();
    if (found) {
        const QModelIndex cell = index(row, column);
        if (cell.isValid())
            emit dataChanged(cell, cell, {});
    }
}

void PipelineModel::onPipelineChanged(port_t portId, pipe_id_t pipeId)
{
    m_pipes.setPipelineHead(portId, pipeId, false);
}
