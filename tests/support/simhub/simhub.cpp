/*
 * Simulates a hub at the level of request and answer packets. receive runs poll first, then
 * filters the packet (unplugged, silent, short, a response, id 0), applies injected status faults
 * or handleRequest, an optional rewriter and reboot handling, and queues the answer with a due
 * time so that answers leave in order. poll moves the engine forward in ticks from the shared
 * clock, finishes pending reboots and collects pipes the engine changed. Writes to the active
 * preset go through activeChanged, which reloads the engine at once or marks it stale while a
 * transfer is under way, so the engine never runs on a preset while it is being rewritten.
 * Hub-side helpers inject MIDI, switch presets and set up faults, silences and wire damage.
 */
#include "simhub/simhub.h"

#include "pipecore/midistreamparser.h"

#include <algorithm>

using namespace HubCom;

namespace {

// Engine ticks one poll may catch up on (81.6 s of hub time); a longer gap is skipped.
constexpr uint32_t MAX_TICK_CALLS = 1000;

// Opcodes whose packets carry a 16-bit key in bytes 2 and 3, which takeFault matches against
// faults limited to one key.
bool keyedOpcode(uint8_t opcode)
{
    switch (Opcode(opcode)) {
    case Opcode::GetValue:
    case Opcode::SetValue:
    case Opcode::GetData:
    case Opcode::SetData:
    case Opcode::GetIndexedData:
    case Opcode::SetIndexedData:
    case Opcode::SetLargeData:
    case Opcode::QueryValue:
        return true;
    default:
        return false;
    }
}

} // namespace

SimHub::SimHub(const SimHubConfig &config, std::shared_ptr<ISimClock> clock)
    : m_config(config), m_clock(clock ? std::move(clock) : std::make_shared<ManualSimClock>()),
      m_state(makeSimHubState(config)), m_engine(config.randomSeed), m_probe(config.probeCapacity),
      m_installedFirmware(config.mode == 2 ? config.firmwareVersion : SimHubConfig().firmwareVersion)
{
    restartEngine();
}

SimHub::~SimHub() = default;

const char *SimHub::opcodeName(uint8_t opcode)
{
    static const char *const names[OPCODE_COUNT] = {
        "Status",         "Handshake",      "Acknowledge",    "GetValue",        "SetValue",
        "GetPipe",        "SetPipe",        "GetPipelineHead", "SetPipelineHead", "SetPipelineOrder",
        "ClearStore",     "GetData",        "SetData",        "Command",         "BeginFirmware",
        "EraseFirmware",  "CommitPage",     "FirmwareSection", "Reboot",         "GetMapping",
        "SetMapping",     "GetKeyHead",     "SetKeyHead",     "SetParam",        "SetTuningEntry",
        "GetTuningEntry", "GetIndexedData", "SetIndexedData", "SetLargeData",    "QueryValue",
    };
    // Opcodes from OPCODE_COUNT upward give "Unknown" instead of indexing past the table.
    return opcode < OPCODE_COUNT ? names[opcode] : "Unknown";
}

// ---- The link ---------------------------------------------------------------------------------

void SimHub::log(const uint8_t *packet, size_t length, SimBytes answer, std::string outcome)
{
    if (!m_logging)
        return;
    // At LOG_LIMIT entries the oldest entry is dropped for each new one.
    if (m_log.size() >= LOG_LIMIT)
        m_log.pop_front();
    m_log.push_back({now(), SimBytes(packet, packet + length), std::move(answer), std::move(outcome)});
}

std::optional<uint8_t> SimHub::takeFault(uint8_t opcode, const uint8_t *packet, size_t length)
{
    std::optional<uint16_t> key;
    if (keyedOpcode(opcode) && length >= 4)
        key = uint16_t(packet[2] << 8 | packet[3]);
    // The first matching fault in the order they were added wins. Its count drops by one per
    // forced answer, and it is removed when the count reaches 0.
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (it->opcode != opcode || (it->key && it->key != key))
            continue;
        const uint8_t code = it->status;
        if (--it->remaining == 0)
            m_faults.erase(it);
        return code;
    }
    return std::nullopt;
}

void SimHub::receive(const uint8_t *packet, size_t length)
{
    // Polling first lets a due reboot finish and the engine catch up before the request is looked
    // at.
    poll();
    if (!packet)
        length = 0;
    if (!m_plugged) {
        log(packet, length, {}, "ignored: unplugged");
        return;
    }
    // With goSilentAfter(2, ms), the first two requests are handled normally (count 2 to 1 to 0)
    // and the third starts the silence and is ignored, as is every request until it ends.
    if (m_silentAfter) {
        if (*m_silentAfter == 0) {
            goSilent(m_silentAfterMs);
            m_silentAfter.reset();
        } else {
            --*m_silentAfter;
        }
    }
    if (isSilent()) {
        log(packet, length, {}, "ignored: silent");
        return;
    }
    if (length < HEADER_SIZE) {
        log(packet, length, {}, "ignored: short");
        return;
    }
    if (packet[0] & RESPONSE_FLAG) {
        log(packet, length, {}, "ignored: response");
        return;
    }
    const uint8_t opcode = packet[0] & OPCODE_MASK;
    const uint8_t id = packet[1];
    if (id == 0) {
        log(packet, length, {}, "ignored: id 0");
        return;
    }
    m_lastRequestId = id;

    // What happened is put in words only for the log: with logging off (the fuzz targets) a
    // request costs no more than its answer.
    SimBytes answer;
    std::string outcome;
    if (const std::optional<uint8_t> forced = takeFault(opcode, packet, length)) {
        answer = status(id, *forced);
        if (m_logging)
            outcome = "forced status " + std::to_string(*forced);
    } else {
        answer = handleRequest(packet, length);
        if (m_logging)
            outcome = answer.size() > 2 && answer[0] == (RESPONSE_FLAG | opcodeByte(Opcode::Status))
                ? "status " + std::to_string(answer[2])
                : "answered";
    }
    if (m_rewriter) {
        // A copy is kept only when logging, so that the outcome can say whether the rewriter
        // dropped or changed the answer.
        const SimBytes built = m_logging ? answer : SimBytes();
        m_rewriter(SimBytes(packet, packet + length), answer);
        if (m_logging && answer != built)
            outcome += answer.empty() ? " (dropped)" : " (rewritten)";
    }

    if (isRestarting()) {
        // Reboot is not answered: the hub restarts at once.
        outcome = "restarting";
        answer.clear();
    }
    // Handshake and EraseFirmware answers are delayed by their configured times; other answers are
    // due at once.
    uint64_t due = now();
    if (opcode == opcodeByte(Opcode::Handshake))
        due += m_handshakeDelayMs;
    if (opcode == opcodeByte(Opcode::EraseFirmware))
        due += m_eraseDelayMs;
    if (!m_answers.empty())
        due = std::max(due, m_answers.back().dueMs); // one serial line: answers leave in order
    if (!m_logging) {
        if (!answer.empty())
            m_answers.push_back({due, std::move(answer)});
        return;
    }
    if (!answer.empty())
        m_answers.push_back({due, answer});
    log(packet, length, std::move(answer), std::move(outcome));
}

std::vector<SimBytes> SimHub::takeAnswers()
{
    poll();
    std::vector<SimBytes> due;
    const uint64_t t = now();
    // Due times never decrease along the queue, so stopping at the first answer not yet due leaves
    // no due answer behind.
    while (!m_answers.empty() && m_answers.front().dueMs <= t) {
        due.push_back(std::move(m_answers.front().bytes));
        m_answers.pop_front();
    }
    return due;
}

std::optional<uint64_t> SimHub::nextAnswerDueMs() const
{
    if (m_answers.empty())
        return std::nullopt;
    return m_answers.front().dueMs;
}

std::vector<SimBytes> SimHub::exchange(const SimBytes &packet)
{
    receive(packet.data(), packet.size());
    return takeAnswers();
}

void SimHub::poll()
{
    const uint64_t t = now();
    if (m_rebootDueMs && t >= *m_rebootDueMs)
        finishReboot();
    m_engine.setTime(t);
    const uint64_t target = simTicksAt(t);
    // Example: 600 elapsed ticks run as steps of 255, 255 and 90 units. At most 1000 steps run per
    // poll, and any remaining ticks are skipped.
    if (target > m_engineTicks) {
        uint64_t elapsed = target - m_engineTicks;
        // A failed verify, a transfer in progress or a stale engine stops ticking, but
        // m_engineTicks still moves to the target, so that time is never replayed later.
        if (m_verdict == 0 && m_state.value(SimKey::TransferState) == 0 && !m_engineStale) {
            // Each tick sees the clock at the end of its step, as on the hub.
            uint64_t at = m_engineTicks;
            for (uint32_t calls = 0; elapsed > 0 && calls < MAX_TICK_CALLS; ++calls) {
                const uint8_t units = uint8_t(std::min<uint64_t>(elapsed, 255));
                at += units;
                m_engine.setTicks(at);
                m_engine.tick(units);
                elapsed -= units;
            }
            // setTicks has set the engine's milliseconds by truncated division, so the clock's
            // exact time is restored after the loop.
            m_engine.setTime(t);
        }
        m_engineTicks = target;
    }
    m_changedPipes |= m_engine.takeChangedPipes();
}

// ---- Engine and state -------------------------------------------------------------------------

void SimHub::restartEngine()
{
    m_engine.setTime(now());
    // Starting the tick count at now means the next poll ticks only time that passes after this
    // point.
    m_engineTicks = simTicksAt(now());
    m_verdict = m_engine.bind(&m_state.active, &m_state.microtunings);
    m_engineStale = false;
    m_clearStates.reset();
    // The probe is set up again because bind resets the engine's taps to whatever was last set.
    probeSettingsChanged();
}

void SimHub::reloadEngine()
{
    m_verdict = m_engine.reload(m_clearStates);
    m_clearStates.reset();
    m_engineStale = false;
}

void SimHub::activeChanged(unsigned slot)
{
    // 257 clears the state of every slot, a slot below 256 clears only that slot, and 256 reloads
    // without clearing any state.
    if (slot == 257)
        m_clearStates.set();
    else if (slot < 256)
        m_clearStates.set(slot);
    // During a transfer the reload is put off and the cleared slots keep building up in
    // m_clearStates until reloadEngine runs.
    if (m_state.value(SimKey::TransferState) != 0)
        m_engineStale = true;
    else
        reloadEngine();
}

void SimHub::probeSettingsChanged()
{
    // Extended probe records need regular mode, firmware at or above simVersionWord(1, 16, 8) and
    // ProbeFormat 1; every call resets the probe stream.
    const bool extended = isRegular() && simCompareVersions(firmware(), simVersionWord(1, 16, 8)) >= 0
        && m_state.value(SimKey::ProbeFormat) == 1;
    m_probe.reset(extended);
    for (uint8_t slot = 0; slot < SIM_PROBE_SLOTS; ++slot) {
        SimProbeStream::Filter filter;
        std::copy(m_state.probeFilters[slot].begin(), m_state.probeFilters[slot].end(), filter.begin());
        m_probe.setFilter(slot, filter);
    }
    m_engine.setProbe(&m_probe, m_state.probeTargets);
}

SimPreset &SimHub::target()
{
    const uint32_t selector = m_state.value(SimKey::PresetSelector);
    // A selector beyond the stored presets addresses the active preset.
    return selector < m_state.presets.size() ? m_state.presets[selector] : m_state.active;
}

bool SimHub::loadState(const nlohmann::json &json, std::string *error)
{
    // Parses into a temporary state, so a JSON error leaves the hub as it was.
    SimHubState state;
    if (!simHubStateFromJson(json, &state, error))
        return false;
    loadState(state);
    return true;
}

void SimHub::loadState(const SimHubState &state)
{
    m_state = state;
    m_changedPipes.reset();
    restartEngine();
}

// ---- Hub-side events --------------------------------------------------------------------------

void SimHub::injectMidi(midi_event_t event)
{
    poll();
    const int kind = midi_event_kind(event);
    // A note-on with velocity 0 is not recorded as a learn message.
    if ((kind == MIDI_KIND_NOTE_ON && event.bytes[3] != 0) || kind == MIDI_KIND_CONTROL_CHANGE)
        m_state.values[SimKey::LearnMessage] = event.word();
    // A program change on the chosen input port and channel switches presets (key 29: channel - 1
    // in bits 0-3, the input port in bits 4-7, a port of 8 or more is off).
    const uint32_t programInput = m_state.value(SimKey::ProgramChangeInput);
    // Key 29 set to 0x21 selects port 2 and channel nibble 1. A program change on cable 2 with
    // status low nibble 1 and program 3 then switches to preset 3, provided at least four presets
    // exist.
    if (kind == MIDI_KIND_PROGRAM_CHANGE && (programInput >> 4 & 15) < 8
        && midi_event_cable(event) == (programInput >> 4 & 15) && (event.bytes[1] & 15) == (programInput & 15)
        && event.bytes[2] < m_state.presets.size())
        switchPreset(event.bytes[2]);
    // The event runs through the engine bound by any switch above, so the program change reaches
    // the new preset.
    if (m_verdict == 0 && m_state.value(SimKey::TransferState) == 0 && !m_engineStale)
        m_engine.input(event);
    m_changedPipes |= m_engine.takeChangedPipes();
}

bool SimHub::injectMidiBytes(uint8_t port, const uint8_t *bytes, size_t count)
{
    if (port > 15 || (count != 0 && !bytes))
        return false;
    // A new parser is built for each call, so running status and partial messages do not carry
    // over between calls.
    MidiStreamParser parser;
    parser.reset();
    parser.cable = uint8_t(port << 4);
    for (size_t i = 0; i < count; ++i) {
        // One byte can complete up to three events, and each is injected on its own.
        midi_event_t events[3];
        const int n = parser.parse(bytes[i], events);
        for (int e = 0; e < n; ++e)
            injectMidi(events[e]);
    }
    return true;
}

std::vector<midi_event_t> SimHub::takeOutputs()
{
    poll();
    return m_engine.takeOutputs();
}

bool SimHub::switchPreset(uint8_t slot)
{
    if (slot >= m_state.presets.size())
        return false;
    m_state.active = m_state.presets[slot];
    m_state.values[SimKey::CurrentPreset] = slot;
    m_state.values[SimKey::PresetModified] = 0;
    restartEngine();
    return true;
}

bool SimHub::changePipe(pipe_id_t id, const pipe_t &record)
{
    // Unlike changeParam, pipe 0 is accepted here.
    if (id >= m_state.active.pipes.size())
        return false;
    // Polling first means time up to now is ticked on the old pipe before the record changes.
    poll();
    m_state.active.pipes[id] = record;
    m_changedPipes.set(id);
    activeChanged(id);
    return true;
}

bool SimHub::changeParam(pipe_id_t id, int param, int value)
{
    if (id == 0 || id >= m_state.active.pipes.size())
        return false;
    poll();
    // A stale engine is reloaded first, so the editor works on the current preset.
    if (m_engineStale)
        reloadEngine();
    m_engine.setParam(id, param, value);
    m_changedPipes.set(id);
    m_changedPipes |= m_engine.takeChangedPipes();
    // Reloads after the write without clearing any runtime state.
    activeChanged(256);
    return true;
}

void SimHub::setValue(uint16_t key, uint32_t value)
{
    m_state.values[key] = value;
    // These three keys decide the probe format, so changing one rebuilds the probe stream.
    if (key == SimKey::ProbeFormat || key == SimKey::FirmwareVersion || key == SimKey::Mode)
        probeSettingsChanged();
}

void SimHub::setFirmwareVersion(uint32_t word)
{
    setValue(SimKey::FirmwareVersion, word);
    // ActiveVersion is written directly and does not run probeSettingsChanged again.
    m_state.values[SimKey::ActiveVersion] = word;
}

std::optional<uint32_t> SimHub::value(uint16_t key) const { return readValue(key); }

// ---- Faults and timing ------------------------------------------------------------------------

void SimHub::failRequests(uint8_t opcode, uint8_t status, uint32_t times, std::optional<uint16_t> key)
{
    // A count of 0 adds nothing; the opcode is masked the same way receive masks it.
    if (times > 0)
        m_faults.push_back({uint8_t(opcode & OPCODE_MASK), key, status, times});
}

void SimHub::clearFaults()
{
    // A silence that has already begun is not ended here, because m_silentUntil is kept.
    m_faults.clear();
    m_silentAfter.reset();
    m_nextDamage.clear();
    m_damageEvery = 0;
}

void SimHub::goSilent(uint64_t ms) { m_silentUntil = now() + ms; }

void SimHub::goSilentAfter(uint32_t requests, uint64_t ms)
{
    m_silentAfter = requests;
    m_silentAfterMs = ms;
}

void SimWireDamage::apply(std::vector<uint8_t> &frame) const
{
    switch (kind) {
    case Kind::Insert:
        frame.insert(frame.begin(), bytes.begin(), bytes.end());
        break;
    case Kind::Drop:
        // With a 10-byte frame, at 8 and count 5, only bytes 8 and 9 are removed; an at beyond the
        // frame removes nothing.
        if (at < frame.size())
            frame.erase(frame.begin() + ptrdiff_t(at), frame.begin() + ptrdiff_t(std::min(frame.size(), at + count)));
        break;
    case Kind::Double: {
        // Appends a copy, so the frame's own bytes are never the source of an insert into itself.
        const std::vector<uint8_t> copy = frame;
        frame.insert(frame.end(), copy.begin(), copy.end());
        break;
    }
    case Kind::Cut:
        // An at beyond the frame leaves it unchanged.
        frame.resize(std::min(frame.size(), at));
        break;
    }
}

void SimHub::damageNextAnswer(const SimWireDamage &damage, std::optional<uint8_t> opcode, uint32_t skip)
{
    m_nextDamage.push_back({damage, opcode, skip});
}

void SimHub::damageEveryAnswer(uint32_t every, const SimWireDamage &damage)
{
    m_damageEvery = every;
    m_everyDamage = damage;
    m_framesSeen = 0;
}

void SimHub::damageFrame(std::vector<uint8_t> &frame, uint8_t opcode)
{
    for (auto it = m_nextDamage.begin(); it != m_nextDamage.end(); ++it) {
        // One-shot damages are checked in the order they were added. The first match with skip
        // left spends one skip and ends the search, so later one-shot entries are not tried for
        // this frame.
        if (!it->opcode || *it->opcode == opcode) {
            if (it->skip > 0) {
                --it->skip;
                break;
            }
            it->damage.apply(frame);
            m_nextDamage.erase(it);
            ++m_damagedFrames;
            // A frame hit by a one-shot damage does not advance the every-N count.
            return;
        }
    }
    // With every set to 3, the third, sixth and ninth frames that reach this check are damaged.
    if (m_damageEvery > 0 && ++m_framesSeen % m_damageEvery == 0) {
        m_everyDamage.apply(frame);
        ++m_damagedFrames;
    }
}

bool SimHub::isSilent() const { return now() < m_silentUntil; }

void SimHub::replug(bool firmwareMode)
{
    // Replugging cancels a pending reboot, so finishReboot is not run for it.
    m_rebootDueMs.reset();
    m_plugged = true;
    m_listAsFirmware = firmwareMode;
}

// Listing in firmware mode puts "FW_" before the stored serial.
std::string SimHub::usbSerial() const { return (m_listAsFirmware ? "FW_" : "") + m_state.serial; }
