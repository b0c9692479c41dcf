/*
 * Tests EventMonitorProxyModel. Covered are the display texts and RawRole values of each column,
 * hex versus decoded display and the dataChanged this emits, and times from an origin, including a
 * wrapped counter. Further tests cover parameter names looked up in a PipeModel and the incoming
 * and outgoing masks for kind and channel. Rig holds two proxies: one directly on the EventModel
 * tree and one on an EventMonitorRowsModel flattening of the same model. Comparing the flat
 * proxy's rows with the tree proxy's expanded rows shows that both filter alike. A seeded random
 * test adds batches, switches filters and clears the model under ModelChecker, checking both
 * proxies after every batch.
 */
#include "monitor/eventmodel.h"
#include "monitor/eventmonitorproxymodel.h"
#include "monitor/eventmonitorrowsmodel.h"
#include "monitortestsupport.h"
#include "support/modelchecker.h"
#include "support/pipefixtures.h"

#include "pipecore/records_basic.h"
#include "pipes/paramdelegate.h"
#include "pipes/pipemodel.h"
#include "pipes/valuetypes.h"

#include <QSignalSpy>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>
#include <random>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_eventmonitorproxymodel_test {

namespace {

using namespace monitortest;
using Proxy = EventMonitorProxyModel;

// The proxy over the event model (a tree), and a second one over the model's flat rows as the
// monitor has it.
struct Rig
{
    // Both proxies read the same EventModel, one directly and one through rows, so a single
    // addEvents reaches both.
    Rig()
    {
        proxy.setSourceModel(&model);
        rows.setSourceModel(&model);
        flat.setSourceModel(&rows);
    }
    // Reads one proxy cell as a string; the parent defaults to the top level.
    QString text(int row, int column, const QModelIndex &parent = {}, int role = Qt::DisplayRole) const
    {
        return proxy.index(row, column, parent).data(role).toString();
    }
    QVariant value(int row, int column, int role, const QModelIndex &parent = {}) const
    {
        return proxy.index(row, column, parent).data(role);
    }
    EventModel model;
    Proxy proxy;
    EventMonitorRowsModel rows;
    Proxy flat;
};

// The three events from 3125 to 3127 form one group. Its first output fills column 3 of the group
// row and its second output becomes the one child row, so six events make four top-level rows.
// 3125 ticks is one second. The child at 3127 is 1.00064 s, which still truncates to 00:01.000,
// and the child's Event Type cell is empty.
TEST(EventMonitorProxyModel, TextsOfEachColumnAndRole)
{
    const NoteStyle style(2);
    Rig rig;
    ModelChecker checker(&rig.proxy);
    rig.model.addEvents(Events{in(3125, noteOn(60)), out(3126, noteOn(64)), out(3127, noteOn(67)),
                               timed(6250, clockPacket()), event_make_caught_up(9375, 3, 4),
                               event_make_behind(9376)});
    ASSERT_EQ(rig.proxy.rowCount(), 4);

    EXPECT_EQ(rig.text(0, 0), QStringLiteral(" 00:01.000"));
    EXPECT_EQ(rig.text(0, 1), QStringLiteral("Event"));
    EXPECT_EQ(rig.text(0, 2), QStringLiteral("Ch. 1 Note On C4 100"));
    EXPECT_EQ(rig.text(0, 3), QStringLiteral("Ch. 1 Note On E4 100"));
    const QModelIndex group = rig.proxy.index(0, 0);
    ASSERT_EQ(rig.proxy.rowCount(group), 1);
    EXPECT_EQ(rig.text(0, 0, group), QStringLiteral(" 00:01.000"));
    EXPECT_TRUE(rig.text(0, 1, group).isEmpty());
    EXPECT_EQ(rig.text(0, 3, group), QStringLiteral("Ch. 1 Note On G4 100"));

    EXPECT_EQ(rig.text(1, 1), QStringLiteral("Timed"));
    EXPECT_EQ(rig.text(1, 3), QStringLiteral("Clock"));
    EXPECT_EQ(rig.text(2, 1), QStringLiteral("Monitor caught up"));
    // Overflow counts stay numbers.
    EXPECT_EQ(rig.value(2, 2, Qt::DisplayRole), QVariant(3u));
    EXPECT_EQ(rig.value(2, 3, Qt::DisplayRole), QVariant(4u));
    EXPECT_EQ(rig.text(3, 1), QStringLiteral("Monitor behind"));
    // A behind marker carries no counts, so its Incoming cell holds no value.
    EXPECT_FALSE(rig.value(3, 2, Qt::DisplayRole).isValid());

    // Raw: ticks as numbers, the model's values as they are.
    EXPECT_EQ(rig.value(0, 0, Proxy::RawRole), QVariant(3125u));
    EXPECT_EQ(rig.value(0, 1, Proxy::RawRole).value<EventModel::EventType>(), EventModel::Event);
    EXPECT_EQ(rig.value(0, 2, Proxy::RawRole).value<midi_event_t>(), noteOn(60));
    EXPECT_EQ(rig.value(2, 3, Proxy::RawRole), QVariant(4u));
    // Other roles come from the model (which has none).
    EXPECT_FALSE(rig.value(0, 2, Qt::ToolTipRole).isValid());
    EXPECT_FALSE(rig.value(0, 2, Qt::DecorationRole).isValid());
}

// Turning decoding off emits one dataChanged, spanning columns 0 to 3 of the only top-level row.
// Pitch bend 7f 7f decodes as (0x7F << 7 | 0x7F) - 8192 = 8191. DecodedRole keeps giving that text
// while the display shows hex.
TEST(EventMonitorProxyModel, RawDisplayShowsHexButTheDecodedRoleStillDecodes)
{
    Rig rig;
    rig.model.addEvents(Events{in(1, noteOn(0x3C, 0x64)), out(2, packet(14, 0xE0, 0x7F, 0x7F))});
    QSignalSpy changed(&rig.proxy, &QAbstractItemModel::dataChanged);
    rig.proxy.setDecodeEvents(false);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>(), rig.proxy.index(0, 0));
    EXPECT_EQ(changed[0][1].value<QModelIndex>(), rig.proxy.index(0, 3));
    EXPECT_EQ(rig.text(0, 2), QStringLiteral("90 3c 64"));
    EXPECT_EQ(rig.text(0, 3), QStringLiteral("e0 7f 7f"));
    EXPECT_EQ(rig.text(0, 3, {}, Proxy::DecodedRole), QStringLiteral("Ch. 1 Pitch Bend 8191"));
    rig.proxy.setDecodeEvents(false); // unchanged: no refresh
    EXPECT_EQ(changed.size(), 1);

    // A proxy with no source model emits nothing, whether its setting changes or all rows are
    // refreshed.
    EventMonitorProxyModel empty;
    QSignalSpy none(&empty, &QAbstractItemModel::dataChanged);
    empty.setDecodeEvents(false);
    empty.refreshAllRows();
    EXPECT_EQ(none.size(), 0);
}

// Ticks run at 3125 per second, so the 5000 ticks from 15000 to 20000 read as 1.6 s.
TEST(EventMonitorProxyModel, TimesCountFromTheOrigin)
{
    Rig rig;
    rig.model.addEvents(Events{in(10000, noteOn(60)), in(20000, noteOn(61))});
    rig.proxy.setOrigin(15000);
    EXPECT_TRUE(rig.proxy.hasOrigin());
    EXPECT_EQ(rig.text(0, 0), QStringLiteral(" 00:00.000")); // an origin later than the row
    EXPECT_EQ(rig.value(0, 0, Proxy::RawRole), QVariant(0u));
    EXPECT_EQ(rig.text(1, 0), QStringLiteral(" 00:01.600"));
    EXPECT_EQ(rig.value(1, 0, Proxy::RawRole), QVariant(5000u));
    // The hub's counter wraps: a row just past the wrap counts from an origin just before it.
    rig.proxy.setOrigin(0xFFFFFFFFu - 3124);
    // In 32-bit unsigned arithmetic, 10000 - (0xFFFFFFFF - 3124) is 10000 + 3125 = 13125 ticks.
    EXPECT_EQ(rig.value(0, 0, Proxy::RawRole), QVariant(10000u + 3125u));
    rig.proxy.clearOrigin();
    EXPECT_FALSE(rig.proxy.hasOrigin());
    EXPECT_EQ(rig.proxy.originTicks(), 0u);
    // With no origin, tick 10000 reads as 10000 / 3125 = 3.2 s.
    EXPECT_EQ(rig.text(0, 0), QStringLiteral(" 00:03.200"));
}

// Builds a PipeModel over a transpose pipe in a fake document. The proxy then names parameter 1
// with the text of the pipe model's index for that parameter. Parameter 40 has no index, so its
// cell stays empty.
TEST(EventMonitorProxyModel, ParameterChangesAreNamedByThePipeModel)
{
    registerValueTypes();
    pipefixtures::FakePipeDocument document;
    pipe_t transpose;
    transpose_init(&transpose, 5);
    const pipe_id_t id = document.add(transpose);
    ASSERT_NE(id, 0);
    QTreeView view;
    ParamDelegate delegate(&view);
    auto pipeModel = std::make_unique<PipeModel>(nullptr, nullptr, nullptr, &delegate, nullptr);
    pipeModel->setPipe(id, &document, nullptr, 64);
    const QString name = pipeModel->indexForParam(1).data().toString();
    ASSERT_FALSE(name.isEmpty());

    Rig rig;
    rig.model.addEvents(Events{event_make_param(1, EVENT_DIRECTION_INPUT, 1, 77),
                               event_make_param(2, EVENT_DIRECTION_INPUT, 40, 1)});
    EXPECT_TRUE(rig.text(0, 2).isEmpty()); // no model: no name
    rig.proxy.setParamNameModel(pipeModel.get());
    EXPECT_EQ(rig.text(0, 2), name); // the value is not shown
    EXPECT_EQ(rig.text(0, 1), QStringLiteral("Param Chg."));
    EXPECT_TRUE(rig.text(1, 2).isEmpty()); // no such parameter
    EXPECT_EQ(rig.value(0, 2, Proxy::RawRole).value<EventModel::set_param_entry_t>().value, 77u);
    pipeModel.reset(); // the window's model went away
    // Once the pipe model is destroyed, the proxy reports no name model and shows no names, rather
    // than reading a deleted object.
    EXPECT_EQ(rig.proxy.paramNameModel(), nullptr);
    EXPECT_TRUE(rig.text(0, 2).isEmpty());
}

// An event type of 9 maps to UnknownEventType. It then has no type name and no Incoming value.
TEST(EventMonitorProxyModel, AnUnknownTypeHasNoName)
{
    Rig rig;
    event_t odd = in(5, noteOn(60));
    odd.type = 9;
    rig.model.addEvents(Events{odd});
    ASSERT_EQ(rig.proxy.rowCount(), 1);
    EXPECT_EQ(rig.value(0, 1, Proxy::RawRole).value<EventModel::EventType>(), EventModel::UnknownEventType);
    EXPECT_TRUE(rig.text(0, 1).isEmpty());
    EXPECT_FALSE(rig.value(0, 2, Qt::DisplayRole).isValid());
}

// The rows a tree proxy shows expanded, and the rows of a flat one: the ticks of each row.
QStringList expandedTicks(const Proxy &tree)
{
    QStringList rows;
    for (int r = 0; r < tree.rowCount(); ++r) {
        const QModelIndex g = tree.index(r, 0);
        rows << g.data(Proxy::RawRole).toString();
        for (int c = 0; c < tree.rowCount(g); ++c)
            rows << tree.index(c, 0, g).data(Proxy::RawRole).toString();
    }
    return rows;
}

// Lists the ticks of every row of a flat proxy, to compare with expandedTicks of the tree.
QStringList flatTicks(const Proxy &flat)
{
    QStringList rows;
    for (int r = 0; r < flat.rowCount(); ++r)
        rows << flat.index(r, 0).data(Proxy::RawRole).toString();
    return rows;
}

// The rows the proxy shows, as "ticks:children" per group row.
QStringList shownRows(const Proxy &proxy)
{
    QStringList rows;
    for (int r = 0; r < proxy.rowCount(); ++r) {
        const QModelIndex g = proxy.index(r, 0);
        rows << QStringLiteral("%1:%2").arg(proxy.index(r, 0).data(Proxy::RawRole).toUInt()).arg(proxy.rowCount(g));
    }
    return rows;
}

// A set bit in a mask hides that kind or channel. An incoming Note On with velocity 0 counts as a
// Note Off, so the Note Off bit hides row 2 alone and the Note On bit hides rows 1 and 7. Clock,
// sysex, parameter rows and markers carry no channel, so channel masks leave them. Rows without
// MIDI survive even all-ones masks. Hiding outgoing channel 1 removes all of row 7, since its
// row's output is on channel 1. Hiding channel 3 removes only row 7's child.
TEST(EventMonitorProxyModel, FiltersHideRowsByTheirIncomingThenTheirOutgoingEvent)
{
    const uint32_t noteOnBit = 1u << MIDI_KIND_NOTE_ON;
    const uint32_t noteOffBit = 1u << MIDI_KIND_NOTE_OFF;
    struct Case
    {
        const char *name;
        uint32_t inTypes;
        uint16_t inChannels;
        uint32_t outTypes;
        uint16_t outChannels;
        QStringList rows;
    };
    // Rows: 1 a note on answered by a clock; 2 a velocity-0 note on answered by a note on on
    // channel 2; 3 a clock in; 4 a sysex in; 5 a parameter change; 6 an overflow marker; 7 a note
    // on with two outputs: a note on channel 1 (in the row) and a note off on channel 3 (its one
    // child row).
    const Case cases[] = {
        {"nothing hidden", 0, 0, 0, 0, {"1:0", "2:0", "3:0", "4:0", "5:0", "6:0", "7:1"}},
        {"hidden input rejects the row whatever it sent", noteOnBit, 0, 0, 0, {"2:0", "3:0", "4:0", "5:0", "6:0"}},
        {"velocity 0 hides under note off", noteOffBit, 0, 0, 0, {"1:0", "3:0", "4:0", "5:0", "6:0", "7:1"}},
        {"channel 1 in spares clock and sysex", 0, 0x0001, 0, 0, {"3:0", "4:0", "5:0", "6:0"}},
        {"everything hidden keeps rows without MIDI", 0xFFFFFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFF, {"5:0", "6:0"}},
        {"outgoing clock hidden", 0, 0, 1u << MIDI_KIND_CLOCK, 0, {"2:0", "3:0", "4:0", "5:0", "6:0", "7:1"}},
        {"outgoing channel 1 hidden, child rows too", 0, 0, 0, 0x0001, {"1:0", "2:0", "3:0", "4:0", "5:0", "6:0"}},
        {"outgoing channel 3 hides the child row only", 0, 0, 0, 0x0004, {"1:0", "2:0", "3:0", "4:0", "5:0", "6:0", "7:0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        ModelChecker checker(&rig.proxy);
        rig.model.addEvents(Events{
            in(1, noteOn(60)), out(1, clockPacket()),
            in(2, noteOn(60, 0)), out(2, noteOn(60, 100, 1)),
            in(3, clockPacket()),
            in(4, packet(4, 0xF0, 0x43, 0x10)),
            event_make_param(5, EVENT_DIRECTION_INPUT, 1, 2),
            event_make_behind(6),
            in(7, noteOn(62)), out(7, noteOn(62)), out(7, packet(8, 0x82, 62, 0)),
        });
        ModelChecker flatChecker(&rig.flat);
        // Both proxies get the same masks, so the flat proxy must list exactly what the tree proxy
        // shows expanded.
        for (Proxy *proxy : {&rig.proxy, &rig.flat}) {
            proxy->setIncomingFilterMask(c.inTypes);
            proxy->setIncomingChannelMask(c.inChannels);
            proxy->setOutgoingFilterMask(c.outTypes);
            proxy->setOutgoingChannelMask(c.outChannels);
        }
        EXPECT_EQ(shownRows(rig.proxy), c.rows);
        EXPECT_EQ(flatTicks(rig.flat), expandedTicks(rig.proxy));
        // Rows that arrive later pass the same filters: a second copy of the traffic.
        rig.model.addEvents(Events{in(101, noteOn(60)), out(101, clockPacket()), in(107, noteOn(62)),
                                   out(107, noteOn(62)), out(107, packet(8, 0x82, 62, 0))});
        EXPECT_EQ(flatTicks(rig.flat), expandedTicks(rig.proxy));
        // The getters return the masks as they were set.
        EXPECT_EQ(rig.proxy.incomingFilterMask(), c.inTypes);
        EXPECT_EQ(rig.proxy.incomingChannelMask(), c.inChannels);
        EXPECT_EQ(rig.proxy.outgoingFilterMask(), c.outTypes);
        EXPECT_EQ(rig.proxy.outgoingChannelMask(), c.outChannels);
    }
}

// Random traffic of every kind: inputs, outputs, timed events, parameter changes, markers.
Events randomBatch(std::mt19937 &rng, uint32_t &ticks)
{
    std::uniform_int_distribution<int> pick(0, 99);
    Events events(size_t(pick(rng) % 14));
    for (event_t &e : events) {
        ticks += uint32_t(pick(rng) % 3);
        const int p = pick(rng);
        const midi_event_t midi = p < 40 ? noteOn(uint8_t(pick(rng)), uint8_t(pick(rng) % 3), uint8_t(pick(rng) % 3))
                                  : p < 60 ? clockPacket()
                                  : p < 75 ? packet(11, uint8_t(0xB0 | pick(rng) % 3), 7, 1)
                                           : packet(4, 0xF0, 1, 2);
        const int kind = pick(rng);
        if (kind < 35)
            e = in(ticks, midi);
        else if (kind < 85)
            e = out(ticks, midi);
        else if (kind < 92)
            e = timed(ticks, midi);
        else if (kind < 96)
            e = event_make_param(ticks, EVENT_DIRECTION_OUTPUT, uint32_t(pick(rng) % 4), 1);
        else if (kind < 98)
            e = event_make_behind(ticks);
        else
            e = event_make_caught_up(ticks, 1, 2);
    }
    return events;
}

// Odd seeds set a limit of 60 events, so trimming of old groups is exercised. Every 25 batches the
// filters cycle: batch 5 hides incoming Note Offs, 10 hides outgoing channel 2, 15 flips decoding,
// and 20 clears both masks. The clear at batch 99 leaves 50 batches to refill the model, so rows
// are expected at the end.
TEST(EventMonitorProxyModel, StaysAValidModelWhileGroupsAndChildrenArriveAndFiltersChange)
{
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        Rig rig;
        rig.model.setEventLimit(seed % 2 ? 60 : 0);
        ModelChecker checker(&rig.proxy);
        ModelChecker flatChecker(&rig.flat);
        uint32_t ticks = 0;
        for (int batch = 0; batch < 150; ++batch) {
            rig.model.addEvents(randomBatch(rng, ticks));
            for (Proxy *proxy : {&rig.proxy, &rig.flat}) {
                switch (batch % 25) {
                case 5: proxy->setIncomingFilterMask(1u << MIDI_KIND_NOTE_OFF); break;
                case 10: proxy->setOutgoingChannelMask(0x0002); break;
                case 15: proxy->setDecodeEvents(!proxy->decodeEvents()); break;
                case 20: proxy->setIncomingFilterMask(0); proxy->setOutgoingChannelMask(0); break;
                default: break;
                }
            }
            if (batch == 99)
                rig.model.clear();
            ASSERT_EQ(flatTicks(rig.flat), expandedTicks(rig.proxy)) << "batch " << batch;
        }
        EXPECT_GT(rig.proxy.rowCount(), 0);
    }
}

} // namespace

} // namespace file_eventmonitorproxymodel_test
