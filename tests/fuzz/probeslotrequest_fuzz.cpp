// The body of POST "/api/v1/probe-slots" is outside input, and so, for this target, is the time of
// the request. Any body and time through applyProbeSlotRequest on a small document, over a
// recording hub that refuses filter or target writes on request, with slots already watching
// pipes, holding events and leased:
//   - it never crashes; the status is 200 exactly with "ok" true, else one of the refusals;
//   - slot 0 is never written, and no request writes another slot than the one it names;
//   - a refusal leaves every slot's target, filter, store and lease as they were (a refused
//     target write has the old filter written back);
//   - a success either writes the filter, then the target, and empties the slot's store, or writes
//     nothing and keeps it (only for an unchanged slot with a target); the lease is held exactly
//     while the slot has a target.
//
// Input: a byte of choices (bit 0: refuse filter writes; bit 1: refuse target writes; bit 2: no
// hub connected; bit 3: slot 3 leased already at the time), 8 bytes of time (little-endian,
// signed; 0 or less: the current time), 4 bytes of initial targets (slots 0-3), then the body's JSON text.

#include "localapi/proberoutes.h"

#include "tests/support/localapi/patchdocument.h"
#include "tests/support/localapi/recordingprobelink.h"

#include "app/apijson.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

// Qt 5.15's JSON parser does not free the container value of a member that a later member of the
// same name replaces ({"a":{},"a":1}); that is no finding of the code under test.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt5Core.so\n";
}

namespace {

constexpr size_t kHeader = 13;
constexpr size_t kMaxInput = 16 * 1024;

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "probeslotrequest: %s\n", what);
        std::abort();
    }
}

struct SlotState
{
    uint8_t target = 0;
    ProbeFilter filter;
    uint32_t groups = 0;
    qint64 deadline = 0;

    bool operator==(const SlotState &other) const = default;
};

std::array<SlotState, 4> stateOf(const localapi_fakes::RecordingProbeLink &link, ProbeSlots &probes)
{
    std::array<SlotState, 4> state;
    for (uint8_t slot = 0; slot < 4; ++slot)
        state[slot] = {link.modes[slot], link.filters[slot], probes.store(slot).size(), probes.leaseDeadline(slot)};
    return state;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_probeslotrequest";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static localapi_fakes::PatchDocument *fixture = nullptr;
    if (!fixture) {
        fixture = new localapi_fakes::PatchDocument();
        check(fixture->importError.isEmpty(), "the fixture imports");
    }
    if (size < kHeader || size > kMaxInput)
        return 0;
    const QJsonDocument parsed =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char *>(data + kHeader), int(size - kHeader)));
    if (!parsed.isObject())
        return 0; // the route answers 400 before the handler
    const QJsonObject body = parsed.object();

    uint64_t rawNow = 0;
    for (int i = 0; i < 8; ++i)
        rawNow |= uint64_t(data[1 + i]) << (8 * i);
    // The pass before the request takes the same time the request does.
    const qint64 now = qint64(rawNow) > 0 ? qint64(rawNow) : ProbeSlots::currentTimeMs();

    localapi_fakes::RecordingProbeLink link;
    link.refuseFilter = data[0] & 1;
    link.refuseTarget = data[0] & 2;
    link.linkConnected = link.deviceConnected = !(data[0] & 4);
    QTimer flushTimer;
    QTimer leaseTimer;
    ProbeSlots probes(&link, flushTimer, leaseTimer, nullptr);
    for (uint8_t slot = 0; slot < 4; ++slot) {
        link.modes[slot] = data[9 + slot] % 12; // the fixture's ids and a few it does not hold
        link.filters[slot].incomingMask = slot;
        const event_t event = event_make_midi(slot, EVENT_TYPE_EVENT, EVENT_DIRECTION_INPUT,
                                              midi_event_t{{0x09, 0x90, 0x3C, 0x64}});
        probes.store(slot).addEvents(std::span<const event_t>(&event, 1));
        probes.store(slot).markRead();
        if (slot > 0 && link.modes[slot] != 0)
            probes.setLeaseDeadline(slot, slot == 3 && (data[0] & 8) ? now
                                                                       : now + std::min<qint64>(slot * 60000, INT64_MAX - now));
    }
    // A lease that ran out goes before the request looks at the body. A release the hub refused
    // would be tried again inside the request (and recorded as its write), so such a lease is
    // dropped here.
    probes.releaseExpired(now);
    for (uint8_t slot = 1; slot < 4; ++slot) {
        if (probes.leaseDeadline(slot) > 0 && probes.leaseDeadline(slot) <= now)
            probes.setLeaseDeadline(slot, 0);
    }
    link.writes.clear();
    const std::array<SlotState, 4> before = stateOf(link, probes);
    const size_t versionBefore = fixture->document->version();

    int status = 0;
    const QJsonObject answer = applyProbeSlotRequest(fixture->document.get(), link, &probes, body, qint64(rawNow),
                                                     &status, applyProbeSlotFilter, applyProbeSlotMode);
    const bool ok = answer.value(QLatin1String("ok")).toBool();
    check(answer.value(QLatin1String("ok")).isBool(), "ok is a boolean");
    check(ok == (status == 200), "200 exactly with ok");
    check(ok || status == 400 || status == 403 || status == 409 || status == 502 || status == 503,
          "a refusal's status");
    check(fixture->document->version() == versionBefore, "the document is never changed");

    const std::array<SlotState, 4> after = stateOf(link, probes);
    for (const std::string &write : link.writes)
        check(write.rfind("filter 0 ", 0) != 0 && write.rfind("target 0 ", 0) != 0, "slot 0 is never written");
    check(after[0] == before[0], "slot 0 stays");
    if (!ok) {
        check(answer.value(QLatin1String("error")).isString(), "a refusal says why");
        check(after == before, "a refusal changes no slot");
        check(link.writes.empty() || status == 502, "only a refused write writes");
        return 0;
    }

    int slot = 0;
    check(readNonNegativeInt(body.value(QLatin1String("slot")), &slot) && slot >= 1 && slot <= 3, "a helper slot");
    check(answer.value(QLatin1String("slots")).toArray().size() == 4, "four slots answered");
    check(answer.value(QLatin1String("operation")).toString() == QStringLiteral("set_probe_slot"), "the operation");
    for (int other = 0; other < 4; ++other) {
        if (other != slot)
            check(after[other] == before[other], "other slots stay");
    }
    const SlotState &was = before[slot];
    const SlotState &is = after[slot];
    if (link.writes.empty()) {
        check(is.target != 0 && is.target == was.target && is.filter == was.filter, "only an unchanged slot");
        check(is.groups == was.groups, "an unchanged slot keeps its events");
    } else {
        check(link.writes.size() == 2 && link.writes[0].rfind("filter " + std::to_string(slot) + " ", 0) == 0 &&
                  link.writes[1] == "target " + std::to_string(slot) + " " + std::to_string(is.target),
              "the filter, then the target");
        check(is.groups == 0, "a changed slot's events go");
    }
    check((is.deadline > 0) == (is.target != 0), "a lease exactly while the slot watches a pipe");
    if (qint64(rawNow) > 0 && is.target != 0)
        check(is.deadline == (now > INT64_MAX - ProbeSlots::kLeaseMs ? INT64_MAX : now + ProbeSlots::kLeaseMs),
              "the lease runs from the request's time");
    return 0;
}
