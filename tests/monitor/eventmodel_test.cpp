/*
 * Exercises EventModel, a Qt item model that turns monitored MIDI events into a two-level tree. A
 * source event, such as an input, opens a group row, and most groups show their first output in
 * that row's Outgoing cell, with later outputs becoming child rows under it. Each check feeds
 * batches through addEvents or addEvent, then reads cells, row counts and indexes, while
 * QSignalSpy records the insert, change and remove signals. QAbstractItemModelTester watches the
 * model, and sometimes a QSortFilterProxyModel over it, and ModelTestLog gathers the tester's
 * warnings so they can fail a check. The second namespace covers the bound on kept events, which
 * removes the oldest groups, or the oldest child rows of a lone group.
 */
#include "monitor/eventmodel.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QStringList>

#include <gtest/gtest.h>

#include <random>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_eventmodel_test {

namespace {

// All arguments but the key are fixed, so two packets from note() differ only in their key, and
// comparing a cell with note(k) comes down to comparing keys.
midi_event_t note(uint8_t key) { return midi_event_make(0, 0x9, 0x90, key, 100); }

// Input-side event with default key 60 and plain type, the usual opener of a group; the type
// argument lets the same helper build timed, mapping or drop events.
event_t in(uint32_t ticks, uint8_t key = 60, uint16_t type = EVENT_TYPE_EVENT)
{
    return event_make_midi(ticks, type, EVENT_DIRECTION_INPUT, note(key));
}

// Output-side counterpart; its default key 64 is what a group row's Outgoing cell shows when no
// key is passed, as the queued-call check expects.
event_t out(uint32_t ticks, uint8_t key = 64, uint16_t type = EVENT_TYPE_EVENT)
{
    return event_make_midi(ticks, type, EVENT_DIRECTION_OUTPUT, note(key));
}

using Events = std::vector<event_t>;

// Collects what QAbstractItemModelTester reports (it warns in the "qt.modeltest" category).
class ModelTestLog
{
public:
    // Empties the shared list before installing the handler, so messages() holds only what arrived
    // after this construction; the previous handler is kept for the destructor.
    ModelTestLog()
    {
        s_messages.clear();
        m_previous = qInstallMessageHandler(&ModelTestLog::handle);
    }
    // Puts the earlier handler back; each check declares its log before its testers, so the
    // testers are destroyed first and any warning they give then still lands here.
    ~ModelTestLog() { qInstallMessageHandler(m_previous); }
    const QStringList &messages() const { return s_messages; }

private:
    // Keeps warnings and more severe messages and drops debug and info, prefixing each with its
    // category so a failure names the component that complained.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (type != QtDebugMsg && type != QtInfoMsg)
            s_messages << QStringLiteral("%1: %2").arg(QString::fromLatin1(context.category), text);
    }
    // Static because a QtMessageHandler is a plain function pointer with no object to reach; every
    // ModelTestLog shares this one list.
    static inline QStringList s_messages;
    QtMessageHandler m_previous = nullptr;
};

// With the default root parent, row and column address group rows; passing a group's index reads
// its child rows instead.
QVariant cell(const EventModel &m, int row, int column, const QModelIndex &parent = {})
{
    return m.data(m.index(row, column, parent), Qt::DisplayRole);
}

// EXPECT rather than ASSERT, so a cell of the wrong type is reported and the caller still gets a
// default-converted packet to compare against.
midi_event_t midiOf(const QVariant &v)
{
    EXPECT_EQ(v.userType(), qMetaTypeId<midi_event_t>());
    return v.value<midi_event_t>();
}

// Queued calls by name, as in QueuedSlotsCarryTheRegisteredTypes, need every argument type
// registered under the exact spelling used there.
TEST(EventModel, MetaTypesAreRegisteredUnderTheirNames)
{
    EventModel model;
    for (const char *name : {"midi_event_t", "event_t", "std::vector<event_t>", "EventGroupMetadata",
                             "EventModel::set_param_entry_t", "EventModel::EventType"}) {
        SCOPED_TRACE(name);
        // QMetaType::type returns UnknownType for a name that was never registered.
        EXPECT_NE(QMetaType::type(name), int(QMetaType::UnknownType));
    }
    // The id found by name must equal the one qMetaTypeId gives, so variants made with fromValue
    // carry the registered type.
    EXPECT_EQ(QMetaType::type("midi_event_t"), qMetaTypeId<midi_event_t>());
    EXPECT_EQ(QMetaType::type("EventModel::EventType"), qMetaTypeId<EventModel::EventType>());
    // Values compare by content, not by address.
    EXPECT_EQ(QVariant::fromValue(note(60)), QVariant::fromValue(note(60)));
    EXPECT_NE(QVariant::fromValue(note(60)), QVariant::fromValue(note(61)));
    EXPECT_EQ(QVariant::fromValue(in(1)), QVariant::fromValue(in(1)));
}

TEST(EventModel, HeaderAndTypeNames)
{
    EventModel model;
    const char *headers[] = {"Timestamp", "Type", "Incoming", "Outgoing"};
    // Vertical headers are asked with the same sections and must give the same names; no section
    // has a tooltip, and sections outside 0..3 give an invalid variant.
    for (int section = 0; section < 4; ++section) {
        EXPECT_EQ(model.headerData(section, Qt::Horizontal).toString(), headers[section]);
        EXPECT_EQ(model.headerData(section, Qt::Vertical).toString(), headers[section]);
        EXPECT_FALSE(model.headerData(section, Qt::Horizontal, Qt::ToolTipRole).isValid());
    }
    EXPECT_FALSE(model.headerData(4, Qt::Horizontal).isValid());
    EXPECT_FALSE(model.headerData(-1, Qt::Horizontal).isValid());
    EXPECT_EQ(model.columnCount(), 4);

    const char *names[] = {"Event", "Timed", "Mapping", "Param Chg.", "Monitor behind", "Mapped Event Drop",
                           "Monitor caught up"};
    // Type numbers 0 through 6 map in order to the names above; anything past them, up to the
    // largest quint16, gives an empty string.
    for (quint16 type = 0; type < 7; ++type)
        EXPECT_EQ(EventModel::eventTypeName(type), names[type]);
    EXPECT_TRUE(EventModel::eventTypeName(7).isEmpty());
    EXPECT_TRUE(EventModel::eventTypeName(0xFFFF).isEmpty());
}

TEST(EventModel, OneInputThreeOutputsIsOneRowWithTwoChildren)
{
    EventModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // The input at tick 100 and the output at 101 share the group row, and the outputs at 102 and
    // 103 become child rows 0 and 1.
    model.addEvents(Events{in(100, 60), out(101, 64), out(102, 67), out(103, 71)});

    ASSERT_EQ(model.rowCount(), 1);
    // The children arrive with their group, so one rowsInserted covers root row 0 and no separate
    // signal announces the child rows.
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_FALSE(inserted[0][0].value<QModelIndex>().isValid());
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 0);

    EXPECT_EQ(cell(model, 0, 0).toUInt(), 100u);
    EXPECT_EQ(cell(model, 0, 1).value<EventModel::EventType>(), EventModel::Event);
    EXPECT_EQ(midiOf(cell(model, 0, 2)), note(60));
    EXPECT_EQ(midiOf(cell(model, 0, 3)), note(64));

    const QModelIndex group = model.index(0, 0);
    ASSERT_EQ(model.rowCount(group), 2);
    EXPECT_TRUE(model.hasChildren(group));
    EXPECT_EQ(cell(model, 0, 0, group).toUInt(), 102u);
    EXPECT_EQ(midiOf(cell(model, 0, 3, group)), note(67));
    EXPECT_EQ(midiOf(cell(model, 1, 3, group)), note(71));
    EXPECT_EQ(cell(model, 1, 0, group).toUInt(), 103u);
    // Child rows carry only Timestamp and Outgoing; their Type and Incoming cells are invalid.
    EXPECT_FALSE(cell(model, 0, 1, group).isValid());
    EXPECT_FALSE(cell(model, 0, 2, group).isValid());
    EXPECT_FALSE(model.index(2, 0, group).isValid());
}

TEST(EventModel, StructureOfGroupAndChildRows)
{
    EventModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    // Group 0 is in(1) with out(2) in its row; group 1 is in(3) with out(4) in its row and out(5),
    // out(6) as its child rows.
    model.addEvents(Events{in(1), out(2), in(3), out(4), out(5), out(6)});
    ASSERT_EQ(model.rowCount(), 2);

    // A group with exactly one child has no child rows.
    const QModelIndex single = model.index(0, 0);
    EXPECT_EQ(model.rowCount(single), 0);
    EXPECT_FALSE(model.hasChildren(single));
    EXPECT_FALSE(model.index(0, 0, single).isValid());

    const QModelIndex group = model.index(1, 0);
    const QModelIndex child = model.index(0, 0, group);
    ASSERT_TRUE(child.isValid());
    EXPECT_EQ(model.parent(child), group);
    EXPECT_FALSE(model.parent(group).isValid());
    EXPECT_EQ(model.rowCount(child), 0);
    EXPECT_FALSE(model.hasChildren(child));
    EXPECT_FALSE(model.index(0, 0, child).isValid());
    // The internal id is twice the group number for a group row and one more for its child rows:
    // group 1 gives 2 and its child gives 3.
    EXPECT_EQ(child.internalId(), quintptr(1 * 2 + 1));
    EXPECT_EQ(group.internalId(), quintptr(1 * 2));

    // Children are reached from any column of the group's row, and answer with column 0 as parent.
    const QModelIndex fromOutgoing = model.index(0, 3, model.index(1, 3));
    ASSERT_TRUE(fromOutgoing.isValid());
    EXPECT_EQ(fromOutgoing, model.index(0, 3, group));
    EXPECT_EQ(model.parent(fromOutgoing), group);
    // Group 1 has two child rows, so rows 0 and 1 exist under it whatever column the parent index
    // names, and row 2 does not.
    EXPECT_TRUE(model.index(1, 0, model.index(1, 2)).isValid());
    EXPECT_FALSE(model.index(2, 0, model.index(1, 2)).isValid());

    // Only column 0 of a group row counts and announces the children, as in any tree.
    EXPECT_TRUE(model.hasChildren(group));
    // A parent index in column 2 or 3 reports no children even though index() accepts it as a
    // parent.
    EXPECT_EQ(model.rowCount(model.index(1, 3)), 0);
    EXPECT_FALSE(model.hasChildren(model.index(1, 2)));
    EXPECT_TRUE(model.hasChildren());

    // Siblings of a child row stay under the same group.
    EXPECT_EQ(child.sibling(1, 2), model.index(1, 2, group));
    EXPECT_EQ(model.sibling(0, 3, child), model.index(0, 3, group));
    EXPECT_EQ(group.sibling(0, 1), model.index(0, 1));

    // Group rows get the same flags with or without children; only child rows add
    // ItemNeverHasChildren, and the invalid index gets none.
    EXPECT_EQ(model.flags(group), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    EXPECT_EQ(model.flags(model.index(0, 0)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    EXPECT_EQ(model.flags(child), Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);
    EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);

    // Each case is named through SCOPED_TRACE so a failure shows which bound was crossed; a child
    // as parent is invalid because the tree has only two levels.
    struct Bad { const char *name; int row; int column; QModelIndex parent; };
    const Bad bad[] = {
        {"negative row", -1, 0, {}},
        {"row past the groups", 2, 0, {}},
        {"negative column", 0, -1, {}},
        {"column 4", 0, 4, {}},
        {"child row past the children", 2, 0, group},
        {"child column 4", 0, 4, group},
        {"under a child", 0, 0, child},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.name);
        EXPECT_FALSE(model.index(b.row, b.column, b.parent).isValid());
    }

    // Only the display role carries values.
    for (int role : {int(Qt::DecorationRole), int(Qt::ToolTipRole), int(Qt::EditRole), int(Qt::UserRole)})
        EXPECT_FALSE(model.data(model.index(1, 2), role).isValid());
    // An invalid index yields no data even for the display role.
    EXPECT_FALSE(model.data(QModelIndex()).isValid());
}

TEST(EventModel, CellsBySourceAndChildType)
{
    // Each case builds one model from its events and checks the first group row's Type, Incoming
    // and Outgoing cells and the Outgoing cell of that group's first child row; an invalid
    // expectation means the cell must be invalid.
    struct Case
    {
        const char *name;
        Events events; // the first opens the one group
        QVariant type, incoming, outgoing; // group row
        QVariant childOutgoing;            // of the first child row, when there is one
    };
    const auto midi = [](uint8_t key) { return QVariant::fromValue(note(key)); };
    const QVariant none;
    // In the timed case the source shows itself in Outgoing, so out 51, the first child, is not in
    // the group row and child row 0 holds 52; the behind marker likewise leaves Outgoing empty
    // while child row 0 holds 62, and type 7 shows as EventType 0xFFFF with both cells empty.
    const Case cases[] = {
        {"event with children", {in(1, 60), out(2, 61), out(3, 62)},
         QVariant::fromValue(EventModel::Event), midi(60), midi(61), midi(62)},
        {"event without children", {in(1, 60)}, QVariant::fromValue(EventModel::Event), midi(60), none, none},
        {"timed shows itself outgoing", {out(1, 50, EVENT_TYPE_TIMED), out(1, 51, EVENT_TYPE_TIMED), out(1, 52, EVENT_TYPE_TIMED)},
         QVariant::fromValue(EventModel::Timed), none, midi(50), midi(52)},
        {"mapping", {in(1, 60, EVENT_TYPE_MAPPING), out(2, 61, EVENT_TYPE_MAPPING)},
         QVariant::fromValue(EventModel::Mapping), midi(60), midi(61), none},
        {"param change", {event_make_param(1, EVENT_DIRECTION_INPUT, 4, 99), out(2, 61)},
         QVariant::fromValue(EventModel::ParamChange),
         QVariant::fromValue(EventModel::set_param_entry_t{4, 99}), midi(61), none},
        {"behind marker", {event_make_behind(1), out(2, 61), out(3, 62)},
         QVariant::fromValue(EventModel::MonitorBehind), none, none, midi(62)},
        {"mapped drop", {in(1, 60, EVENT_TYPE_MAPPED_DROP)}, QVariant::fromValue(EventModel::MappedEventDrop), midi(60), none, none},
        {"caught up with a caught-up child", {event_make_caught_up(1, 5, 6), out(2, 61), event_make_caught_up(3, 7, 8)},
         QVariant::fromValue(EventModel::MonitorCaughtUp), QVariant(5u), QVariant(6u), none},
        {"unknown type", {[] { event_t e = in(1, 60); e.type = 7; return e; }(), out(2, 61), out(3, 62)},
         QVariant::fromValue(EventModel::EventType(0xFFFF)), none, none, midi(62)},
        {"a param change child shows its payload as a packet",
         {in(1, 60), out(2, 61), event_make_param(3, EVENT_DIRECTION_OUTPUT, 1, 0)},
         QVariant::fromValue(EventModel::Event), midi(60), midi(61), QVariant::fromValue(midi_event_t::fromWord(1))},
        {"a marker does not become a child", {in(1, 60), out(2, 61), event_make_behind(3)},
         QVariant::fromValue(EventModel::Event), midi(60), midi(61), none},
        {"child of an unknown type", {in(1, 60), out(2, 61), out(3, 62, 9)},
         QVariant::fromValue(EventModel::Event), midi(60), midi(61), none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A caught-up source shows its two payload numbers as plain unsigned values in Incoming
        // and Outgoing, and a param-change child shows its payload read as a packet word, here 1.
        EventModel model;
        model.addEvents(c.events);
        // Caught-up children open their own groups; look at the first group only.
        ASSERT_GE(model.rowCount(), 1);
        // Every case starts at tick 1, so the group row's timestamp is its source event's ticks.
        EXPECT_EQ(cell(model, 0, 0).toUInt(), 1u);
        const QVariant type = cell(model, 0, 1);
        EXPECT_EQ(type.userType(), qMetaTypeId<EventModel::EventType>());
        EXPECT_EQ(type.value<EventModel::EventType>(), c.type.value<EventModel::EventType>());
        EXPECT_EQ(cell(model, 0, 2), c.incoming);
        EXPECT_EQ(cell(model, 0, 3), c.outgoing);
        // QVariant equality can convert between types, so the user types are compared too; a
        // packet where a plain number is expected, or the reverse, would otherwise slip through.
        EXPECT_EQ(cell(model, 0, 2).userType(), c.incoming.userType());
        EXPECT_EQ(cell(model, 0, 3).userType(), c.outgoing.userType());
        const QModelIndex group = model.index(0, 0);
        // When the group has no child rows, the case must not expect one.
        if (model.rowCount(group) > 0) {
            EXPECT_EQ(cell(model, 0, 3, group), c.childOutgoing);
            EXPECT_EQ(cell(model, 0, 3, group).userType(), c.childOutgoing.userType());
        } else {
            EXPECT_FALSE(c.childOutgoing.isValid());
        }
    }
}

TEST(EventModel, FirstChildOfTheLastGroupChangesItsOutgoingCell)
{
    EventModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    // Two groups without outputs; the spies start after them so only the next batch is seen.
    model.addEvents(Events{in(1), in(2)});
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // out(3, 70) joins the last group as its first child, which lives in the group row, so the
    // model changes row 1's Outgoing cell instead of inserting a row.
    model.addEvents(Events{out(3, 70)});
    EXPECT_EQ(inserted.size(), 0);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>(), model.index(1, 3));
    EXPECT_EQ(changed[0][1].value<QModelIndex>(), model.index(1, 3));
    // An empty role list in dataChanged means all roles may have changed.
    EXPECT_TRUE(changed[0][2].value<QVector<int>>().isEmpty());
    EXPECT_EQ(midiOf(cell(model, 1, 3)), note(70));
}

TEST(EventModel, LaterChildrenOfTheLastGroupAreInsertedAsChildRows)
{
    EventModel model;
    ModelTestLog log;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    // Group 1 already has out(3) in its row, so further outputs of group 1 must become child rows.
    model.addEvents(Events{in(1), in(2), out(3)});
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // Two more children of group 1, then a new group with two children of its own.
    model.addEvents(Events{out(4, 71), out(5, 72), in(6), out(7), out(8)});
    // First signal: out 4 and 5 as child rows 0..1 under group 1 in one insert; second: the new
    // group at root row 2.
    ASSERT_EQ(inserted.size(), 2);
    EXPECT_EQ(inserted[0][0].value<QModelIndex>(), model.index(1, 0));
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 1);
    EXPECT_FALSE(inserted[1][0].value<QModelIndex>().isValid());
    EXPECT_EQ(inserted[1][1].toInt(), 2);
    EXPECT_EQ(inserted[1][2].toInt(), 2);
    // Only the new group got its first child in this batch.
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>(), model.index(2, 3));

    EXPECT_EQ(model.rowCount(model.index(1, 0)), 2);
    EXPECT_EQ(midiOf(cell(model, 1, 3, model.index(1, 0))), note(72));
    // Group 2 holds out(7) in its row and out(8) as its only child row.
    EXPECT_EQ(model.rowCount(model.index(2, 0)), 1);

    // One more child of the newest group: one child row at its end.
    inserted.clear();
    // A single event through addEvent follows the same path: out(9) is appended as child row 1 of
    // group 2.
    model.addEvent(out(9));
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][0].value<QModelIndex>(), model.index(2, 0));
    EXPECT_EQ(inserted[0][1].toInt(), 1);
    EXPECT_EQ(inserted[0][2].toInt(), 1);
    // Any tester warning about the inserts fails here, with the collected messages in the failure
    // output.
    EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join('\n').toStdString();
}

TEST(EventModel, EmptyBatchesAndDroppedEventsChangeNothing)
{
    EventModel model;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // An empty batch, outputs with no group to join, and an empty batch with metadata must all
    // leave the model untouched and silent.
    model.addEvents(Events{});
    model.addEvents(Events{out(1), out(2)}); // no group to join yet
    model.addEvents(Events{}, EventGroupMetadata{1, 2, 3, 1});
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(inserted.size(), 0);
    EXPECT_EQ(changed.size(), 0);
    // A batch whose head is dropped still adds the groups after it.
    model.addEvents(Events{out(1), in(2), out(3)});
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(inserted.size(), 1);
}

TEST(EventModel, ClearRemovesEverythingAndSaysSo)
{
    EventModel model;
    ModelTestLog log;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    QSignalSpy cleared(&model, &EventModel::cleared);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    // Clearing an empty model emits neither cleared nor rowsRemoved.
    model.clear();
    EXPECT_EQ(cleared.size(), 0);
    EXPECT_EQ(removed.size(), 0);

    model.addEvents(Events{in(1), out(2), out(3), out(4), in(5)});
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(cleared.size(), 1);
    // Both groups go in one rowsRemoved covering root rows 0..1; the child rows of group 0 need no
    // signal of their own.
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 0);
    EXPECT_EQ(removed[0][2].toInt(), 1);
    // An output right after clear has nothing to join.
    model.addEvents(Events{out(6), in(7)});
    EXPECT_EQ(model.rowCount(), 1);
    // out(6) is dropped, so the only group is in(7) at row 0.
    EXPECT_EQ(cell(model, 0, 0).toUInt(), 7u);
    EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join('\n').toStdString();
}

TEST(EventModel, QueuedSlotsCarryTheRegisteredTypes)
{
    EventModel model;
    ModelTestLog log;
    const Events events{in(1), out(2)};
    const EventGroupMetadata metadata{1, 2, 0, 1};
    // Q_ARG cannot take a template type with a comma-free name through the macro; spell it out.
    ASSERT_TRUE(QMetaObject::invokeMethod(&model, "addEvents", Qt::QueuedConnection,
                                          QArgument<std::vector<event_t>>("std::vector<event_t>", events),
                                          Q_ARG(EventGroupMetadata, metadata)));
    ASSERT_TRUE(QMetaObject::invokeMethod(&model, "addEvent", Qt::QueuedConnection, Q_ARG(event_t, in(3))));
    // Queued calls wait for the event loop, so the model is still empty here.
    EXPECT_EQ(model.rowCount(), 0);
    QCoreApplication::processEvents();
    // processEvents delivers both in order: group in(1) with out(2) in its row, then group in(3).
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(midiOf(cell(model, 0, 3)), note(64));
    EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join('\n').toStdString();
}

// Random events of every type and direction, in batches of random size.
Events randomBatch(std::mt19937 &rng)
{
    // Batch size is 0 to 12, so empty batches occur too.
    Events events(std::uniform_int_distribution<int>(0, 12)(rng));
    std::uniform_int_distribution<int> pick(0, 99);
    // Ticks restart at 1000 in every batch, so timestamps repeat across batches and stay within
    // 1000 to 1024.
    uint32_t ticks = 1000;
    for (event_t &e : events) {
        ticks += uint32_t(pick(rng) % 3); // equal ticks are common, so timed events share groups
        const int p = pick(rng);
        const uint16_t type = p < 70 ? uint16_t(EVENT_TYPE_EVENT) : uint16_t(p % 9); // 7 and 8 are unknown
        // About 30 in 100 events are inputs; for the rest a second draw makes most outputs and
        // gives a few direction 0.
        const uint16_t direction = pick(rng) < 30 ? uint16_t(EVENT_DIRECTION_INPUT)
                                 : (pick(rng) < 95 ? uint16_t(EVENT_DIRECTION_OUTPUT) : uint16_t(0));
        e = event_make_midi(ticks, type, direction, note(uint8_t(pick(rng))));
        // Param-change and caught-up events get random payload fields after construction.
        if (type == EVENT_TYPE_PARAM_CHANGE)
            e.payload.param = {uint32_t(pick(rng)), uint32_t(pick(rng))};
        if (type == EVENT_TYPE_MONITOR_CAUGHT_UP)
            e.payload.overflow = {uint32_t(pick(rng)), uint32_t(pick(rng))};
    }
    return events;
}

// The tree as a proxy sees it: row counts of the groups and their children, and the cells.
QStringList describe(const QAbstractItemModel &m)
{
    // Lists each group's row, timestamp, child count and Outgoing word, then each child row's
    // timestamp and word, so equal trees give equal lists and a mismatch prints as a readable
    // difference.
    QStringList lines;
    for (int r = 0; r < m.rowCount(); ++r) {
        const QModelIndex g = m.index(r, 0);
        lines << QStringLiteral("%1 %2 children %3").arg(r).arg(m.index(r, 0).data().toUInt()).arg(m.rowCount(g));
        lines << QStringLiteral("  out %1").arg(m.index(r, 3).data().value<midi_event_t>().word());
        for (int c = 0; c < m.rowCount(g); ++c)
            lines << QStringLiteral("  %1 %2").arg(m.index(c, 0, g).data().toUInt()).arg(m.index(c, 3, g).data().value<midi_event_t>().word());
    }
    return lines;
}

TEST(EventModel, RandomBatchesKeepTheModelAndAProxyConsistent)
{
    // One log spans all seeds, so a warning from any seed's testers fails the final check.
    ModelTestLog log;
    for (unsigned seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        EventModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
        QSortFilterProxyModel proxy;
        // The proxy keeps its mapping up to date only from the source's signals, so a wrong or
        // missing signal leaves it out of step and the two descriptions differ.
        proxy.setDynamicSortFilter(true);
        proxy.setRecursiveFilteringEnabled(false);
        proxy.setSourceModel(&model);
        QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::Warning);
        int events = 0;
        for (int batch = 0; batch < 60; ++batch) {
            const Events b = randomBatch(rng);
            events += int(b.size());
            // Odd batches also pass metadata built from the running event count; even ones call
            // addEvents without it.
            if (batch % 2)
                model.addEvents(b, EventGroupMetadata{uint64_t(events), uint64_t(events), 0, 1});
            else
                model.addEvents(b);
            // After the clear at batch 40, 19 more batches follow, and the final check expects at
            // least one group to form in them.
            if (batch == 40)
                model.clear();
            ASSERT_EQ(describe(proxy), describe(model)) << "batch " << batch;
        }
        EXPECT_GT(model.rowCount(), 0);
    }
    EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join('\n').toStdString();
}

} // namespace

namespace {

// ---- the bound on kept events ----

TEST(EventModelLimit, TheOldestGroupsGoWithRowRemovalSignals)
{
    EventModel model;
    ModelTestLog log;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    EXPECT_EQ(model.eventLimit(), EventModel::DefaultEventLimit);
    model.setEventLimit(32); // trims down to 30
    // Groups of four events: an input and three outputs (one group row with two child rows).
    Events batch;
    for (uint32_t g = 0; g < 8; ++g)
        batch.insert(batch.end(), {in(100 * g), out(100 * g + 1), out(100 * g + 2), out(100 * g + 3)});
    // Eight groups of four make exactly 32 events, at the bound but not over it, so nothing is
    // removed.
    model.addEvents(batch);
    ASSERT_EQ(model.eventCount(), 32u);
    ASSERT_EQ(model.rowCount(), 8);

    // Persistent indexes on a group that stays, on one of its child rows and on a group that goes.
    const QPersistentModelIndex staying(model.index(5, 2));
    const QPersistentModelIndex stayingChild(model.index(1, 3, model.index(5, 0)));
    const QPersistentModelIndex going(model.index(0, 0));
    QSignalSpy aboutToRemove(&model, &QAbstractItemModel::rowsAboutToBeRemoved);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    model.addEvents(Events{in(900)}); // 33 events: over the bound
    ASSERT_EQ(removed.size(), 1);
    EXPECT_FALSE(removed[0][0].value<QModelIndex>().isValid());
    EXPECT_EQ(removed[0][1].toInt(), 0);
    EXPECT_EQ(removed[0][2].toInt(), 0); // 33 - 4 = 29 <= 30
    EXPECT_EQ(aboutToRemove.size(), 1);
    // Seven old groups plus the new in(900) group keep the count at eight rows.
    EXPECT_EQ(model.rowCount(), 8);
    EXPECT_EQ(model.eventCount(), 29u);
    EXPECT_EQ(cell(model, 0, 0).toUInt(), 100u);

    EXPECT_FALSE(going.isValid());
    ASSERT_TRUE(staying.isValid());
    // Group 5, now row 4, still shows in(500)'s packet and timestamp 500; its child row 1 is
    // out(503).
    EXPECT_EQ(staying.row(), 4);
    EXPECT_EQ(midiOf(staying.data()), note(60));
    EXPECT_EQ(staying.sibling(staying.row(), 0).data().toUInt(), 500u);
    ASSERT_TRUE(stayingChild.isValid());
    EXPECT_EQ(stayingChild.parent(), model.index(4, 0));
    EXPECT_EQ(midiOf(stayingChild.data()), note(64));
    EXPECT_EQ(stayingChild.sibling(stayingChild.row(), 0).data().toUInt(), 503u);

    // A larger overflow drops several groups at once, down to 15/16 of the bound.
    removed.clear();
    Events more;
    for (uint32_t g = 10; g < 14; ++g)
        more.insert(more.end(), {in(100 * g), out(100 * g + 1)});
    model.addEvents(more); // 29 + 8 = 37 events
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0][2].toInt(), 1); // two groups of four: 29 events
    EXPECT_EQ(model.eventCount(), 29u);
    // The groups at ticks 100 and 200 went, so the oldest left starts at 300.
    EXPECT_EQ(cell(model, 0, 0).toUInt(), 300u);
    EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join('\n').toStdString();
}

TEST(EventModelLimit, ANewestGroupThatOutgrowsTheBoundLosesItsOldestChildRows)
{
    EventModel model;
    ModelTestLog log;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    model.setEventLimit(16); // trims down to 15
    model.addEvents(Events{in(1), out(2, 10)});
    Events outputs;
    for (uint32_t i = 0; i < 20; ++i)
        outputs.push_back(out(10 + i, uint8_t(20 + i)));
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    model.addEvents(outputs); // 22 events in one group
    // The only group is also the newest, so the model removes its oldest child rows instead of the
    // group, under the group's index.
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0][0].value<QModelIndex>(), model.index(0, 0));
    EXPECT_EQ(removed[0][1].toInt(), 0);
    EXPECT_EQ(removed[0][2].toInt(), 6); // 22 - 7 = 15
    EXPECT_EQ(model.eventCount(), 15u);
    const QModelIndex group = model.index(0, 0);
    EXPECT_EQ(midiOf(cell(model, 0, 3)), note(10)); // the first child stays in the group's row
    // The 20 outputs were child rows keyed 20..39; after seven go, 13 remain and the first has key
    // 27.
    ASSERT_EQ(model.rowCount(group), 13);
    EXPECT_EQ(midiOf(model.index(0, 3, group).data()), note(27));
    EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join('\n').toStdString();
}

TEST(EventModelLimit, NoBoundKeepsEverythingAndClearStartsTheNumberingAgain)
{
    EventModel model;
    // A limit of 0 means no bound: all 100 single-event groups stay.
    model.setEventLimit(0);
    Events batch;
    for (uint32_t i = 0; i < 100; ++i)
        batch.push_back(in(i));
    model.addEvents(batch);
    EXPECT_EQ(model.rowCount(), 100);

    model.setEventLimit(10);
    model.addEvents(Events{in(100)});
    EXPECT_EQ(model.rowCount(), 10); // 15/16 of 10 rounds to 10
    // With the bound at 10, one more group leaves ten groups, the first at tick 91.
    EXPECT_EQ(cell(model, 0, 0).toUInt(), 91u);
    model.clear();
    model.addEvents(Events{in(7), out(8), out(9)});
    EXPECT_EQ(model.index(0, 0).internalId(), 0u); // group number 0 again
    // Its first child row has id 1, twice group 0 plus one.
    EXPECT_EQ(model.index(0, 0, model.index(0, 0)).internalId(), 1u);

    // The smallest bound keeps the newest group's source and first child.
    model.setEventLimit(1);
    // A bound of 1 is raised to 2.
    EXPECT_EQ(model.eventLimit(), 2u);
    model.addEvents(Events{in(20), out(21), out(22), out(23)});
    // The earlier three-event group and the two later child rows all go, leaving in(20) with
    // out(21) in its row.
    EXPECT_EQ(model.eventCount(), 2u);
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
}

TEST(EventModelLimit, RandomBatchesUnderATightBoundKeepAProxyConsistent)
{
    ModelTestLog log;
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        EventModel model;
        model.setEventLimit(40);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
        QSortFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::Warning);
        for (int batch = 0; batch < 120; ++batch) {
            model.addEvents(randomBatch(rng));
            // The bound must hold after every batch, and the proxy, here with its default
            // settings, must agree with the model.
            ASSERT_LE(model.eventCount(), 40u);
            ASSERT_EQ(describe(proxy), describe(model)) << "batch " << batch;
        }
    }
    EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join('\n').toStdString();
}

} // namespace

} // namespace file_eventmodel_test
