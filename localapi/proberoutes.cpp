/*
 * Builds the probe routes' JSON: names for event types, directions and MIDI kinds; event and group
 * objects; filter parsing and output; the slot list; the set-slot request; and the event query.
 * Two shared states are involved: IProbeSlotWriter gives each slot's target, filter and value on
 * the hub side, and ProbeSlots holds each slot's event store and lease deadline.
 * applyProbeSlotRequest checks link, document, slot, revision, filter and address, in that order.
 * It then writes the filter and then the target through the callbacks, restores the filter if the
 * target write fails, clears that slot's stored events and renews its lease. Slot 0 is only read;
 * slots 1 up to kSlotCount - 1 can be set.
 */
#include "localapi/proberoutes.h"

#include "localapi/apimessage.h"
#include "localapi/presetpatch.h"
#include "localapi/shared/pipeaddress.h"

#include "app/apijson.h"
#include "document/pipelinemodel.h"

#include <QJsonArray>

#include <algorithm>
#include <limits>

namespace {

const QString &slotOutOfRange()
{
    // Function-local static, built once and returned by reference.
    static const QString text = QStringLiteral("Probe slot is out of range.");
    return text;
}

// Sets the status, then returns the error object, to which callers may add members.
QJsonObject refusal(int *status, int code, const QString &message)
{
    *status = code;
    return apiErrorObject(message);
}

// The cell of the slot's target in the document, or null.
QJsonValue targetAddress(const PipelineModel *document, uint8_t target)
{
    // Written only when findPipe finds the pipe; they are read only in that case.
    uint16_t row = 0;
    uint16_t column = 0;
    // Target 0 means the slot watches no pipe, which matches "enabled" being target != 0. A
    // missing document or a pipe not in the table also gives null.
    if (target == 0 || !document || !document->tableModel().findPipe(target, &row, &column))
        return QJsonValue(QJsonValue::Null);
    return pipeAddressJson(row, column);
}

} // namespace

// Forwards to the link. Has the (link, slot, value) shape that applyProbeSlotRequest uses to call
// its writers.
bool applyProbeSlotFilter(IProbeSlotWriter &link, uint8_t slot, const ProbeFilter &filter)
{
    return link.applyProbeSlotFilter(slot, filter);
}

bool applyProbeSlotMode(IProbeSlotWriter &link, uint8_t slot, uint8_t target)
{
    return link.applyProbeSlotMode(slot, target);
}

// ---- names and event objects ----------------------------------------------------------------------

QString probeEventTypeName(int16_t type)
{
    // Any number not listed, including one that overflowed the int16_t cast made by the caller, is
    // named "invalid".
    switch (type) {
    case EVENT_TYPE_EVENT: return QStringLiteral("midi_event_processed");
    case EVENT_TYPE_TIMED: return QStringLiteral("ticks_event_processed");
    case EVENT_TYPE_MAPPING: return QStringLiteral("mapping_event_processed");
    case EVENT_TYPE_PARAM_CHANGE: return QStringLiteral("set_param_event_processed");
    case EVENT_TYPE_MONITOR_BEHIND: return QStringLiteral("overflow");
    case EVENT_TYPE_MAPPED_DROP: return QStringLiteral("mapped_event_dropped");
    case EVENT_TYPE_MONITOR_CAUGHT_UP: return QStringLiteral("overflow_summary");
    default: return QStringLiteral("invalid");
    }
}

QString probeDirectionName(uint16_t direction)
{
    switch (direction) {
    case EVENT_DIRECTION_INPUT: return QStringLiteral("input");
    case EVENT_DIRECTION_OUTPUT: return QStringLiteral("output");
    default: return QStringLiteral("unknown");
    }
}

QString midiEventTypeName(int kind)
{
    // Indexed by kind number, so the order must follow the kinds' values from 0 up to
    // MIDI_EVENT_KIND_COUNT - 1.
    static const char *const names[MIDI_EVENT_KIND_COUNT] = {
        "note_on",       "note_off",         "channel_pressure", "control_change", "program_change",
        "pitch_bend",    "poly_aftertouch",  "sysex",            "midi_timecode",  "song_pos_pointer",
        "song_select",   "tune_request",     "clock",            "start",          "continue",
        "stop",          "active_sensing",   "reset"};
    if (kind >= 0 && kind < MIDI_EVENT_KIND_COUNT)
        return QString::fromLatin1(names[kind]);
    // The sysex end kind lies outside the table's range and is named separately; any other number
    // is "unknown".
    if (kind == MIDI_KIND_SYSEX_END)
        return QStringLiteral("sysex_end");
    return QStringLiteral("unknown");
}

QJsonObject midiEventJson(const midi_event_t &event)
{
    // bytes[0] goes out as "event", bytes[1] as the MIDI status, and bytes[2] and bytes[3] as the
    // data pair.
    const int kind = midi_event_kind(event);
    const uint8_t b1 = event.bytes[1];
    const uint8_t b2 = event.bytes[2];
    const uint8_t b3 = event.bytes[3];
    QJsonObject midi{{QStringLiteral("type"), midiEventTypeName(kind)},
                     {QStringLiteral("event"), int(event.bytes[0])},
                     {QStringLiteral("status"), int(b1)},
                     {QStringLiteral("data"), QJsonArray{int(b2), int(b3)}}};
    if (midi_event_kind_is_channel_voice(kind))
        midi.insert(QStringLiteral("channel"), int(b1 & 0x0F));
    switch (kind) {
    case MIDI_KIND_NOTE_ON:
    case MIDI_KIND_NOTE_OFF:
        midi.insert(QStringLiteral("note"), int(b2));
        midi.insert(QStringLiteral("velocity"), int(b3));
        break;
    case MIDI_KIND_CHANNEL_PRESSURE:
        midi.insert(QStringLiteral("pressure"), int(b2));
        break;
    case MIDI_KIND_CONTROL_CHANGE:
        midi.insert(QStringLiteral("cc"), int(b2));
        midi.insert(QStringLiteral("value"), int(b3));
        break;
    case MIDI_KIND_PROGRAM_CHANGE:
        midi.insert(QStringLiteral("program"), int(b2));
        break;
    case MIDI_KIND_PITCH_BEND:
        // The 14-bit value has its low seven bits in b2 and its high seven bits in b3. For
        // example, b2 = 0 and b3 = 64 give 64 * 128 = 8192, the centre.
        midi.insert(QStringLiteral("value"), int(b3) * 128 + int(b2));
        break;
    case MIDI_KIND_POLY_PRESSURE:
        midi.insert(QStringLiteral("note"), int(b2));
        midi.insert(QStringLiteral("pressure"), int(b3));
        break;
    default:
        break;
    }
    return midi;
}

QJsonObject probeEventJson(const event_t &event)
{
    // Counters go out as decimal strings, so no digit is lost to JSON numbers, which are doubles.
    QJsonObject object{{QStringLiteral("ticks"), QString::number(event.ticks)},
                       {QStringLiteral("type"), probeEventTypeName(int16_t(event.type))},
                       {QStringLiteral("direction"), probeDirectionName(event.direction)}};
    // Every type not listed, unknown ones included, is read as a MIDI payload and gets a "midi"
    // member.
    switch (event.type) {
    case EVENT_TYPE_PARAM_CHANGE:
        object.insert(QStringLiteral("paramIndex"), qint64(event.payload.param.paramIndex));
        object.insert(QStringLiteral("value"), QString::number(event.payload.param.value));
        break;
    case EVENT_TYPE_MONITOR_BEHIND:
        // The overflow marker has no payload to add.
        break;
    case EVENT_TYPE_MONITOR_CAUGHT_UP:
        object.insert(QStringLiteral("overflowInEvents"), qint64(event.payload.overflow.overflowInEvents));
        object.insert(QStringLiteral("overflowOutEvents"), qint64(event.payload.overflow.overflowOutEvents));
        break;
    default:
        object.insert(QStringLiteral("midi"), midiEventJson(event.payload.midi));
        break;
    }
    return object;
}

QJsonObject eventGroupJson(const EventGroup &group)
{
    // The children keep the group's stored order; the group's source event goes out as "source".
    QJsonArray children;
    for (const event_t &child : group.children)
        children.append(probeEventJson(child));
    return QJsonObject{{QStringLiteral("seq"), QString::number(group.seq)},
                       {QStringLiteral("firstOrderId"), QString::number(group.metadata.firstOrderId)},
                       {QStringLiteral("lastOrderId"), QString::number(group.metadata.lastOrderId)},
                       {QStringLiteral("source"), probeEventJson(group.source)},
                       {QStringLiteral("children"), children}};
}

// ---- filters and addresses ------------------------------------------------------------------------

QJsonObject probeFilterJson(const ProbeFilter &filter)
{
    // The type masks go out through qint32, so a mask with bit 31 set shows as negative;
    // 0x80000000 gives -2147483648.
    return QJsonObject{{QStringLiteral("incomingMask"), int(qint32(filter.incomingMask))},
                       {QStringLiteral("outgoingMask"), int(qint32(filter.outgoingMask))},
                       {QStringLiteral("incomingChannelMask"), int(filter.incomingChannelMask)},
                       {QStringLiteral("outgoingChannelMask"), int(filter.outgoingChannelMask)}};
}

bool parseProbeFilter(const QJsonValue &value, ProbeFilter *filter, QString *error)
{
    error->clear();
    // An absent or null filter leaves *filter as passed in; the caller passes the slot's current
    // filter.
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isObject()) {
        *error = QStringLiteral("filter must be an object when provided.");
        return false;
    }
    JsonFieldReader reader(value.toObject());
    // The type masks go through an int: a mask can be set only up to 2147483647 here.
    int incoming = int(filter->incomingMask & 0x7FFFFFFFu);
    int outgoing = int(filter->outgoingMask & 0x7FFFFFFFu);
    const bool incomingGiven = reader.object().contains(QLatin1String("incomingMask"));
    const bool outgoingGiven = reader.object().contains(QLatin1String("outgoingMask"));
    if (!reader.optionalNonNegativeInt(QStringLiteral("incomingMask"), &incoming)) {
        *error = reader.error();
        return false;
    }
    if (incomingGiven)
        filter->incomingMask = uint32_t(incoming);
    if (!reader.optionalNonNegativeInt(QStringLiteral("outgoingMask"), &outgoing)) {
        *error = reader.error();
        return false;
    }
    if (outgoingGiven)
        filter->outgoingMask = uint32_t(outgoing);
    // The || stops at the first bad channel mask, so *error holds that one's text.
    if (!reader.optionalNonNegative16(QStringLiteral("incomingChannelMask"), &filter->incomingChannelMask) ||
        !reader.optionalNonNegative16(QStringLiteral("outgoingChannelMask"), &filter->outgoingChannelMask)) {
        *error = reader.error();
        return false;
    }
    return true;
}

bool validatePipeAddressValue(const PipelineModel &document, const QJsonValue &value, int *row, int *column,
                              QString *error)
{
    // Parses the one-segment address first, then checks that it names a pipe in the document.
    if (!singleSegmentAddressValue(value, row, column, error))
        return false;
    return resolvePipeAddress(document, *row, *column, nullptr, nullptr, nullptr, error);
}

// ---- the routes' answers ---------------------------------------------------------------------------

QJsonObject probeSlotsJson(const IProbeSlotWriter &link, const PipelineModel *document, QString *)
{
    QJsonArray slotList;
    // Lists every slot, 0 included. "enabled" and "active" both follow the target, and
    // "selectionTicks" is the slot's value from the link.
    for (uint8_t slot = 0; slot < ProbeSlots::kSlotCount; ++slot) {
        const uint8_t target = link.probeSlotMode(slot);
        QJsonObject object{{QStringLiteral("slot"), int(slot)},
                           {QStringLiteral("readOnly"), slot == 0},
                           {QStringLiteral("writable"), slot != 0},
                           {QStringLiteral("enabled"), target != 0},
                           {QStringLiteral("active"), target != 0},
                           {QStringLiteral("selectionTicks"), QString::number(link.probeSlotValue(slot))},
                           {QStringLiteral("filter"), probeFilterJson(link.probeSlotFilter(slot))},
                           {QStringLiteral("address"), targetAddress(document, target)}};
        if (slot == 0) {
            object.insert(QStringLiteral("description"),
                          QStringLiteral("Read-only slot reflecting the pipe currently selected for probing in the "
                                         "editor UI."));
        }
        slotList.append(object);
    }
    return QJsonObject{{QStringLiteral("ok"), true},
                       {QStringLiteral("connected"), link.isDeviceConnected()},
                       {QStringLiteral("slots"), slotList}};
}

QJsonObject applyProbeSlotRequest(PipelineModel *document, IProbeSlotWriter &link, ProbeSlots *probes,
                                  const QJsonObject &body, qint64 now, int *status,
                                  const ProbeFilterWriter &writeFilter, const ProbeTargetWriter &writeTarget)
{
    *status = 200;
    // A time of 0 or less means the caller gave none, so the clock is read.
    if (now <= 0)
        now = ProbeSlots::currentTimeMs();
    // Expired leases are released first, so a slot freed by time is handled before this request
    // looks at it.
    if (probes)
        probes->releaseExpired(now);

    if (!link.isLinkConnected())
        return refusal(status, 409, QStringLiteral("A connected Zentrel firmware session is required."));
    if (!document)
        return refusal(status, 503, QStringLiteral("No pipeline model is available."));
    int requested = 0;
    if (!readNonNegativeInt(body.value(QLatin1String("slot")), &requested))
        return refusal(status, 400, QStringLiteral("slot must be a non-negative integer."));
    // Slot 0 exists but is read-only, so it and any number from kSlotCount up get a 403, not a
    // 400.
    if (requested < 1 || requested >= ProbeSlots::kSlotCount)
        return refusal(status, 403, QStringLiteral("Only helper slots are writable through this endpoint."));
    const uint8_t slot = uint8_t(requested);
    int expectedRevision = 0;
    if (!readRevision(body.value(QLatin1String("expectedRevision")), &expectedRevision))
        return refusal(status, 400, QStringLiteral("expectedRevision must be a non-negative integer."));
    if (size_t(expectedRevision) != document->revision()) {
        QJsonObject answer = refusal(status, 409, QStringLiteral("Revision mismatch."));
        answer.insert(QStringLiteral("expectedRevision"), expectedRevision);
        answer.insert(QStringLiteral("revision"), qint64(document->revision()));
        return answer;
    }

    // Starts from the slot's current filter, so members the request omits keep their values.
    ProbeFilter filter = link.probeSlotFilter(slot);
    QString message;
    if (!parseProbeFilter(body.value(QLatin1String("filter")), &filter, &message))
        return refusal(status, 400, message);

    // A missing "address" keeps the current target, a null one clears it to 0, and any other value
    // must resolve to a pipe, whose id becomes the target.
    uint8_t target = link.probeSlotMode(slot);
    if (body.contains(QLatin1String("address"))) {
        const QJsonValue address = body.value(QLatin1String("address"));
        if (address.isNull()) {
            target = 0;
        } else {
            int row = -1;
            int column = -1;
            pipe_id_t pipeId = 0;
            // The second resolve call is the one that fills in the pipe id for the checked
            // address.
            if (!validatePipeAddressValue(*document, address, &row, &column, &message) ||
                !resolvePipeAddress(*document, row, column, nullptr, &pipeId, nullptr, &message))
                return refusal(status, 400, message);
            target = pipeId;
        }
    }

    const ProbeFilter previousFilter = link.probeSlotFilter(slot);
    // A request counts as unchanged only with a non-zero target equal to the current one and the
    // same filter. A clearing request (target 0) is therefore always written.
    const bool unchanged = target != 0 && target == link.probeSlotMode(slot) && filter == previousFilter;
    if (!unchanged) {
        // A missing writer is refused like a failed write.
        if (!writeFilter || !writeFilter(link, slot, filter))
            return refusal(status, 502, QStringLiteral("Failed to update probe slot filter on device."));
        if (!writeTarget || !writeTarget(link, slot, target)) {
            // The slot keeps watching what it watched, through the filter it had.
            writeFilter(link, slot, previousFilter);
            return refusal(status, 502, QStringLiteral("Failed to update probe slot target on device."));
        }
        // The store's events all belong to the new target and filter.
        if (probes)
            probes->clearSlotEvents(slot);
    }
    // Repeating a set renews the lease without touching the hub or the store. (A time at the end
    // of the range leases until then rather than overflowing.)
    const qint64 leaseEnd = now > std::numeric_limits<qint64>::max() - ProbeSlots::kLeaseMs
                                ? std::numeric_limits<qint64>::max()
                                : now + ProbeSlots::kLeaseMs;
    if (probes)
        probes->setLeaseDeadline(slot, target != 0 ? leaseEnd : 0);

    // The answer is the full slot list as it reads after the writes.
    QJsonObject answer = probeSlotsJson(link, document, &message);
    answer.insert(QStringLiteral("operation"), QStringLiteral("set_probe_slot"));
    return answer;
}

QJsonObject probeEventsJson(const IProbeSlotWriter &link, const ProbeSlots &probes, const PipelineModel *document,
                            int slot, quint64 sinceSeq, int maxGroups, QString *error)
{
    // The unsigned cast makes a negative slot fail this same check; -1 becomes a huge value.
    if (unsigned(slot) >= unsigned(ProbeSlots::kSlotCount)) {
        *error = slotOutOfRange();
        return QJsonObject();
    }
    const uint8_t target = link.probeSlotMode(uint8_t(slot));
    const EventGroupStore::QueryResult result =
        probes.store(uint8_t(slot)).query(sinceSeq, uint32_t(std::max(maxGroups, 1)));
    QJsonArray groups;
    for (const EventGroup &group : result.groups)
        groups.append(eventGroupJson(group));
    return QJsonObject{{QStringLiteral("ok"), true},
                       {QStringLiteral("slot"), slot},
                       {QStringLiteral("readOnly"), slot == 0},
                       {QStringLiteral("enabled"), target != 0},
                       {QStringLiteral("active"), target != 0},
                       {QStringLiteral("address"), targetAddress(document, target)},
                       {QStringLiteral("oldestSeq"), QString::number(result.oldestSeq)},
                       {QStringLiteral("latestSeq"), QString::number(result.latestSeq)},
                       {QStringLiteral("resumeAfterSeq"), QString::number(result.resumeAfterSeq)},
                       {QStringLiteral("hasMore"), result.latestSeq > result.resumeAfterSeq},
                       {QStringLiteral("truncated"), result.truncated},
                       {QStringLiteral("groups"), groups}};
}
