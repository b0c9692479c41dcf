/*
 * Turns one JSON command into calls on a SimHub and answers with a JSON object whose "ok" tells
 * whether it worked, with "error" giving the reason when it did not. handleLine parses a text line
 * and writes the reply on one line; handle checks "cmd", lets handleFirmwareCommand answer first,
 * then matches the remaining command names in turn. Each command below checks all its members
 * before calling the hub, so a rejected command leaves the hub as it was. Byte members travel as
 * hex strings.
 */
#include "simhub/simhubcontrol.h"

#include <algorithm>
#include <iterator>

using nlohmann::json;

namespace {

json failure(const std::string &message) { return {{"ok", false}, {"error", message}}; }

// Reads an unsigned integer member up to max; absent members take the fallback when one is given.
bool member(const json &command, const char *name, uint64_t max, uint64_t *out, const uint64_t *fallback,
            std::string *error)
{
    // An absent member is an error only when there is no fallback; this gives "times" a default of
    // 1 and "at", "every" and "skip" a default of 0.
    if (!command.contains(name)) {
        if (fallback) {
            *out = *fallback;
            return true;
        }
        *error = std::string("missing \"") + name + "\"";
        return false;
    }
    const json &value = command[name];
    // Accepts unsigned and non-negative signed integers only, so -1, 2.5, true and "7" are all
    // rejected rather than wrapped or converted.
    if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<int64_t>() >= 0)) {
        *error = std::string("\"") + name + "\" is not a non-negative integer";
        return false;
    }
    // The bound is checked on the full 64-bit value, so the narrowing casts in handle keep the
    // number; for example "port": 16 fails against the max of 15.
    if (value.get<uint64_t>() > max) {
        *error = std::string("\"") + name + "\" is above " + std::to_string(max);
        return false;
    }
    *out = value.get<uint64_t>();
    return true;
}

bool hexMember(const json &command, const char *name, size_t maxBytes, SimBytes *out, std::string *error)
{
    // A missing, non-string or rejected member fails with one message; callers that need an exact
    // length, as inject and setPipe do, check the size afterwards.
    if (!command.contains(name) || !command[name].is_string() || !simUnhex(command[name].get<std::string>(), out, maxBytes)) {
        *error = std::string("\"") + name + "\" is not hex of at most " + std::to_string(maxBytes) + " bytes";
        return false;
    }
    return true;
}

// The four event bytes as hex, the same form that inject's "event" takes.
std::string eventHex(midi_event_t event) { return simHex(event.bytes, sizeof event.bytes); }

} // namespace

std::string SimHubControl::handleLine(const std::string &line)
{
    json command;
    try {
        command = json::parse(line);
    } catch (const json::exception &) {
        return failure("not JSON").dump();
    }
    // Writes one line with no indent, keeps non-ASCII as it is, and replaces invalid UTF-8 in the
    // reply's strings instead of throwing.
    return handle(command).dump(-1, ' ', false, json::error_handler_t::replace);
}

json SimHubControl::handle(const json &command)
{
    if (!command.is_object() || !command.contains("cmd") || !command["cmd"].is_string())
        return failure("no \"cmd\"");
    const std::string cmd = command["cmd"].get<std::string>();
    // A command that handleFirmwareCommand answers returns here; any other command is matched
    // against the names below.
    if (std::optional<json> answer = handleFirmwareCommand(cmd, command))
        return *answer;
    std::string error;
    // a, b and c take the numeric members of whichever command matches.
    uint64_t a = 0;
    uint64_t b = 0;
    uint64_t c = 0;

    if (cmd == "inject") {
        // Two forms: "event" is one ready 4-byte event for injectMidi; otherwise "port" and "midi"
        // carry up to 4096 raw MIDI bytes for injectMidiBytes.
        if (command.contains("event")) {
            SimBytes bytes;
            // hexMember leaves error empty when the hex is valid but shorter than 4 bytes, so that
            // case gets its own message.
            if (!hexMember(command, "event", 4, &bytes, &error) || bytes.size() != 4)
                return failure(error.empty() ? "\"event\" is not 4 bytes" : error);
            m_hub.injectMidi({{bytes[0], bytes[1], bytes[2], bytes[3]}});
            return {{"ok", true}};
        }
        SimBytes bytes;
        if (!member(command, "port", 15, &a, nullptr, &error) || !hexMember(command, "midi", 4096, &bytes, &error))
            return failure(error);
        // port is already limited to 15 here, so the false that injectMidiBytes returns for a
        // higher port cannot happen.
        m_hub.injectMidiBytes(uint8_t(a), bytes.data(), bytes.size());
        return {{"ok", true}};
    }
    if (cmd == "outputs") {
        json events = json::array();
        // takeOutputs returns only what went out since its last call, so a second outputs command
        // lists only newer events.
        for (const midi_event_t &event : m_hub.takeOutputs())
            events.push_back(eventHex(event));
        return {{"ok", true}, {"events", events}};
    }
    if (cmd == "switchPreset") {
        if (!member(command, "slot", 255, &a, nullptr, &error))
            return failure(error);
        if (!m_hub.switchPreset(uint8_t(a)))
            return failure("no such preset slot");
        return {{"ok", true}};
    }
    if (cmd == "setPipe") {
        SimBytes record;
        if (!member(command, "id", 255, &a, nullptr, &error) || !hexMember(command, "record", 12, &record, &error))
            return failure(error);
        // The record must fill a pipe_t exactly before its bytes are copied in.
        if (record.size() != sizeof(pipe_t))
            return failure("\"record\" is not 12 bytes");
        pipe_t pipe;
        std::copy(record.begin(), record.end(), pipe.bytes);
        if (!m_hub.changePipe(pipe_id_t(a), pipe))
            return failure("no such pipe slot");
        return {{"ok", true}};
    }
    if (cmd == "setParam") {
        // member sets no error for "value", so an empty error means "value" was missing or not an
        // integer.
        if (!member(command, "id", 255, &a, nullptr, &error) || !member(command, "param", 255, &b, nullptr, &error)
            || !command.contains("value") || !command["value"].is_number_integer())
            return failure(error.empty() ? "\"value\" is not an integer" : error);
        if (!m_hub.changeParam(pipe_id_t(a), int(b), command["value"].get<int>()))
            return failure("no such pipe slot");
        return {{"ok", true}};
    }
    if (cmd == "setValue") {
        if (!member(command, "key", 0xFFFF, &a, nullptr, &error) || !member(command, "value", 0xFFFFFFFF, &b, nullptr, &error))
            return failure(error);
        m_hub.setValue(uint16_t(a), uint32_t(b));
        return {{"ok", true}};
    }
    if (cmd == "firmware") {
        uint32_t word = 0;
        // Only three dotted decimals of 0-255 are accepted, for example "1.16.8".
        if (!command.contains("version") || !command["version"].is_string()
            || !simParseVersion(command["version"].get<std::string>(), &word))
            return failure("\"version\" is not a version such as 1.16.8");
        m_hub.setFirmwareVersion(word);
        return {{"ok", true}};
    }
    if (cmd == "value") {
        if (!member(command, "key", 0xFFFF, &a, nullptr, &error))
            return failure(error);
        // Derived values are answered as well; an unknown key gives no value.
        const std::optional<uint32_t> value = m_hub.value(uint16_t(a));
        if (!value)
            return failure("no such value");
        return {{"ok", true}, {"value", *value}};
    }
    if (cmd == "fail") {
        const uint64_t once = 1;
        if (!member(command, "opcode", 127, &a, nullptr, &error) || !member(command, "status", 255, &b, nullptr, &error)
            || !member(command, "times", 0xFFFFFFFF, &c, &once, &error))
            return failure(error);
        std::optional<uint16_t> key;
        // Without "key" every request of the opcode fails; with it, only requests of the keyed
        // opcodes that carry that key fail.
        if (command.contains("key")) {
            uint64_t k = 0;
            if (!member(command, "key", 0xFFFF, &k, nullptr, &error))
                return failure(error);
            key = uint16_t(k);
        }
        m_hub.failRequests(uint8_t(a), uint8_t(b), uint32_t(c), key);
        return {{"ok", true}};
    }
    if (cmd == "clearFaults") {
        m_hub.clearFaults();
        return {{"ok", true}};
    }
    if (cmd == "damage") {
        static const std::pair<const char *, SimWireDamage::Kind> kinds[] = {
            {"insert", SimWireDamage::Kind::Insert},
            {"drop", SimWireDamage::Kind::Drop},
            {"double", SimWireDamage::Kind::Double},
            {"cut", SimWireDamage::Kind::Cut},
        };
        SimWireDamage damage;
        // A missing kind reads as empty and fails the lookup below.
        const std::string kind = command.value("kind", std::string());
        const auto found = std::find_if(std::begin(kinds), std::end(kinds), [&](const auto &k) { return kind == k.first; });
        if (found == std::end(kinds))
            return failure("\"kind\" is not insert, drop, double or cut");
        damage.kind = found->second;
        const uint64_t zero = 0;
        const uint64_t one = 1;
        // "bytes" is required only for insert; "at" and "count" default to 0 and 1 and are limited
        // to 2048.
        if ((damage.kind == SimWireDamage::Kind::Insert && !hexMember(command, "bytes", 1024, &damage.bytes, &error))
            || !member(command, "at", 2048, &a, &zero, &error) || !member(command, "count", 2048, &b, &one, &error)
            || !member(command, "every", 0xFFFFFFFF, &c, &zero, &error))
            return failure(error);
        damage.at = size_t(a);
        damage.count = size_t(b);
        // An "every" above zero sets damage that repeats on every such answer and ignores "opcode"
        // and "skip"; with "every" 0, the default, only one upcoming answer is damaged.
        if (c > 0) {
            m_hub.damageEveryAnswer(uint32_t(c), damage);
            return {{"ok", true}};
        }
        std::optional<uint8_t> opcode;
        uint64_t skip = 0;
        if (command.contains("opcode")) {
            uint64_t op = 0;
            if (!member(command, "opcode", 127, &op, nullptr, &error))
                return failure(error);
            opcode = uint8_t(op);
        }
        if (!member(command, "skip", 0xFFFFFFFF, &skip, &zero, &error))
            return failure(error);
        m_hub.damageNextAnswer(damage, opcode, uint32_t(skip));
        return {{"ok", true}};
    }
    if (cmd == "silence" || cmd == "delayHandshake" || cmd == "advance") {
        // All three commands need "ms", limited to one day (86400000).
        if (!member(command, "ms", 24ull * 3600 * 1000, &a, nullptr, &error))
            return failure(error);
        // "after" turns the command into goSilentAfter: that many more requests are answered
        // before the silence starts.
        if (cmd == "silence" && command.contains("after")) {
            if (!member(command, "after", 0xFFFFFFFF, &b, nullptr, &error))
                return failure(error);
            m_hub.goSilentAfter(uint32_t(b), a);
        } else if (cmd == "silence") {
            m_hub.goSilent(a);
        } else if (cmd == "delayHandshake") {
            m_hub.setHandshakeDelay(a);
        } else {
            // advance works only on the manual clock; it moves time forward and then polls, so the
            // engine's timed pipes catch up to the new time.
            ManualSimClock *clock = m_hub.manualClock();
            if (!clock)
                return failure("the hub runs on real time");
            clock->advance(a);
            m_hub.poll();
        }
        return {{"ok", true}};
    }
    if (cmd == "unplug") {
        m_hub.unplug();
        return {{"ok", true}};
    }
    if (cmd == "replug") {
        if (command.contains("firmware") && !command["firmware"].is_boolean())
            return failure("\"firmware\" is not a boolean");
        // "firmware" is optional and defaults to false; the reply carries the serial string the
        // hub is now listed under.
        m_hub.replug(command.value("firmware", false));
        return {{"ok", true}, {"serial", m_hub.usbSerial()}};
    }
    if (cmd == "dump")
        return {{"ok", true}, {"state", m_hub.dumpState()}};
    if (cmd == "load") {
        if (!command.contains("state"))
            return failure("missing \"state\"");
        // loadState fills in error with the reason when the JSON is not a state.
        if (!m_hub.loadState(command["state"], &error))
            return failure(error);
        return {{"ok", true}};
    }
    if (cmd == "log") {
        json entries = json::array();
        for (const SimLogEntry &entry : m_hub.requestLog()) {
            json line = {{"t", entry.timeMs}, {"request", simHex(entry.request)}, {"answer", simHex(entry.answer)},
                         {"outcome", entry.outcome}};
            // Opcode, name and id are added only when the request has at least two bytes: byte 0
            // holds the opcode under OPCODE_MASK and byte 1 holds the request id.
            if (entry.request.size() >= 2) {
                const uint8_t opcode = entry.request[0] & HubCom::OPCODE_MASK;
                line["op"] = opcode;
                line["name"] = SimHub::opcodeName(opcode);
                line["id"] = entry.request[1];
            }
            entries.push_back(std::move(line));
        }
        return {{"ok", true}, {"log", entries}};
    }
    if (cmd == "clearLog") {
        m_hub.clearLog();
        return {{"ok", true}};
    }
    if (cmd == "status") {
        // A snapshot for tests: the listing, the fault and damage counters, the verify result, the
        // active preset and the number of probe bytes waiting.
        return {{"ok", true},
                {"plugged", m_hub.isPlugged()},
                {"firmwareListing", m_hub.listsAsFirmware()},
                {"silent", m_hub.isSilent()},
                {"damaged", m_hub.damagedFrames()},
                {"verify", m_hub.verifyResult()},
                {"activePreset", m_hub.state().value(SimKey::CurrentPreset)},
                {"probeBytes", m_hub.probeStream().pending().size()},
                {"serial", m_hub.usbSerial()}};
    }
    // The unknown name is echoed back in the error message.
    return failure("unknown command \"" + cmd + "\"");
}
