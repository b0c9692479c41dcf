// Probe events come from the hub and are outside input. Any 16 bytes as an event_t through
// probeEventJson: every object has "ticks" (the decimal ticks), "type" (its name, "invalid" for
// unknown types) and "direction"; type 3 adds "paramIndex" and a string "value", type 6 the two
// overflow counts, type 4 nothing, and every other type exactly one "midi" object with "type",
// "event", "status", "data" and, for the channel-voice kinds only, "channel". Further 16-byte
// chunks become the children of a group, each written the same way.

#include "localapi/proberoutes.h"

#include <QJsonArray>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "probeeventjson: %s\n", what);
        std::abort();
    }
}

void checkEvent(const event_t &event, const QJsonObject &object)
{
    check(object.value(QLatin1String("ticks")).toString() == QString::number(event.ticks), "ticks as decimal");
    check(object.value(QLatin1String("type")).toString() == probeEventTypeName(int16_t(event.type)), "type name");
    check(object.value(QLatin1String("direction")).toString() == probeDirectionName(event.direction), "direction");
    const bool midi = event.type != EVENT_TYPE_PARAM_CHANGE && event.type != EVENT_TYPE_MONITOR_BEHIND &&
                      event.type != EVENT_TYPE_MONITOR_CAUGHT_UP;
    check(object.contains(QLatin1String("midi")) == midi, "midi exactly for the MIDI and unknown types");
    int members = 3 + (midi ? 1 : 0);
    if (event.type == EVENT_TYPE_PARAM_CHANGE) {
        check(object.value(QLatin1String("value")).toString() == QString::number(event.payload.param.value),
              "a parameter value as decimal");
        check(qint64(object.value(QLatin1String("paramIndex")).toDouble()) == event.payload.param.paramIndex,
              "a parameter index");
        members += 2;
    }
    if (event.type == EVENT_TYPE_MONITOR_CAUGHT_UP) {
        check(object.value(QLatin1String("overflowInEvents")).isDouble() &&
                  object.value(QLatin1String("overflowOutEvents")).isDouble(),
              "overflow counts");
        members += 2;
    }
    check(object.size() == members, "no other members");
    if (!midi)
        return;
    const QJsonObject packet = object.value(QLatin1String("midi")).toObject();
    const int kind = midi_event_kind(event.payload.midi);
    check(packet.value(QLatin1String("type")).toString() == midiEventTypeName(kind), "midi type");
    check(packet.value(QLatin1String("event")).toInt(-1) == event.payload.midi.bytes[0], "byte 0");
    check(packet.value(QLatin1String("status")).toInt(-1) == event.payload.midi.bytes[1], "byte 1");
    const QJsonArray bytes = packet.value(QLatin1String("data")).toArray();
    check(bytes.size() == 2 && bytes.at(0).toInt(-1) == event.payload.midi.bytes[2] &&
              bytes.at(1).toInt(-1) == event.payload.midi.bytes[3],
          "bytes 2 and 3");
    check(packet.contains(QLatin1String("channel")) == (kind >= 0 && kind <= 6), "a channel for channel voice only");
    if (kind == MIDI_KIND_PITCH_BEND) {
        const int value = packet.value(QLatin1String("value")).toInt(-1);
        check(value >= 0 && value == event.payload.midi.bytes[3] * 128 + event.payload.midi.bytes[2], "a bend");
    }
}

event_t eventAt(const uint8_t *data)
{
    event_t event{};
    std::memcpy(&event, data, sizeof event);
    return event;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < sizeof(event_t) || size > 64 * sizeof(event_t))
        return 0;
    const event_t source = eventAt(data);
    checkEvent(source, probeEventJson(source));

    EventGroup group;
    group.seq = uint64_t(source.ticks) << 32 | source.type;
    group.source = source;
    for (size_t at = sizeof(event_t); at + sizeof(event_t) <= size; at += sizeof(event_t))
        group.children.push_back(eventAt(data + at));
    const QJsonObject object = eventGroupJson(group);
    check(object.value(QLatin1String("seq")).toString() == QString::number(group.seq), "seq as decimal");
    const QJsonArray children = object.value(QLatin1String("children")).toArray();
    check(size_t(children.size()) == group.children.size(), "every child");
    for (size_t i = 0; i < group.children.size(); ++i)
        checkEvent(group.children[i], children.at(int(i)).toObject());
    return 0;
}
