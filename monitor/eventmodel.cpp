#include "monitor/eventmodel.h"

#include <algorithm>
#include <mutex>

namespace {

// Every index carries group number × 2 + 1 for a child row, group number × 2 for a group row. The
// group number is kept to 31 bits so that the id fits a 32-bit quintptr.
constexpr quintptr childFlag = 1;
constexpr quint32 groupNumberMask = 0x7FFFFFFF;

bool isChildId(quintptr id) { return (id & childFlag) != 0; }

QVariant midiCell(const event_t &e) { return QVariant::fromValue(e.payload.midi); }

} // namespace

EventModel::EventModel(QObject *parent)
    : QAbstractTableModel(parent)
    , m_store(std::make_unique<EventGroupStore>(EventGroupStore::Options{0, 0}))
{
    registerMetaTypes();
}

EventModel::~EventModel() = default;

void EventModel::registerMetaTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        registerEventMetaTypes();
        qRegisterMetaType<EventGroupMetadata>("EventGroupMetadata");
        qRegisterMetaType<EventModel::set_param_entry_t>("EventModel::set_param_entry_t");
        qRegisterMetaType<EventModel::EventType>("EventModel::EventType");
        QMetaType::registerEqualsComparator<EventGroupMetadata>();
        QMetaType::registerEqualsComparator<EventModel::set_param_entry_t>();
    });
}

QString EventModel::eventTypeName(quint16 type)
{
    switch (type) {
    case Event: return QStringLiteral("Event");
    case Timed: return QStringLiteral("Timed");
    case Mapping: return QStringLiteral("Mapping");
    case ParamChange: return QStringLiteral("Param Chg.");
    case MonitorBehind: return QStringLiteral("Monitor behind");
    case MappedEventDrop: return QStringLiteral("Mapped Event Drop");
    case MonitorCaughtUp: return QStringLiteral("Monitor caught up");
    default: return QString();
    }
}

// ---- structure ----

quintptr EventModel::groupRowId(quint32 group) const
{
    return quintptr((m_droppedGroups + group) & groupNumberMask) * 2;
}

quintptr EventModel::childRowId(quint32 group) const { return groupRowId(group) + childFlag; }

quint32 EventModel::groupOfId(quintptr id) const
{
    // An index of a group removed since it was made lands outside 0..size()-1 (or on a group of
    // its own age 2^31 groups later), and is answered as invalid by the callers' range checks.
    return (quint32(id >> 1) - m_droppedGroups) & groupNumberMask;
}

const EventGroup *EventModel::groupOf(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return m_store->groupAt(groupOfId(index.internalId()));
}

QModelIndex EventModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= ColumnCount)
        return {};
    if (parent.isValid()) {
        // Children hang under any column of their group's row.
        if (parent.model() != this || isChildId(parent.internalId()))
            return {};
        const quint32 group = groupOfId(parent.internalId());
        const EventGroup *g = m_store->groupAt(group);
        if (!g || row >= childRowCount(g->children.size()))
            return {};
        return createIndex(row, column, childRowId(group));
    }
    if (quint32(row) >= m_store->size())
        return {};
    return createIndex(row, column, groupRowId(quint32(row)));
}

QModelIndex EventModel::parent(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this || !isChildId(index.internalId()))
        return {};
    const quint32 group = groupOfId(index.internalId());
    if (group >= m_store->size())
        return {};
    return createIndex(int(group), 0, groupRowId(group));
}

QModelIndex EventModel::sibling(int row, int column, const QModelIndex &index) const
{
    // The table model's own sibling ignores the parent; child rows need theirs.
    if (!index.isValid())
        return {};
    if (row == index.row() && column == index.column())
        return index;
    return this->index(row, column, parent(index));
}

int EventModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_store->size());
    // Only column 0 of a group row counts its children, as in any tree: parent() answers with
    // column 0, proxies follow the children under the parent that the insert signals name
    // (column 0), and a second column with the same children would look like a second tree.
    // index() still reaches the children from any column of the row.
    if (parent.column() != 0 || isChildId(parent.internalId()))
        return 0;
    const EventGroup *g = groupOf(parent);
    return g ? childRowCount(g->children.size()) : 0;
}

int EventModel::columnCount(const QModelIndex &) const { return ColumnCount; }

bool EventModel::hasChildren(const QModelIndex &parent) const
{
    // A table model answers false for every valid parent; group rows do have children.
    return rowCount(parent) > 0;
}

Qt::ItemFlags EventModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (isChildId(index.internalId()))
        f |= Qt::ItemNeverHasChildren;
    return f;
}

QVariant EventModel::headerData(int section, Qt::Orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    switch (section) {
    case TimestampColumn: return QStringLiteral("Timestamp");
    case TypeColumn: return QStringLiteral("Type");
    case IncomingColumn: return QStringLiteral("Incoming");
    case OutgoingColumn: return QStringLiteral("Outgoing");
    default: return {};
    }
}

// ---- cells ----

QVariant EventModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.column() < 0 || index.column() >= ColumnCount)
        return {};
    const EventGroup *g = groupOf(index);
    if (!g)
        return {};
    if (!isChildId(index.internalId()))
        return groupCell(*g, index.column());
    const size_t child = size_t(index.row()) + 1; // children[0] is shown in the group's row
    if (index.row() < 0 || child >= g->children.size())
        return {};
    return childCell(g->children[child], index.column());
}

QVariant EventModel::groupCell(const EventGroup &group, int column) const
{
    const event_t &source = group.source;
    switch (column) {
    case TimestampColumn:
        return QVariant(uint(source.ticks));
    case TypeColumn:
        return QVariant::fromValue(EventType(source.type < EVENT_TYPE_COUNT ? source.type : UnknownEventType));
    case IncomingColumn:
        switch (source.type) {
        case EVENT_TYPE_EVENT:
        case EVENT_TYPE_MAPPING:
        case EVENT_TYPE_MAPPED_DROP:
            return midiCell(source);
        case EVENT_TYPE_PARAM_CHANGE:
            return QVariant::fromValue(set_param_entry_t(source.payload.param));
        case EVENT_TYPE_MONITOR_CAUGHT_UP:
            return QVariant(uint(source.payload.overflow.overflowInEvents));
        default:
            return {};
        }
    case OutgoingColumn:
        if (source.type == EVENT_TYPE_MONITOR_BEHIND || source.type >= EVENT_TYPE_COUNT)
            return {};
        if (source.type == EVENT_TYPE_MONITOR_CAUGHT_UP)
            return QVariant(uint(source.payload.overflow.overflowOutEvents));
        if (source.type == EVENT_TYPE_TIMED)
            return midiCell(source); // a timed event is itself what the pipe sent
        if (group.children.empty())
            return {};
        return midiCell(group.children.front());
    default:
        return {};
    }
}

QVariant EventModel::childCell(const event_t &child, int column) const
{
    switch (column) {
    case TimestampColumn:
        return QVariant(uint(child.ticks));
    case OutgoingColumn:
        if (child.type == EVENT_TYPE_MONITOR_BEHIND || child.type >= EVENT_TYPE_COUNT)
            return {};
        if (child.type == EVENT_TYPE_MONITOR_CAUGHT_UP)
            return QVariant(uint(child.payload.overflow.overflowOutEvents));
        return midiCell(child);
    default:
        return {};
    }
}

// ---- changes ----

void EventModel::addEvent(const event_t &event) { addBatch(std::span<const event_t>(&event, 1), nullptr); }

void EventModel::addEvents(const std::vector<event_t> &events) { addBatch(events, nullptr); }

void EventModel::addEvents(const std::vector<event_t> &events, const EventGroupMetadata &metadata)
{
    addBatch(events, &metadata);
}

void EventModel::addBatch(std::span<const event_t> events, const EventGroupMetadata *metadata)
{
    if (events.empty())
        return;
    std::vector<int> extended;

    // The events before the first one that opens a group join the newest group already shown
    // (or are dropped while there is none). From its second child on, each is a new child row
    // of that group, announced as such so that proxies and views do not go stale.
    const EventGroup *last = m_store->lastGroup();
    size_t joining = 0;
    while (joining < events.size() && !EventGroupStore::opensNewGroup(events[joining], last))
        ++joining;
    if (joining > 0) {
        const auto head = events.first(joining);
        if (last) {
            const quint32 group = m_store->size() - 1;
            const int before = childRowCount(last->children.size());
            const int after = childRowCount(last->children.size() + joining);
            const bool grows = after > before;
            if (grows)
                beginInsertRows(createIndex(int(group), 0, groupRowId(group)), before, after - 1);
            const EventGroupStore::AddResult r = m_store->addEvents(head, metadata);
            if (grows)
                endInsertRows();
            extended.insert(extended.end(), r.extendedIndexes.begin(), r.extendedIndexes.end());
        }
        events = events.subspan(joining);
    }

    if (!events.empty()) {
        // events[0] opens a group, so at least one row is added; the new groups' children come
        // with them.
        const int oldCount = int(m_store->size());
        const int n = m_store->countNewGroups(events);
        if (n > 0)
            beginInsertRows(QModelIndex(), oldCount, oldCount + n - 1);
        const EventGroupStore::AddResult r = m_store->addEvents(events, metadata);
        if (n > 0)
            endInsertRows();
        extended.insert(extended.end(), r.extendedIndexes.begin(), r.extendedIndexes.end());
    }

    // A group row's Outgoing cell shows its first child.
    for (int row : extended) {
        const QModelIndex cell = index(row, OutgoingColumn);
        emit dataChanged(cell, cell, {});
    }

    trimToLimit();
}

void EventModel::trimToLimit()
{
    if (m_eventLimit == 0 || m_store->eventCount() <= m_eventLimit)
        return;
    const size_t target = m_eventLimit - m_eventLimit / 16;
    if (const uint32_t drop = m_store->groupsAbove(target)) {
        beginRemoveRows(QModelIndex(), 0, int(drop) - 1);
        m_store->dropOldest(drop);
        m_droppedGroups = (m_droppedGroups + drop) & groupNumberMask;
        endRemoveRows();
    }
    // What is left over the bound is the newest group alone: its oldest child rows go.
    if (m_store->eventCount() > m_eventLimit) {
        const quint32 group = m_store->size() - 1;
        const int rows = childRowCount(m_store->lastGroup()->children.size());
        const int drop = int(std::min<size_t>(size_t(rows), m_store->eventCount() - target));
        if (drop > 0) {
            beginRemoveRows(createIndex(int(group), 0, groupRowId(group)), 0, drop - 1);
            m_store->dropOldestChildrenOfLast(size_t(drop));
            endRemoveRows();
        }
    }
}

void EventModel::clear()
{
    const int count = int(m_store->size());
    if (count == 0)
        return;
    beginRemoveRows(QModelIndex(), 0, count - 1);
    m_store->clear();
    m_droppedGroups = 0;
    endRemoveRows();
    emit cleared();
}
