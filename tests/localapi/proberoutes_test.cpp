// The probe-slot routes without the window: the POST's refusals in their order, what a set, a
// repeat, a release and a free slot write to the hub (through a recording link), the writes a
// refusing hub leaves behind, the lease at fixed times, the event pages of a slot's store and the
// event objects.

#include "localapi/proberoutes.h"

#include "tests/support/localapi/patchdocument.h"
#include "tests/support/localapi/recordingprobelink.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <string>
#include <vector>

namespace proberoutes_test {
namespace {

using localapi_fakes::PatchDocument;
using localapi_fakes::quoted;

using RecordingLink = localapi_fakes::RecordingProbeLink;

// A fixed current time in milliseconds, so lease deadlines are exact sums such as T + 180000.
constexpr qint64 T = 1'700'000'000'000;

// Builds a MIDI event from a 32-bit word read by midi_event_t::fromWord. Its type defaults to the
// ordinary processed-event type, and the expected JSON below shows how each word comes out.
event_t midiEvent(uint32_t ticks, uint16_t direction, uint32_t word, uint16_t type = EVENT_TYPE_EVENT)
{
    return event_make_midi(ticks, type, direction, midi_event_t::fromWord(word));
}

// Compacts an array or an object. Any other value goes through toObject and so prints as {}.
std::string compact(const QJsonValue &value)
{
    const QJsonDocument document = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return document.toJson(QJsonDocument::Compact).toStdString();
}

// probes is built from link and the two timers, which are declared before it, so they are
// constructed first and destroyed after it.
struct Rig
{
    PatchDocument fixture; // row 0 a comment; row 1 Input, Transpose, Output; row 2 a Clock
    RecordingLink link;
    QTimer flushTimer;
    QTimer leaseTimer;
    ProbeSlots probes{&link, flushTimer, leaseTimer, nullptr};
    // The status of the last post, written by the route.
    int status = 0;

    PipelineModel *document() { return fixture.document.get(); }
    // Looks up the pipe id that the document keeps for a table cell.
    pipe_id_t idAt(int row, int column)
    {
        return fixture.document->pipeIdAt(fixture.document->index(row, column));
    }
    // Parses the single-quoted body and posts it at time now. withDocument false passes a null
    // document, which the 503 refusal needs, and on lets a test pass another model. The real
    // filter and mode writers are always given here.
    QJsonObject post(const char *body, qint64 now = T, PipelineModel *on = nullptr, bool withDocument = true)
    {
        const QJsonObject object = QJsonDocument::fromJson(quoted(body)).object();
        return applyProbeSlotRequest(withDocument ? (on ? on : document()) : nullptr, link, &probes, object, now,
                                     &status, applyProbeSlotFilter, applyProbeSlotMode);
    }
    // Three readable groups in the slot's store, each an incoming note and what was sent for it.
    void fillStore(uint8_t slot)
    {
        // Four events make three groups: the input and output at tick 10 form one group, and the
        // inputs at 20 and 30 one each. The size checks below count groups, 3.
        const std::vector<event_t> events = {
            midiEvent(10, EVENT_DIRECTION_INPUT, 0x64'3C'90'09), midiEvent(10, EVENT_DIRECTION_OUTPUT, 0x64'3E'90'09),
            midiEvent(20, EVENT_DIRECTION_INPUT, 0x00'3C'80'08), midiEvent(30, EVENT_DIRECTION_INPUT, 0x00'40'E0'0E)};
        // Order ids 1 to 4 span the four events. They reappear as firstOrderId and lastOrderId of
        // the first group in the event page.
        EventGroupMetadata metadata;
        metadata.firstOrderId = 1;
        metadata.lastOrderId = 4;
        probes.store(slot).addEvents(events, &metadata);
        probes.store(slot).markRead();
    }
    // slots is indexed by slot number, as the list test checks.
    QJsonObject slotOf(const QJsonObject &answer, int slot)
    {
        return answer.value(QLatin1String("slots")).toArray().at(slot).toObject();
    }
};

TEST(ProbeRoutes, TheListWithoutAHubShowsFourSlotsAndDescribesOnlySlotZero)
{
    Rig rig;
    // Both flags false make the link look like no hub at all. The list is still built, with
    // connected false and no error.
    rig.link.linkConnected = rig.link.deviceConnected = false;
    QString error;
    const QJsonObject answer = probeSlotsJson(rig.link, nullptr, &error);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(answer.value(QLatin1String("connected")).toBool(true));
    const QJsonArray slotList = answer.value(QLatin1String("slots")).toArray();
    ASSERT_EQ(slotList.size(), 4);
    // Slot 0 describes itself as read-only and reports zeroed filters, a null address, and
    // selectionTicks as a string.
    EXPECT_EQ(compact(slotList.at(0)),
              R"({"active":false,"address":null,"description":"Read-only slot reflecting the pipe currently selected )"
              R"(for probing in the editor UI.","enabled":false,"filter":{"incomingChannelMask":0,"incomingMask":0,)"
              R"("outgoingChannelMask":0,"outgoingMask":0},"readOnly":true,"selectionTicks":"0","slot":0,)"
              R"("writable":false})");
    // Slots 1 to 3 carry no description and are writable.
    for (int slot = 1; slot < 4; ++slot) {
        SCOPED_TRACE(slot);
        const QJsonObject object = slotList.at(slot).toObject();
        EXPECT_FALSE(object.contains(QLatin1String("description")));
        EXPECT_FALSE(object.value(QLatin1String("readOnly")).toBool());
        EXPECT_TRUE(object.value(QLatin1String("writable")).toBool());
        EXPECT_EQ(object.value(QLatin1String("slot")).toInt(), slot);
    }
}

TEST(ProbeRoutes, ASlotWithATargetShowsItsCellItsTicksAndItsFilter)
{
    Rig rig;
    // modes[k] holds the pipe id that slot k targets. A target the document holds gets its cell as
    // the address. A target it lacks is still enabled but has a null address.
    rig.link.modes[2] = uint8_t(rig.idAt(1, 2));
    rig.link.modes[3] = 200; // a pipe the document does not hold
    rig.link.filters[2].incomingMask = 0x80000001u;
    rig.link.filters[2].outgoingChannelMask = 0xFFFF;
    QString error;
    const QJsonObject answer = probeSlotsJson(rig.link, rig.document(), &error);
    const QJsonObject slot2 = rig.slotOf(answer, 2);
    EXPECT_EQ(compact(slot2.value(QLatin1String("address"))), "[[1,2]]");
    EXPECT_TRUE(slot2.value(QLatin1String("enabled")).toBool());
    EXPECT_TRUE(slot2.value(QLatin1String("active")).toBool());
    EXPECT_EQ(slot2.value(QLatin1String("selectionTicks")).toString(), QStringLiteral("7002"));
    // Masks are written as JSON integers. 0x80000001 is beyond the signed 32-bit range and comes
    // out as -2147483647, while 0xFFFF is 65535.
    EXPECT_EQ(compact(slot2.value(QLatin1String("filter"))),
              R"({"incomingChannelMask":0,"incomingMask":-2147483647,"outgoingChannelMask":65535,"outgoingMask":0})");
    const QJsonObject slot3 = rig.slotOf(answer, 3);
    EXPECT_TRUE(slot3.value(QLatin1String("enabled")).toBool());
    EXPECT_TRUE(slot3.value(QLatin1String("address")).isNull());
}

// Every refusal in the order the request is checked; none writes to the hub or changes a slot.
TEST(ProbeRoutes, RefusalsComeInTheirOrderAndChangeNothing)
{
    struct Case
    {
        const char *body;
        bool connected;
        bool withDocument;
        int status;
        const char *error;
    };
    // The cases show the order of the checks: the connection first, even for slot 0, then the
    // document, the slot's form, whether it is writable, expectedRevision, the revision itself,
    // and last the filter and the address. Slot '0' as a string parses and is refused as
    // read-only. Slot 4 is refused before its bad revision 'x' is read. outgoingMask 2147483648 is
    // one past the largest value accepted.
    const Case cases[] = {
        {"{'slot':0}", false, true, 409, "A connected Zentrel firmware session is required."},
        {"{'slot':1,'expectedRevision':0}", true, false, 503, "No pipeline model is available."},
        {"{}", true, true, 400, "slot must be a non-negative integer."},
        {"{'slot':-1}", true, true, 400, "slot must be a non-negative integer."},
        {"{'slot':1.5}", true, true, 400, "slot must be a non-negative integer."},
        {"{'slot':null}", true, true, 400, "slot must be a non-negative integer."},
        {"{'slot':0}", true, true, 403, "Only helper slots are writable through this endpoint."},
        {"{'slot':4,'expectedRevision':'x'}", true, true, 403, "Only helper slots are writable through this endpoint."},
        {"{'slot':'0'}", true, true, 403, "Only helper slots are writable through this endpoint."},
        {"{'slot':1}", true, true, 400, "expectedRevision must be a non-negative integer."},
        {"{'slot':1,'expectedRevision':-1}", true, true, 400, "expectedRevision must be a non-negative integer."},
        {"{'slot':1,'expectedRevision':3,'filter':[]}", true, true, 409, "Revision mismatch."},
        {"{'slot':1,'expectedRevision':0,'filter':[]}", true, true, 400, "filter must be an object when provided."},
        {"{'slot':1,'expectedRevision':0,'filter':7}", true, true, 400, "filter must be an object when provided."},
        {"{'slot':1,'expectedRevision':0,'filter':{'incomingMask':null}}", true, true, 400,
         "incomingMask must be a non-negative integer."},
        {"{'slot':1,'expectedRevision':0,'filter':{'outgoingMask':2147483648}}", true, true, 400,
         "outgoingMask must be a non-negative integer."},
        {"{'slot':1,'expectedRevision':0,'filter':{'incomingChannelMask':true,'outgoingMask':null}}", true, true, 400,
         "outgoingMask must be a non-negative integer."},
        {"{'slot':1,'expectedRevision':0,'filter':{'outgoingChannelMask':'-3'}}", true, true, 400,
         "outgoingChannelMask must be a non-negative integer."},
        {"{'slot':1,'expectedRevision':0,'address':[[0,1],[2,3]]}", true, true, 400,
         "Pipe address must contain exactly one segment in the current build."},
        {"{'slot':1,'expectedRevision':0,'address':'[[1,1]]'}", true, true, 400,
         "Pipe address must be an array of coordinate pairs."},
        {"{'slot':1,'expectedRevision':0,'address':[[0,0]]}", true, true, 400,
         "Pipe address row does not reference a pipeline."},
        {"{'slot':1,'expectedRevision':0,'address':[[1,3]]}", true, true, 400, "Pipe address column is out of range."},
        {"{'slot':1,'expectedRevision':0,'address':[[9,0]]}", true, true, 400, "Pipe address row is out of range."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        Rig rig;
        rig.link.linkConnected = c.connected;
        // Slot 1 is given a target, a filter, three stored groups and a lease, so any refusal that
        // touched the slot would show in the checks after the post.
        rig.link.modes[1] = uint8_t(rig.idAt(1, 0));
        rig.link.filters[1].incomingMask = 5;
        rig.fillStore(1);
        rig.probes.setLeaseDeadline(1, T + 1000);
        const QJsonObject answer = rig.post(c.body, T, nullptr, c.withDocument);
        EXPECT_EQ(rig.status, c.status);
        EXPECT_EQ(answer.value(QLatin1String("error")).toString().toStdString(), c.error);
        EXPECT_FALSE(answer.value(QLatin1String("ok")).toBool(true));
        // writes records every write the route makes to the recording link, and it must stay empty
        // for a refusal.
        EXPECT_TRUE(rig.link.writes.empty());
        EXPECT_EQ(rig.link.modes[1], rig.idAt(1, 0));
        EXPECT_EQ(rig.link.filters[1].incomingMask, 5u);
        EXPECT_EQ(rig.probes.store(1).size(), 3u);
        EXPECT_EQ(rig.probes.leaseDeadline(1), T + 1000);
    }
}

TEST(ProbeRoutes, AStaleRevisionNamesBothRevisions)
{
    Rig rig;
    // expectedRevision given as the string '4' is read as 4. The answer repeats it next to the
    // document's current revision 0.
    const QJsonObject answer = rig.post("{'slot':2,'expectedRevision':'4','address':[[1,1]]}");
    EXPECT_EQ(rig.status, 409);
    EXPECT_EQ(compact(answer), R"({"error":"Revision mismatch.","expectedRevision":4,"ok":false,"revision":0})");
    EXPECT_TRUE(rig.link.writes.empty());
}

TEST(ProbeRoutes, SetRepeatReleaseAndAFreeSlotWriteTheHubAsTheyMust)
{
    Rig rig;
    const pipe_id_t transpose = rig.idAt(1, 1);
    rig.fillStore(1);

    // A pipe: the filter (as it was), then the target; the old events go; a lease from T.
    QJsonObject answer = rig.post("{'slot':1,'expectedRevision':0,'address':[[1,1]]}", T);
    ASSERT_EQ(rig.status, 200) << compact(answer);
    EXPECT_EQ(rig.link.writes, (std::vector<std::string>{"filter 1 0 0", "target 1 " + std::to_string(transpose)}));
    EXPECT_EQ(rig.probes.store(1).size(), 0u);
    // The lease runs 180000 ms from the time of the request.
    EXPECT_EQ(rig.probes.leaseDeadline(1), T + 180000);
    EXPECT_EQ(answer.value(QLatin1String("operation")).toString(), QStringLiteral("set_probe_slot"));
    EXPECT_TRUE(answer.value(QLatin1String("ok")).toBool());
    EXPECT_TRUE(answer.value(QLatin1String("connected")).toBool());
    EXPECT_TRUE(rig.slotOf(answer, 1).value(QLatin1String("enabled")).toBool());
    EXPECT_EQ(compact(rig.slotOf(answer, 1).value(QLatin1String("address"))), "[[1,1]]");

    // The same request again: nothing written, the groups stay, the lease runs from the new time.
    rig.fillStore(1);
    rig.link.writes.clear();
    // The same slot (given as the string '1'), the same address, and an empty filter that changes
    // no mask: the route sees no change, so it writes nothing and keeps the stored groups, yet it
    // still renews the lease.
    answer = rig.post("{'slot':'1','expectedRevision':0,'address':[[1,1]],'filter':{}}", T + 5000);
    ASSERT_EQ(rig.status, 200) << compact(answer);
    EXPECT_TRUE(rig.link.writes.empty());
    EXPECT_EQ(rig.probes.store(1).size(), 3u);
    EXPECT_EQ(rig.probes.leaseDeadline(1), T + 5000 + 180000);

    // A filter alone changes the slot: written again, the store emptied.
    rig.link.writes.clear();
    // The mask strings are read as numbers ('9' is 9). The channel mask keeps its low 16 bits:
    // 65537 is 0x10001, so 1 is stored.
    answer = rig.post("{'slot':1,'expectedRevision':0,'filter':{'incomingMask':'9','outgoingChannelMask':65537}}",
                      T + 6000);
    ASSERT_EQ(rig.status, 200) << compact(answer);
    EXPECT_EQ(rig.link.writes, (std::vector<std::string>{"filter 1 9 1", "target 1 " + std::to_string(transpose)}));
    EXPECT_EQ(rig.link.filters[1].outgoingChannelMask, 1);
    EXPECT_EQ(rig.probes.store(1).size(), 0u);
    EXPECT_EQ(compact(rig.slotOf(answer, 1).value(QLatin1String("filter"))),
              R"({"incomingChannelMask":0,"incomingMask":9,"outgoingChannelMask":1,"outgoingMask":0})");

    // Released: target 0, the store emptied, no lease.
    rig.fillStore(1);
    rig.link.writes.clear();
    answer = rig.post("{'slot':1,'expectedRevision':0,'address':null}", T + 7000);
    ASSERT_EQ(rig.status, 200) << compact(answer);
    // The filter written on release is the one the slot already had, with 9 and 1.
    EXPECT_EQ(rig.link.writes, (std::vector<std::string>{"filter 1 9 1", "target 1 0"}));
    EXPECT_EQ(rig.probes.store(1).size(), 0u);
    EXPECT_EQ(rig.probes.leaseDeadline(1), 0);
    EXPECT_FALSE(rig.slotOf(answer, 1).value(QLatin1String("enabled")).toBool());
    EXPECT_TRUE(rig.slotOf(answer, 1).value(QLatin1String("address")).isNull());

    // A free slot without an address counts as a change: filter and target 0 written, no lease.
    rig.fillStore(2);
    rig.link.writes.clear();
    answer = rig.post("{'slot':2,'expectedRevision':0}", T + 8000);
    ASSERT_EQ(rig.status, 200) << compact(answer);
    // Slot 2 never had a target, yet the route writes both the filter and target 0 and clears its
    // store.
    EXPECT_EQ(rig.link.writes, (std::vector<std::string>{"filter 2 0 0", "target 2 0"}));
    EXPECT_EQ(rig.probes.store(2).size(), 0u);
    EXPECT_EQ(rig.probes.leaseDeadline(2), 0);
    EXPECT_EQ(rig.probes.leaseDeadline(0), 0);
    EXPECT_EQ(rig.link.modes[0], 0) << "slot 0 is never written";
}

TEST(ProbeRoutes, ARefusingHubLeavesTheSlotAsItWas)
{
    // Each pass makes one of the two hub writes fail. The slot starts by targeting cell (1,0) with
    // incomingMask 3, three stored groups and a lease at T + 50.
    for (const bool refuseFilter : {true, false}) {
        SCOPED_TRACE(refuseFilter ? "filter refused" : "target refused");
        Rig rig;
        rig.link.modes[3] = uint8_t(rig.idAt(1, 0));
        rig.link.filters[3].incomingMask = 3;
        rig.fillStore(3);
        rig.probes.setLeaseDeadline(3, T + 50);
        rig.link.refuseFilter = refuseFilter;
        rig.link.refuseTarget = !refuseFilter;
        const QJsonObject answer =
            rig.post("{'slot':3,'expectedRevision':0,'address':[[2,0]],'filter':{'incomingMask':4}}", T);
        EXPECT_EQ(rig.status, 502);
        EXPECT_EQ(answer.value(QLatin1String("error")).toString(),
                  refuseFilter ? QStringLiteral("Failed to update probe slot filter on device.")
                               : QStringLiteral("Failed to update probe slot target on device."));
        // When the filter write fails, nothing more is written. When the target write fails after
        // the filter succeeded, a third write puts back the old filter with incomingMask 3, so the
        // hub ends as it began.
        const std::vector<std::string> expected =
            refuseFilter ? std::vector<std::string>{"filter 3 4 0"}
                         : std::vector<std::string>{"filter 3 4 0", "target 3 " + std::to_string(rig.idAt(2, 0)),
                                                    "filter 3 3 0"};
        EXPECT_EQ(rig.link.writes, expected);
        // The link, the store and the lease keep their earlier values, and the answer is 502 with
        // a message naming the write that failed.
        EXPECT_EQ(rig.link.modes[3], rig.idAt(1, 0));
        EXPECT_EQ(rig.link.filters[3].incomingMask, 3u);
        EXPECT_EQ(rig.probes.store(3).size(), 3u);
        EXPECT_EQ(rig.probes.leaseDeadline(3), T + 50);
    }

    // Writers not given count as refused.
    Rig rig;
    const QJsonObject body{{"slot", 1}, {"expectedRevision", 0}};
    // A null filter writer or a null mode writer gives 502, and slot 1's target stays at 0.
    applyProbeSlotRequest(rig.document(), rig.link, &rig.probes, body, T, &rig.status, nullptr, applyProbeSlotMode);
    EXPECT_EQ(rig.status, 502);
    applyProbeSlotRequest(rig.document(), rig.link, &rig.probes, body, T, &rig.status, applyProbeSlotFilter, nullptr);
    EXPECT_EQ(rig.status, 502);
    EXPECT_EQ(rig.link.modes[1], 0);
    // Without the slots' state nothing is cleared and no lease kept, but the hub is written.
    rig.fillStore(1);
    rig.link.writes.clear();
    const QJsonObject set{{"slot", 1}, {"expectedRevision", 0}, {"address", QJsonArray{QJsonValue(QJsonArray{1, 0})}}};
    // A null ProbeSlots pointer still lets the route make both writes, but slot 1's store keeps
    // its three groups and no lease is recorded.
    applyProbeSlotRequest(rig.document(), rig.link, nullptr, set, T, &rig.status, applyProbeSlotFilter,
                          applyProbeSlotMode);
    EXPECT_EQ(rig.status, 200);
    EXPECT_EQ(rig.link.writes.size(), 2u);
    EXPECT_EQ(rig.probes.store(1).size(), 3u);
    EXPECT_EQ(rig.probes.leaseDeadline(1), 0);
}

TEST(ProbeRoutes, ALeaseRunsOutAtItsDeadlineAndARefusedReleaseWaitsForTheLink)
{
    Rig rig;
    // The comma expression posts first and then reads the status that post wrote, so the assertion
    // checks this post's 200.
    ASSERT_EQ((rig.post("{'slot':1,'expectedRevision':0,'address':[[1,1]]}", T), rig.status), 200);
    rig.fillStore(1);
    QString error;

    // One millisecond before the deadline nothing is released, and the lease timer is armed for
    // the 1 ms left.
    rig.probes.expire(T + 179999);
    EXPECT_TRUE(rig.slotOf(probeSlotsJson(rig.link, rig.document(), &error), 1).value("enabled").toBool());
    EXPECT_EQ(rig.probes.store(1).size(), 3u);
    EXPECT_TRUE(rig.leaseTimer.isActive());
    EXPECT_EQ(rig.leaseTimer.interval(), 1);

    // At the deadline itself the slot is released: it is disabled, its store is emptied, its
    // deadline is cleared and the timer is stopped.
    rig.probes.expire(T + 180000);
    EXPECT_FALSE(rig.slotOf(probeSlotsJson(rig.link, rig.document(), &error), 1).value("enabled").toBool());
    EXPECT_EQ(rig.probes.store(1).size(), 0u);
    EXPECT_EQ(rig.probes.leaseDeadline(1), 0);
    EXPECT_FALSE(rig.leaseTimer.isActive());

    // A hub that refuses the release keeps the deadline; once the link reads target 0 (the hub is
    // gone) the next pass only clears it.
    ASSERT_EQ((rig.post("{'slot':2,'expectedRevision':0,'address':[[1,2]]}", T), rig.status), 200);
    rig.fillStore(2);
    rig.link.refuseTarget = true;
    // The release of slot 2 is refused, so its deadline stays at T + 180000 and the timer is armed
    // with interval 0, which runs expire again on the next pass of the event loop.
    rig.probes.expire(T + 200000);
    EXPECT_EQ(rig.probes.leaseDeadline(2), T + 180000);
    EXPECT_TRUE(rig.leaseTimer.isActive());
    EXPECT_EQ(rig.leaseTimer.interval(), 0);
    rig.link.modes[2] = 0;
    rig.link.writes.clear();
    // With the link already at target 0, this pass writes nothing and only clears the deadline,
    // and the stored groups stay.
    rig.probes.expire(T + 200001);
    EXPECT_EQ(rig.probes.leaseDeadline(2), 0);
    EXPECT_TRUE(rig.link.writes.empty());
    EXPECT_EQ(rig.probes.store(2).size(), 3u) << "kept until the slot is set again";

    // The POST's own pass releases a lease that ran out before it looks at the request.
    rig.link.refuseTarget = false;
    ASSERT_EQ((rig.post("{'slot':3,'expectedRevision':0,'address':[[2,0]]}", T), rig.status), 200);
    // Slot 3's lease runs out exactly at T + 180000. The post for slot 0 is refused with 403, yet
    // the expiry pass before it has written target 0 for slot 3 and cleared its deadline.
    rig.post("{'slot':0}", T + 180000);
    EXPECT_EQ(rig.status, 403);
    EXPECT_EQ(rig.link.modes[3], 0);
    EXPECT_EQ(rig.probes.leaseDeadline(3), 0);
}

TEST(ProbeRoutes, EventPagesOfASlot)
{
    Rig rig;
    QString error;
    // Slots outside 0 to 3 give an empty object and set error.
    EXPECT_TRUE(probeEventsJson(rig.link, rig.probes, nullptr, 4, 0, 50, &error).isEmpty());
    EXPECT_EQ(error, QStringLiteral("Probe slot is out of range."));
    error.clear();
    EXPECT_TRUE(probeEventsJson(rig.link, rig.probes, nullptr, -1, 0, 50, &error).isEmpty());
    EXPECT_EQ(error, QStringLiteral("Probe slot is out of range."));

    rig.fillStore(3);
    rig.link.modes[3] = uint8_t(rig.idAt(1, 1));
    error.clear();
    // The arguments after the slot are the seq to read after and the most groups to return. After
    // 0 with at most 1 gives only the first group.
    QJsonObject page = probeEventsJson(rig.link, rig.probes, rig.document(), 3, 0, 1, &error);
    EXPECT_TRUE(error.isEmpty());
    const QJsonArray groups = page.value(QLatin1String("groups")).toArray();
    ASSERT_EQ(groups.size(), 1);
    // Each group is its incoming source event, with the events sent for it as children. Seq, ticks
    // and order ids are strings. The source here is note 60 at velocity 100, and its child is note
    // 62.
    EXPECT_EQ(compact(groups.at(0)),
              R"({"children":[{"direction":"output","midi":{"channel":0,"data":[62,100],"event":9,"note":62,)"
              R"("status":144,"type":"note_on","velocity":100},"ticks":"10","type":"midi_event_processed"}],)"
              R"("firstOrderId":"1","lastOrderId":"4","seq":"1","source":{"direction":"input","midi":{"channel":0,)"
              R"("data":[60,100],"event":9,"note":60,"status":144,"type":"note_on","velocity":100},"ticks":"10",)"
              R"("type":"midi_event_processed"}})");
    // hasMore with resumeAfterSeq 1 tells a reader to ask again after seq 1, while the store holds
    // seqs 1 to 3.
    EXPECT_TRUE(page.value(QLatin1String("hasMore")).toBool());
    EXPECT_EQ(page.value(QLatin1String("resumeAfterSeq")).toString(), QStringLiteral("1"));
    EXPECT_EQ(page.value(QLatin1String("latestSeq")).toString(), QStringLiteral("3"));
    EXPECT_EQ(page.value(QLatin1String("oldestSeq")).toString(), QStringLiteral("1"));
    EXPECT_EQ(compact(page.value(QLatin1String("address"))), "[[1,1]]");
    EXPECT_TRUE(page.value(QLatin1String("enabled")).toBool());
    EXPECT_FALSE(page.value(QLatin1String("readOnly")).toBool());
    EXPECT_FALSE(page.value(QLatin1String("truncated")).toBool());

    // Reading after the latest seq gives no groups and keeps resumeAfterSeq at 3.
    page = probeEventsJson(rig.link, rig.probes, rig.document(), 3, 3, 50, &error);
    EXPECT_TRUE(page.value(QLatin1String("groups")).toArray().isEmpty());
    EXPECT_FALSE(page.value(QLatin1String("hasMore")).toBool());
    EXPECT_EQ(page.value(QLatin1String("resumeAfterSeq")).toString(), QStringLiteral("3"));

    // Groups dropped from the bounded store: a reader after them is told.
    rig.probes.store(3).dropOldest(2);
    // After the two oldest groups are dropped, only seq 3 remains. A reader asking after 0 has
    // missed groups and is told so through truncated. With a null document the address cannot be
    // resolved.
    page = probeEventsJson(rig.link, rig.probes, nullptr, 3, 0, 50, &error);
    EXPECT_TRUE(page.value(QLatin1String("truncated")).toBool());
    EXPECT_EQ(page.value(QLatin1String("groups")).toArray().size(), 1);
    EXPECT_TRUE(page.value(QLatin1String("address")).isNull()) << "no document";

    // Slot 0 reads without a hub or a document.
    rig.link.linkConnected = rig.link.deviceConnected = false;
    // Slot 0 reads even with both connection flags false and no document, and nothing was stored
    // for it.
    page = probeEventsJson(rig.link, rig.probes, nullptr, 0, 0, 50, &error);
    EXPECT_TRUE(page.value(QLatin1String("readOnly")).toBool());
    EXPECT_FALSE(page.value(QLatin1String("enabled")).toBool());
    EXPECT_TRUE(page.value(QLatin1String("groups")).toArray().isEmpty());
}

TEST(ProbeRoutes, EventObjectsByType)
{
    struct Case
    {
        event_t event;
        const char *json;
    };
    // Types 9 and 0xFFFF are outside the known event types and print as invalid. Directions 7 and
    // 0 are outside the known directions and print as unknown.
    event_t unknownType = midiEvent(5, 7, 0x00'7F'B3'0B);
    unknownType.type = 9;
    event_t negativeType = midiEvent(5, 0, 0);
    negativeType.type = 0xFFFF;
    // Ticks and the parameter value stay exact as strings, for example 4294967295 and 4000000000.
    // Overflow events carry no midi member. A note on with velocity 0 (status 149, channel 5) is
    // named note_off, as MIDI reads it. Pitch bend data [0,64] gives 64 × 128 + 0 = 8192. Clock
    // and sysex_end carry no channel.
    const Case cases[] = {
        {event_make_param(4294967295u, EVENT_DIRECTION_INPUT, 3, 4000000000u),
         R"({"direction":"input","paramIndex":3,"ticks":"4294967295","type":"set_param_event_processed",)"
         R"("value":"4000000000"})"},
        {event_make_behind(12), R"({"direction":"unknown","ticks":"12","type":"overflow"})"},
        {event_make_caught_up(13, 4, 5),
         R"({"direction":"unknown","overflowInEvents":4,"overflowOutEvents":5,"ticks":"13","type":"overflow_summary"})"},
        {unknownType, R"({"direction":"unknown","midi":{"cc":127,"channel":3,"data":[127,0],"event":11,"status":179,)"
                      R"("type":"control_change","value":0},"ticks":"5","type":"invalid"})"},
        {negativeType, R"({"direction":"unknown","midi":{"data":[0,0],"event":0,"status":0,"type":"unknown"},)"
                       R"("ticks":"5","type":"invalid"})"},
        {midiEvent(1, 2, 0x00'3C'95'09, EVENT_TYPE_TIMED),
         R"({"direction":"output","midi":{"channel":5,"data":[60,0],"event":9,"note":60,"status":149,)"
         R"("type":"note_off","velocity":0},"ticks":"1","type":"ticks_event_processed"})"},
        {midiEvent(1, 1, 0x40'00'E0'0E, EVENT_TYPE_MAPPING),
         R"({"direction":"input","midi":{"channel":0,"data":[0,64],"event":14,"status":224,"type":"pitch_bend",)"
         R"("value":8192},"ticks":"1","type":"mapping_event_processed"})"},
        {midiEvent(1, 1, 0x00'05'C2'0C, EVENT_TYPE_MAPPED_DROP),
         R"({"direction":"input","midi":{"channel":2,"data":[5,0],"event":12,"program":5,"status":194,)"
         R"("type":"program_change"},"ticks":"1","type":"mapped_event_dropped"})"},
        {midiEvent(1, 1, 0x00'30'D1'1D),
         R"({"direction":"input","midi":{"channel":1,"data":[48,0],"event":29,"pressure":48,"status":209,)"
         R"("type":"channel_pressure"},"ticks":"1","type":"midi_event_processed"})"},
        {midiEvent(1, 1, 0x22'40'A0'0A),
         R"({"direction":"input","midi":{"channel":0,"data":[64,34],"event":10,"note":64,"pressure":34,)"
         R"("status":160,"type":"poly_aftertouch"},"ticks":"1","type":"midi_event_processed"})"},
        {midiEvent(1, 1, 0x00'00'F8'0F),
         R"({"direction":"input","midi":{"data":[0,0],"event":15,"status":248,"type":"clock"},"ticks":"1",)"
         R"("type":"midi_event_processed"})"},
        {midiEvent(1, 1, 0x00'F7'00'06),
         R"({"direction":"input","midi":{"data":[247,0],"event":6,"status":0,"type":"sysex_end"},"ticks":"1",)"
         R"("type":"midi_event_processed"})"},
    };
    // Tracing the expected text shows which case failed.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(compact(probeEventJson(c.event)), c.json);
    }
}

TEST(ProbeRoutes, NamesOfKindsTypesAndDirections)
{
    const char *const kinds[] = {"note_on",       "note_off",         "channel_pressure", "control_change",
                                 "program_change", "pitch_bend",      "poly_aftertouch",  "sysex",
                                 "midi_timecode",  "song_pos_pointer", "song_select",     "tune_request",
                                 "clock",          "start",           "continue",         "stop",
                                 "active_sensing", "reset"};
    // Kinds 0 to 17 map by position onto the table. 18 and MIDI_KIND_NONE fall outside it and give
    // unknown, while 100 gives sysex_end.
    for (int kind = 0; kind < 18; ++kind)
        EXPECT_EQ(midiEventTypeName(kind).toStdString(), kinds[kind]);
    EXPECT_EQ(midiEventTypeName(100), QStringLiteral("sysex_end"));
    EXPECT_EQ(midiEventTypeName(MIDI_KIND_NONE), QStringLiteral("unknown"));
    EXPECT_EQ(midiEventTypeName(18), QStringLiteral("unknown"));
    // Among the event types, 6 is overflow_summary, and 7 and -1 are invalid. Directions 1 and 2
    // are input and output, and 3 is unknown.
    EXPECT_EQ(probeEventTypeName(6), QStringLiteral("overflow_summary"));
    EXPECT_EQ(probeEventTypeName(7), QStringLiteral("invalid"));
    EXPECT_EQ(probeEventTypeName(-1), QStringLiteral("invalid"));
    EXPECT_EQ(probeDirectionName(1), QStringLiteral("input"));
    EXPECT_EQ(probeDirectionName(2), QStringLiteral("output"));
    EXPECT_EQ(probeDirectionName(3), QStringLiteral("unknown"));
}

TEST(ProbeRoutes, AFilterKeepsWhatARequestLeavesOut)
{
    // The filter starts with incomingMask bit 31 set and outgoingMask 6. The parse calls below may
    // overwrite only the members that a request names.
    ProbeFilter filter;
    filter.incomingMask = 0x80000000u;
    filter.outgoingMask = 6;
    QString error = QStringLiteral("stale");
    // An absent value and null both succeed without touching the filter, and they clear the stale
    // error text.
    EXPECT_TRUE(parseProbeFilter(QJsonValue(), &filter, &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(parseProbeFilter(QJsonValue(QJsonValue::Null), &filter, &error));
    // Channel masks accept a numeric string and keep 16 bits: 131074 is 0x20002, so 2 is stored.
    EXPECT_TRUE(parseProbeFilter(QJsonObject{{"incomingChannelMask", "65535"}, {"outgoingChannelMask", 131074}},
                                 &filter, &error));
    EXPECT_EQ(filter.incomingMask, 0x80000000u) << "bit 31 cannot be set here, but an absent member keeps it";
    EXPECT_EQ(filter.outgoingMask, 6u);
    EXPECT_EQ(filter.incomingChannelMask, 0xFFFF);
    EXPECT_EQ(filter.outgoingChannelMask, 2);
    // 2147483647 (0x7FFFFFFF) is accepted, while 2147483648 is refused in the route's cases, so
    // this is the largest mask a request can set.
    EXPECT_TRUE(parseProbeFilter(QJsonObject{{"incomingMask", 2147483647}}, &filter, &error));
    EXPECT_EQ(filter.incomingMask, 0x7FFFFFFFu);
}

} // namespace
} // namespace proberoutes_test
