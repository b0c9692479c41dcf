#pragma once

// The item model behind the event monitor: the probe event groups of probe slot 0 as a two-level
// tree of four columns (Timestamp, Type, Incoming, Outgoing). Each group is a top-level row that
// shows its source event and, in the Outgoing column, its first child; the group's second and
// later children are its child rows. Cells hold typed values (ticks, EventType, midi_event_t,
// set_param_entry_t, overflow counts) that the monitor's proxy turns into text.
//
// The model owns its event group store (growing storage). Rows are added as batches arrive; to
// bound memory while the monitor stays open, once more than eventLimit() events are held the
// oldest groups are removed (announced with rowsAboutToBeRemoved/rowsRemoved at the top level),
// down to 15/16 of the limit so that removals come in few large steps. A newest group that alone
// outgrows the limit loses its oldest child rows the same way. clear() removes everything.
//
// Index identity: an index carries (group number × 2 + 1) for a child row, (group number × 2) for
// a group row, where the group number counts from the first group since clear() (modulo 2^31), so
// an index of a group that stays keeps its meaning when older groups are removed. GUI thread only.

#include "monitor/eventgroupstore.h"
#include "pipecore/eventrecord.h"
#include "uicommon/eventmetatype.h"

#include <QAbstractTableModel>
#include <QString>

#include <memory>
#include <span>
#include <vector>

class EventModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum EventType : quint16 {
        Event = EVENT_TYPE_EVENT,
        Timed = EVENT_TYPE_TIMED,
        Mapping = EVENT_TYPE_MAPPING,
        ParamChange = EVENT_TYPE_PARAM_CHANGE,
        MonitorBehind = EVENT_TYPE_MONITOR_BEHIND,
        MappedEventDrop = EVENT_TYPE_MAPPED_DROP,
        MonitorCaughtUp = EVENT_TYPE_MONITOR_CAUGHT_UP,
    };
    Q_ENUM(EventType)

    // The value the Type column holds for a source type the editor does not know.
    static constexpr quint16 UnknownEventType = 0xFFFF;

    using set_param_entry_t = event_param_t;

    enum Column { TimestampColumn = 0, TypeColumn = 1, IncomingColumn = 2, OutgoingColumn = 3, ColumnCount = 4 };

    // Events (sources and children) kept at most: 32 MB of records, 100 s of a stream at 20,000
    // events a second and hours of a usual one.
    static constexpr size_t DefaultEventLimit = 2'000'000;

    explicit EventModel(QObject *parent = nullptr);
    ~EventModel() override;

    // Display name of a type ("Event", "Timed", ...); empty for any other value.
    static QString eventTypeName(quint16 type);
    // Events held now, and the bound on them (0: none). A lower bound takes effect with the next
    // batch. The newest group keeps its source and first child, so a bound of 1 counts as 2.
    size_t eventCount() const { return m_store->eventCount(); }
    size_t eventLimit() const { return m_eventLimit; }
    void setEventLimit(size_t limit) { m_eventLimit = limit == 1 ? 2 : limit; }

    // Registers "midi_event_t", "event_t", "EventGroupMetadata", "EventModel::set_param_entry_t"
    // and "EventModel::EventType"; the constructor calls it. Safe to call repeatedly.
    static void registerMetaTypes();

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    QModelIndex sibling(int row, int column, const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

signals:
    void cleared();

public slots:
    void addEvent(const event_t &event);
    void addEvents(const std::vector<event_t> &events);
    void addEvents(const std::vector<event_t> &events, const EventGroupMetadata &metadata);
    // Removes every row; does nothing (and emits nothing) when the model is empty.
    void clear();

private:
    void addBatch(std::span<const event_t> events, const EventGroupMetadata *metadata);
    void trimToLimit();
    quintptr groupRowId(quint32 group) const;
    quintptr childRowId(quint32 group) const;
    quint32 groupOfId(quintptr id) const;
    const EventGroup *groupOf(const QModelIndex &index) const;
    static int childRowCount(size_t children) { return children > 1 ? int(children - 1) : 0; }
    QVariant groupCell(const EventGroup &group, int column) const;
    QVariant childCell(const event_t &child, int column) const;

    std::unique_ptr<EventGroupStore> m_store;
    size_t m_eventLimit = DefaultEventLimit;
    quint32 m_droppedGroups = 0; // groups removed from the front since clear(), modulo 2^31
};

Q_DECLARE_METATYPE(EventModel::set_param_entry_t)
