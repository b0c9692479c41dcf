#pragma once

// A simulated Zentrel hub for tests: the hub side of every HubCom request the editor sends,
// over a hub state (SimHubState) and the real engine (SimEngine), fed whole packets.
//
//   SimHub hub(config, clock);
//   hub.receive(packet, length);      // one request from the editor
//   for (auto &answer : hub.takeAnswers()) ...
//
// Requests are parsed and answers built with the shared packet layouts (device/hubcompacket.h).
// Every answer carries the request's id; a failed request is answered with a Status packet and
// changes nothing. The hub keeps the id of the last request and answers a Handshake with it.
// Packets with id 0, responses and packets too short for a header are ignored (and logged).
//
// Timing comes from an ISimClock: answers are released when due (a delayed handshake holds its
// answer, and everything after it, back), a silent hub drops what it receives, and poll() runs
// the engine's timed pipes up to the clock's time. Nothing sleeps.
//
// For tests the hub also takes direct calls (MIDI injection, hub-side pipe changes, forced
// failures, silence, unplugging, state dump and load) and keeps a log of every packet received.
// SimHubControl offers the same calls as JSON commands.
//
// Bootloader mode (key 13 = 1) serves its identity, the flash layout (keys 14, 15, 41), the
// chunk selector and upgrade flag (keys 16, 18), the serial number and the firmware requests:
// EraseFirmware (answered after the erase delay), BeginFirmware, chunks as data item 17 (SetData
// or SetLargeData), FirmwareSection and CommitPage, checked step by step (SimFlash). Reboot is
// not answered: the hub vanishes from the port list and comes back after the reboot delay, as
// "FW_" and its serial number in its bootloader (mode 0), or in its firmware (mode 2, once a
// flash completed; the rebuilt image then goes to the config's dump file).
//
// One thread: wrap a hub shared between threads in a lock (SimHubPort does).

#include "device/hubcompacket.h"
#include "simhub/simclock.h"
#include "simhub/simengine.h"
#include "simhub/simflash.h"
#include "simhub/simhubconfig.h"
#include "simhub/simhubstate.h"
#include "simhub/simprobestream.h"

#include <nlohmann/json.hpp>

#include <bitset>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Status codes of the simulated hub's failures (code 1 is the editor's own "out of sequence").
enum : uint8_t {
    SIM_STATUS_UNKNOWN_REQUEST = 2, // an opcode the hub does not serve in its mode
    SIM_STATUS_BAD_LENGTH = 3,      // the packet does not hold exactly the opcode's fields
    SIM_STATUS_UNKNOWN_KEY = 4,     // a value, data item, command or query the firmware lacks
    SIM_STATUS_BAD_ARGUMENT = 5,    // an id, index, slot, size or value out of range
    SIM_STATUS_READ_ONLY = 6,       // a value or item that cannot be written
    SIM_STATUS_OUT_OF_ORDER = 7,    // a firmware update step out of its order or range
};

// Probe data the hub hands out per read of data item 49.
constexpr size_t SIM_PROBE_READ_BYTES = 50;

// Damage done to the bytes of one framed answer on its way to the editor (the wire), applied by
// the link that frames the answers (SimHubLink): line noise before the frame, bytes lost, the
// frame sent twice, the frame cut short.
struct SimWireDamage
{
    enum class Kind { Insert, Drop, Double, Cut };
    Kind kind = Kind::Insert;
    SimBytes bytes;   // Insert: the bytes put before the frame
    size_t at = 0;    // Drop: the first byte lost; Cut: the bytes that get through
    size_t count = 1; // Drop: how many bytes are lost

    // Damages one frame.
    void apply(std::vector<uint8_t> &frame) const;
};

struct SimLogEntry
{
    uint64_t timeMs = 0;
    SimBytes request;
    SimBytes answer;     // empty when nothing was answered
    std::string outcome; // "answered", "status 5", "forced status 5", "ignored: silent", ...
};

class SimHub
{
public:
    static constexpr size_t LOG_LIMIT = 100000; // entries kept; the oldest go first

    explicit SimHub(const SimHubConfig &config = SimHubConfig(), std::shared_ptr<ISimClock> clock = nullptr);
    ~SimHub();
    SimHub(const SimHub &) = delete;
    SimHub &operator=(const SimHub &) = delete;

    const SimHubConfig &config() const { return m_config; }
    ISimClock &clock() const { return *m_clock; }
    // The clock when it is a ManualSimClock (the default), else null.
    ManualSimClock *manualClock() const { return dynamic_cast<ManualSimClock *>(m_clock.get()); }

    // ---- The link -----------------------------------------------------------------------------

    // One packet from the editor (a frame's payload).
    void receive(const uint8_t *packet, size_t length);
    // The answers due by now, in order.
    std::vector<SimBytes> takeAnswers();
    // When the next held answer is due; none when nothing is held.
    std::optional<uint64_t> nextAnswerDueMs() const;
    // Runs the engine's timed pipes up to the clock's time.
    void poll();
    // receive, then takeAnswers.
    std::vector<SimBytes> exchange(const SimBytes &packet);

    // ---- Hub-side events and settings ---------------------------------------------------------

    // MIDI arriving at the hub's input on its cable (port). Note On and CC also become the
    // learn message (key 32). Runs through the engine when the preset verified and no write
    // batch is open.
    void injectMidi(midi_event_t event);
    // MIDI bytes (running status allowed) arriving on a port 0-15; false for a port above 15.
    bool injectMidiBytes(uint8_t port, const uint8_t *bytes, size_t count);
    // Bytes written into the probe stream as they are (see SimProbeStream::appendRaw).
    void injectProbeBytes(const SimBytes &bytes) { m_probe.appendRaw(bytes); }
    // What the hub sent out on its physical ports since the last call.
    std::vector<midi_event_t> takeOutputs();
    // The hub's own preset switch (its button, a program change): loads the slot.
    bool switchPreset(uint8_t slot);
    // A pipe changed on the hub itself: written into the active preset and reported to the
    // editor through the changed-pipes item (data item 33). False for an id out of range.
    bool changePipe(pipe_id_t id, const pipe_t &record);
    bool changeParam(pipe_id_t id, int param, int value);
    // Sets the pipe's bit in the changed-pipes item without changing anything, also for an id
    // beyond the preset's slots (as a faulty firmware might report).
    void markPipeChanged(pipe_id_t id) { m_changedPipes.set(id); }
    // Overrides a stored value as it is (no checks); derived values are not stored.
    void setValue(uint16_t key, uint32_t value);
    // New firmware of this version word (a firmware update between two scans): keys 1 and 42.
    void setFirmwareVersion(uint32_t word);
    // A device value as GetValue answers it (derived ones included), none for an unknown key.
    std::optional<uint32_t> value(uint16_t key) const;

    // ---- Faults and timing ------------------------------------------------------------------

    // The next `times` requests of this opcode (with this 16-bit key, for the keyed opcodes 3,
    // 4, 11, 12, 26-29, when given) are answered with Status `status` and change nothing.
    void failRequests(uint8_t opcode, uint8_t status, uint32_t times, std::optional<uint16_t> key = std::nullopt);
    // Ends the failures above, a silence still to come (goSilentAfter) and the wire's damage; a
    // silence under way lasts its time.
    void clearFaults();
    // Drops every packet received during the next ms milliseconds.
    void goSilent(uint64_t ms);
    // Answers `requests` more requests, then goes silent for ms milliseconds (a link that is cut
    // in the middle of an exchange).
    void goSilentAfter(uint32_t requests, uint64_t ms);
    bool isSilent() const;
    // Handshake answers leave ms milliseconds after their request (0: at once).
    void setHandshakeDelay(uint64_t ms) { m_handshakeDelayMs = ms; }
    // Rewrites every answer before it leaves (a faulty or hostile hub): called with the request
    // and the answer built for it, which it may change in place; the request has acted on the
    // state as usual. An empty function (the default) leaves the answers alone.
    using AnswerRewriter = std::function<void(const SimBytes &request, SimBytes &answer)>;
    void setAnswerRewriter(AnswerRewriter rewriter) { m_rewriter = std::move(rewriter); }
    // The next answer (whose opcode, bit 7 cleared, is `opcode` when given) after `skip` more
    // such answers is damaged on the wire.
    void damageNextAnswer(const SimWireDamage &damage, std::optional<uint8_t> opcode = std::nullopt, uint32_t skip = 0);
    // Every `every`-th answer from now on is damaged on the wire (0: none any more).
    void damageEveryAnswer(uint32_t every, const SimWireDamage &damage);
    // Called by the link with each framed answer in order (`opcode`: the answer's, bit 7 cleared):
    // applies the damage due to it.
    void damageFrame(std::vector<uint8_t> &frame, uint8_t opcode);
    // Frames damaged so far.
    size_t damagedFrames() const { return m_damagedFrames; }
    // Unplugged, the hub is not listed and drops what it receives; replugged it is listed
    // again, as "FW_" and the serial number when firmwareMode is set (a restart under way is
    // called off).
    void unplug() { m_plugged = false; }
    void replug(bool firmwareMode = false);
    // The EraseFirmware answer leaves ms milliseconds after its request.
    void setEraseDelay(uint64_t ms) { m_eraseDelayMs = ms; }
    // A restarted hub comes back after ms milliseconds (default 1000).
    void setRebootDelay(uint64_t ms) { m_rebootDelayMs = ms; }
    bool isRestarting() const { return m_rebootDueMs.has_value(); }
    bool isPlugged() const { return m_plugged; }
    bool listsAsFirmware() const { return m_listAsFirmware; }
    // The USB serial string of the hub's port.
    std::string usbSerial() const;

    // ---- State, log, diagnostics ------------------------------------------------------------

    const SimHubState &state() const { return m_state; }
    nlohmann::json dumpState() const { return simHubStateToJson(m_state); }
    // Replaces the whole state (the engine restarts on the new active preset); false with a
    // reason when the JSON is not a state.
    bool loadState(const nlohmann::json &json, std::string *error);
    void loadState(const SimHubState &state);
    const std::deque<SimLogEntry> &requestLog() const { return m_log; }
    void clearLog() { m_log.clear(); }
    // Off, nothing more is logged (a fuzz target that never reads the log saves the copies).
    void setLogging(bool on) { m_logging = on; }
    uint8_t lastRequestId() const { return m_lastRequestId; }
    int verifyResult() const { return m_verdict; }
    const SimProbeStream &probeStream() const { return m_probe; }
    void setProbeEventForm(ProbeEncoder::EventForm form) { m_probe.setEventForm(form); }
    uint16_t engineDropped() const { return m_engine.dropped(); }
    // The flash memory and the update under way (simflash.h).
    const SimFlash &flash() const { return m_flash; }
    // The version of the regular firmware installed, also while the bootloader runs.
    uint32_t installedFirmwareVersion() const { return m_installedFirmware; }

    static const char *opcodeName(uint8_t opcode);

private:
    struct Fault
    {
        uint8_t opcode;
        std::optional<uint16_t> key;
        uint8_t status;
        uint32_t remaining;
    };
    struct HeldAnswer
    {
        uint64_t dueMs;
        SimBytes bytes;
    };

    // Request handling (simhubrequests.cpp). Each answers the request with id `id`.
    SimBytes handleRequest(const uint8_t *packet, size_t length);
    SimBytes handleValueRequest(uint8_t opcode, uint8_t id, HubCom::PacketReader &in);
    SimBytes handleDataRequest(uint8_t opcode, uint8_t id, HubCom::PacketReader &in);
    SimBytes handleIndexedRequest(uint8_t opcode, uint8_t id, HubCom::PacketReader &in);
    SimBytes handleStoreRequest(uint8_t opcode, uint8_t id, HubCom::PacketReader &in);
    SimBytes handleTuningRequest(uint8_t opcode, uint8_t id, HubCom::PacketReader &in);
    SimBytes handleCommand(uint8_t id, uint16_t code, uint32_t argument);
    SimBytes handleFirmwareRequest(uint8_t opcode, uint8_t id, HubCom::PacketReader &in);
    // Firmware updates (simhubfirmware.cpp).
    void scheduleReboot(uint8_t mode);
    void finishReboot(); // when a restart is due: back on the port list in its new mode
    void resetMemory();  // the factory state, keeping identity, mode and flash layout
    void dumpFirmwareImage() const;
    uint8_t writeValue(uint16_t key, uint32_t value);
    std::optional<uint32_t> readValue(uint16_t key) const;
    bool knows(uint32_t minimumFirmware) const;
    bool valueReadable(uint16_t key) const;
    bool valueWritable(uint16_t key) const;

    static SimBytes ack(uint8_t id);
    static SimBytes status(uint8_t id, uint8_t code);
    static SimBytes packetBytes(const HubCom::PacketWriter &writer);

    // The preset that preset data requests address (key 44: 255 the active one, else a slot).
    SimPreset &target();
    bool targetIsActive() const { return m_state.value(SimKey::PresetSelector) == 255; }
    // After a write to the active preset: verify and restart the engine now, or at the end of
    // an open write batch. `slot` loses its runtime state (256: none, 257: every slot).
    void activeChanged(unsigned slot);
    void reloadEngine();
    void restartEngine();
    void probeSettingsChanged();
    bool isRegular() const { return m_state.value(SimKey::Mode) == 2; }
    uint32_t firmware() const { return m_state.value(SimKey::FirmwareVersion); }
    uint64_t now() const { return m_clock->nowMs(); }
    uint32_t ticks() const { return uint32_t(simTicksAt(now())); }
    std::optional<uint8_t> takeFault(uint8_t opcode, const uint8_t *packet, size_t length);
    void log(const uint8_t *packet, size_t length, SimBytes answer, std::string outcome);

    SimHubConfig m_config;
    std::shared_ptr<ISimClock> m_clock;
    SimHubState m_state;
    SimEngine m_engine;
    SimProbeStream m_probe;
    int m_verdict = 0;
    bool m_engineStale = false;
    std::bitset<256> m_clearStates;
    std::bitset<256> m_changedPipes; // data item 33
    uint8_t m_lastRequestId = 0;
    uint64_t m_engineTicks = 0;
    std::deque<HeldAnswer> m_answers;
    std::vector<Fault> m_faults;
    uint64_t m_silentUntil = 0;
    std::optional<uint32_t> m_silentAfter; // requests still answered before the silence
    uint64_t m_silentAfterMs = 0;
    struct PendingDamage
    {
        SimWireDamage damage;
        std::optional<uint8_t> opcode;
        uint32_t skip;
    };
    std::deque<PendingDamage> m_nextDamage;
    SimWireDamage m_everyDamage;
    uint32_t m_damageEvery = 0;
    uint64_t m_framesSeen = 0;
    size_t m_damagedFrames = 0;
    uint64_t m_handshakeDelayMs = 0;
    AnswerRewriter m_rewriter;
    bool m_plugged = true;
    bool m_listAsFirmware = false;
    SimFlash m_flash;
    uint64_t m_eraseDelayMs = 0;
    uint64_t m_rebootDelayMs = 1000;
    std::optional<uint64_t> m_rebootDueMs;
    uint8_t m_rebootMode = 0;
    bool m_rebootIntoFlash = false; // the restart runs a freshly completed image
    uint32_t m_installedFirmware = 0;
    std::deque<SimLogEntry> m_log;
    bool m_logging = true;
};
