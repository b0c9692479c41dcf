#pragma once

// The hub's probe slots on the loopback interface, without the window: the state of the four slots
// (GET "/api/v1/probe-slots"), pointing a helper slot at a pipe with a filter or releasing it (POST
// "/api/v1/probe-slots"), and the event groups a slot has filed (GET "/api/v1/probe-events").
//
// Slot 0 follows the pipe the editor's monitor probes; these routes only show it. Slots 1 to 3
// are helper slots: every successful set leases the slot for ProbeSlots::kLeaseMs from the
// request's time, and a lease that runs out releases the slot on the hub and empties its store
// (ProbeSlots). The hub is reached through the window's IProbeSlotWriter (a fake in tests); the
// writes themselves go through the two writers the caller passes, so that a test or the fuzz
// target can refuse either one.
//
// Request bodies are outside input: every member is checked for type and range and refused with
// a fixed English text; nothing is sized by a value read. Answers are {"ok": true, ...} or
// {"error": text, "ok": false, ...}; sequence numbers and hub ticks are decimal strings. GUI
// thread only (the document and the stores are GUI objects).

#include "app/probeslots.h"
#include "device/probefilter.h"
#include "monitor/eventgroupstore.h"
#include "pipecore/eventrecord.h"
#include "pipecore/midievent.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QtGlobal>

#include <functional>

class PipelineModel;

// What writes a slot's filter and its target (the watched pipe's id, 0 for none) to the hub;
// false when the hub refused. An empty writer counts as a refused write.
using ProbeFilterWriter = std::function<bool(IProbeSlotWriter &link, uint8_t slot, const ProbeFilter &filter)>;
using ProbeTargetWriter = std::function<bool(IProbeSlotWriter &link, uint8_t slot, uint8_t target)>;

// The window's writers: IProbeSlotWriter::applyProbeSlotFilter and applyProbeSlotMode.
bool applyProbeSlotFilter(IProbeSlotWriter &link, uint8_t slot, const ProbeFilter &filter);
bool applyProbeSlotMode(IProbeSlotWriter &link, uint8_t slot, uint8_t target);

// ---- names and event objects

// "midi_event_processed", "ticks_event_processed", "mapping_event_processed",
// "set_param_event_processed", "overflow", "mapped_event_dropped", "overflow_summary" for 0-6;
// "invalid" for any other type.
QString probeEventTypeName(int16_t type);
// "input" (1), "output" (2), else "unknown".
QString probeDirectionName(uint16_t direction);
// The name of a midi_event_kind: "note_on" ... "reset" for 0-17, "sysex_end" for 100, else
// "unknown" (the unclassified kind too).
QString midiEventTypeName(int kind);

// {"type" (midiEventTypeName of midi_event_kind), "event" (byte 0), "status" (byte 1), "data"
// ([byte 2, byte 3]), "channel" (status & 0x0F, channel-voice kinds only), and by kind "note",
// "velocity", "pressure", "cc", "value" or "program"}; a pitch bend's "value" is 0-16383.
QJsonObject midiEventJson(const midi_event_t &event);
// {"ticks" (decimal string), "type", "direction"}, then "paramIndex" and "value" (decimal string)
// for a parameter change, "overflowInEvents" and "overflowOutEvents" for an overflow summary,
// nothing more for an overflow marker, and "midi" for every other type (unknown ones too).
QJsonObject probeEventJson(const event_t &event);
// {"seq", "firstOrderId", "lastOrderId" (decimal strings), "source", "children"}.
QJsonObject eventGroupJson(const EventGroup &group);

// ---- filters and addresses

// {"incomingChannelMask", "incomingMask", "outgoingChannelMask", "outgoingMask"}; the type masks
// as the signed 32-bit view of their bits (bit 31 reads negative).
QJsonObject probeFilterJson(const ProbeFilter &filter);
// Updates *filter from a request's "filter": absent or null changes nothing; anything but an
// object gives "filter must be an object when provided."; each of the four members may be absent
// and must otherwise be a non-negative integer (readNonNegativeInt), else "<member> must be a
// non-negative integer." and parsing stops there (*filter may then hold the members before it).
// The channel masks keep the low 16 bits.
bool parseProbeFilter(const QJsonValue &value, ProbeFilter *filter, QString *error);
// A one-segment address of a pipe of the document: singleSegmentAddressValue, then
// resolvePipeAddress; the first failure's text.
bool validatePipeAddressValue(const PipelineModel &document, const QJsonValue &value, int *row, int *column,
                              QString *error);

// ---- the routes' answers

// {"connected" (the document mirrors a hub), "ok": true, "slots": four slot objects}. A slot
// object: "active" and "enabled" (a target is set), "address" (the target's [[row, column]] in
// the document, else null), "filter", "readOnly" (slot 0), "selectionTicks" (decimal string),
// "slot", "writable" (not slot 0), and for slot 0 its "description". Never sets the error.
QJsonObject probeSlotsJson(const IProbeSlotWriter &link, const PipelineModel *document, QString *error);

// POST "/api/v1/probe-slots" at `now` (ms since the epoch; <= 0: the current time). Leases that
// ended by now are released first (ProbeSlots::releaseExpired). Then, in this order: no connected
// hub 409, no document 503, a bad "slot" 400, a slot other than 1-3 403, a bad
// "expectedRevision" 400, another revision 409 (with "expectedRevision" and "revision"), a bad
// "filter" 400, a bad "address" 400. An "address" of null releases the slot (target 0); an absent
// one keeps the target. When target or filter change (or the target is 0), the filter is
// written, then the target (a refused target write writes the previous filter back; 502 either
// way), and the slot's events are dropped. The lease is set to now + kLeaseMs for a target, else
// cleared; a refusal changes neither. Success: probeSlotsJson with "operation": "set_probe_slot".
// Without `probes` nothing is cleared and no lease is kept.
QJsonObject applyProbeSlotRequest(PipelineModel *document, IProbeSlotWriter &link, ProbeSlots *probes,
                                  const QJsonObject &body, qint64 now, int *status,
                                  const ProbeFilterWriter &writeFilter, const ProbeTargetWriter &writeTarget);

// GET "/api/v1/probe-events": the readable groups of the slot after sinceSeq, at most maxGroups
// (at least 1): {"active", "address", "enabled", "groups", "hasMore", "latestSeq", "ok",
// "oldestSeq", "readOnly", "resumeAfterSeq", "slot", "truncated"}. A slot above 3 gives the error
// "Probe slot is out of range." and an empty object. Needs neither a hub nor a document.
QJsonObject probeEventsJson(const IProbeSlotWriter &link, const ProbeSlots &probes, const PipelineModel *document,
                            int slot, quint64 sinceSeq, int maxGroups, QString *error);
