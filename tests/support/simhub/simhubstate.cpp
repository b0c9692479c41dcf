/*
 * Builds, saves and loads the whole state of a simulated hub as JSON. makeSimHubState makes a
 * fresh state from a SimHubConfig, clamping counts to the limits; simHubStateToJson writes it,
 * leaving out default pipes, free mappings, zero key heads and trailing zero annotation bytes.
 * simHubStateFromJson reads it back through Reader, which checks every field's type, range and
 * size and records the failure with its JSON path. The loader fills a local state and moves it
 * into the output only after everything has passed, including the cross-checks of preset and
 * tuning indexes; byte fields travel as hex text through simHex and simUnhex.
 */
#include "simhub/simhubstate.h"

#include <algorithm>

using nlohmann::json;

namespace {

// Written as "format" and required to match exactly on load; any other value is rejected.
constexpr int STATE_FORMAT = 1;

bool isVersionKey(uint16_t key)
{
    // The keys that hold version words, written as version text when their top byte allows it.
    return key == SimKey::HardwareVersion || key == SimKey::FirmwareVersion || key == SimKey::ActiveVersion;
}

// Reads JSON and keeps the first failure as a text naming where it happened.
class Reader
{
public:
    explicit Reader(std::string *error) : m_error(error) {}

    // Each caller returns false at once after a failure, so the text left is that of the first
    // one; with a null error pointer the text is dropped.
    bool fail(const std::string &where, const std::string &what)
    {
        if (m_error)
            *m_error = where + ": " + what;
        return false;
    }

    bool number(const json &value, const std::string &where, uint64_t max, uint64_t *out)
    {
        // Accepts unsigned numbers and signed ones of at least 0; a negative, fractional or
        // non-number value fails before any conversion.
        if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<int64_t>() >= 0))
            return fail(where, "not a non-negative integer");
        const uint64_t n = value.get<uint64_t>();
        if (n > max)
            return fail(where, "above " + std::to_string(max));
        *out = n;
        return true;
    }

    bool bytes(const json &value, const std::string &where, size_t maxBytes, SimBytes *out)
    {
        if (!value.is_string())
            return fail(where, "not a hex string");
        // Fails on text that is not whole hex byte pairs or that decodes to more than maxBytes.
        if (!simUnhex(value.get<std::string>(), out, maxBytes))
            return fail(where, "not hex of at most " + std::to_string(maxBytes) + " bytes");
        return true;
    }

    bool fixedBytes(const json &value, const std::string &where, uint8_t *out, size_t size)
    {
        SimBytes bytes;
        if (!this->bytes(value, where, size, &bytes))
            return false;
        // Shorter hex fails here, so on success the whole destination of size bytes is written.
        if (bytes.size() != size)
            return fail(where, "not " + std::to_string(size) + " bytes");
        std::copy(bytes.begin(), bytes.end(), out);
        return true;
    }

    // Decimal object keys below limit.
    bool index(const std::string &key, const std::string &where, uint64_t limit, uint64_t *out)
    {
        // At most five digits keeps stoull far from overflow; leading zeros pass, so "007" reads
        // as 7, and the limit check bounds the value before it is used as a table index.
        if (key.empty() || key.size() > 5 || !std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return fail(where, "key \"" + key + "\" is not a decimal index");
        const uint64_t n = std::stoull(key);
        if (n >= limit)
            return fail(where, "key " + key + " is not below " + std::to_string(limit));
        *out = n;
        return true;
    }

    bool names(const json &value, const std::string &where, std::array<SimBytes, SIM_PORT_NAME_COUNT> *out)
    {
        // Fewer names than SIM_PORT_NAME_COUNT are allowed; the remaining entries of the output
        // keep what they held.
        if (!value.is_array() || value.size() > SIM_PORT_NAME_COUNT)
            return fail(where, "not an array of at most 32 hex strings");
        for (size_t i = 0; i < value.size(); ++i) {
            if (!bytes(value[i], where + "[" + std::to_string(i) + "]", SIM_NAME_MAX_BYTES, &(*out)[i]))
                return false;
        }
        return true;
    }

    bool preset(const json &value, const std::string &where, SimPreset *out)
    {
        if (!value.is_object())
            return fail(where, "not an object");
        uint64_t pipeCount = 0;
        uint64_t mappingCount = 0;
        // Both counts are required because the tables are sized from them and every later index
        // check is against them.
        if (!value.contains("pipeCount") || !value.contains("mappingCount"))
            return fail(where, "no pipeCount or mappingCount");
        if (!number(value["pipeCount"], where + ".pipeCount", SIM_MAX_PIPES, &pipeCount)
            || !number(value["mappingCount"], where + ".mappingCount", SIM_MAX_MAPPINGS, &mappingCount))
            return false;
        // At least one pipe slot is required, as makeSimHubState also ensures; zero mappings are
        // allowed.
        if (pipeCount == 0)
            return fail(where + ".pipeCount", "is 0");
        // Entries not listed below keep the constructor's defaults, empty pipes and free mappings,
        // which are exactly the ones presetToJson leaves out.
        SimPreset result{uint16_t(pipeCount), uint16_t(mappingCount)};

        if (value.contains("pipes")) {
            const json &pipes = value["pipes"];
            if (!pipes.is_object())
                return fail(where + ".pipes", "not an object");
            for (const auto &[key, record] : pipes.items()) {
                uint64_t id = 0;
                // Keys such as "1" and "01" name the same slot; the one read later overwrites the
                // other.
                if (!index(key, where + ".pipes", pipeCount, &id)
                    || !fixedBytes(record, where + ".pipes." + key, result.pipes[id].bytes, sizeof(pipe_t)))
                    return false;
            }
        }
        if (value.contains("heads")) {
            const json &heads = value["heads"];
            // heads must list exactly PIPE_LIST_COUNT ids; each id is range-checked only against
            // 255, not against pipeCount.
            if (!heads.is_array() || heads.size() != PIPE_LIST_COUNT)
                return fail(where + ".heads", "not an array of 17 pipe ids");
            for (size_t i = 0; i < PIPE_LIST_COUNT; ++i) {
                uint64_t id = 0;
                if (!number(heads[i], where + ".heads[" + std::to_string(i) + "]", 255, &id))
                    return false;
                result.heads[i] = pipe_id_t(id);
            }
        }
        if (value.contains("mappings")) {
            const json &mappings = value["mappings"];
            if (!mappings.is_object())
                return fail(where + ".mappings", "not an object");
            for (const auto &[key, record] : mappings.items()) {
                uint64_t i = 0;
                if (!index(key, where + ".mappings", mappingCount, &i)
                    || !fixedBytes(record, where + ".mappings." + key, result.mappings[i].bytes, sizeof(mapping_t)))
                    return false;
            }
        }
        if (value.contains("keyHeads")) {
            const json &heads = value["keyHeads"];
            if (!heads.is_object())
                return fail(where + ".keyHeads", "not an object");
            for (const auto &[key, head] : heads.items()) {
                uint64_t k = 0;
                uint64_t h = 0;
                // keyHeads keys are bounded by MAPPING_KEY_COUNT and their values by 16 bits.
                if (!index(key, where + ".keyHeads", MAPPING_KEY_COUNT, &k)
                    || !number(head, where + ".keyHeads." + key, 0xFFFF, &h))
                    return false;
                result.keyHeads[k] = uint16_t(h);
            }
        }
        if (value.contains("description")
            && !bytes(value["description"], where + ".description", SIM_DESCRIPTION_MAX_BYTES, &result.description))
            return false;
        if (value.contains("portNames") && !names(value["portNames"], where + ".portNames", &result.portNames))
            return false;
        if (value.contains("annotations")) {
            SimBytes area;
            if (!bytes(value["annotations"], where + ".annotations", SIM_ANNOTATION_BYTES, &area))
                return false;
            // Shorter annotation text fills only the start of the area; the rest stays zero from
            // the constructor, matching presetToJson's trimming.
            std::copy(area.begin(), area.end(), result.annotations.begin());
        }
        *out = std::move(result);
        return true;
    }

private:
    std::string *m_error;
};

json presetToJson(const SimPreset &preset)
{
    json pipes = json::object();
    for (size_t id = 0; id < preset.pipes.size(); ++id) {
        // Only non-default entries are written, keyed by decimal index, so reading back restores
        // the rest as defaults.
        if (!(preset.pipes[id] == pipe_t{}))
            pipes[std::to_string(id)] = simHex(preset.pipes[id].bytes, sizeof(pipe_t));
    }
    json mappings = json::object();
    for (size_t i = 0; i < preset.mappings.size(); ++i) {
        if (!(preset.mappings[i] == mapping_free()))
            mappings[std::to_string(i)] = simHex(preset.mappings[i].bytes, sizeof(mapping_t));
    }
    json keyHeads = json::object();
    for (size_t key = 0; key < preset.keyHeads.size(); ++key) {
        if (preset.keyHeads[key] != 0)
            keyHeads[std::to_string(key)] = preset.keyHeads[key];
    }
    json portNames = json::array();
    for (const SimBytes &name : preset.portNames)
        portNames.push_back(simHex(name));
    // Example: an area ending in 100 zero bytes writes only the bytes before them; an all-zero
    // area writes empty text.
    size_t used = preset.annotations.size();
    while (used > 0 && preset.annotations[used - 1] == 0)
        --used;
    return {
        {"pipeCount", preset.pipes.size()},
        {"mappingCount", preset.mappings.size()},
        {"pipes", pipes},
        {"heads", preset.heads},
        {"mappings", mappings},
        {"keyHeads", keyHeads},
        {"description", simHex(preset.description)},
        {"portNames", portNames},
        {"annotations", simHex(preset.annotations.data(), used)},
    };
}

} // namespace

// Pipes are value-initialised, mappings free and the annotation area all zero, the same defaults
// the loader relies on.
SimPreset::SimPreset(uint16_t pipeCount, uint16_t mappingCount)
    : pipes(pipeCount), mappings(mappingCount, mapping_free()), annotations(SIM_ANNOTATION_BYTES, 0)
{
}

void SimPreset::clearPipes()
{
    std::fill(pipes.begin(), pipes.end(), pipe_t{});
    heads.fill(0);
}

void SimPreset::clearMappings()
{
    std::fill(mappings.begin(), mappings.end(), mapping_free());
    keyHeads.fill(0);
}

uint16_t SimPreset::usedPipeSlots() const
{
    // Slot 0 is always counted as used, whatever it holds; the other slots count when their type
    // is not empty.
    uint16_t used = 1;
    for (size_t id = 1; id < pipes.size(); ++id) {
        if (pipe_get_type(&pipes[id]) != PIPE_TYPE_EMPTY)
            ++used;
    }
    return used;
}

uint16_t SimPreset::usedMappings() const
{
    // A mapping counts as used when it names a pipe other than 0.
    uint16_t used = 0;
    for (const mapping_t &mapping : mappings) {
        if (mapping_get_pipe(&mapping) != 0)
            ++used;
    }
    return used;
}

uint32_t SimHubState::value(uint16_t key) const
{
    // Absent keys read as 0.
    const auto it = values.find(key);
    return it == values.end() ? 0 : it->second;
}

SimHubState makeSimHubState(const SimHubConfig &config)
{
    SimHubState state;
    state.serial = config.serial;
    // Example: pipeCount 0 becomes 1 and anything above SIM_MAX_PIPES becomes SIM_MAX_PIPES;
    // mappings may stay 0 while presets are at least 1, matching what the loader accepts.
    const uint16_t pipes = uint16_t(std::clamp<size_t>(config.pipeCount, 1, SIM_MAX_PIPES));
    const uint16_t mappings = uint16_t(std::min<size_t>(config.mappingCount, SIM_MAX_MAPPINGS));
    const size_t presets = std::clamp<size_t>(config.presetCount, 1, SIM_MAX_PRESETS);
    state.values = {
        {SimKey::HardwareVersion, config.hardwareVersion},
        {SimKey::FirmwareVersion, config.firmwareVersion},
        {SimKey::Model, config.model},
        {SimKey::TransferState, 0},
        {SimKey::Mode, config.mode},
        {SimKey::PageSize, config.pageSize},
        {SimKey::PageCount, config.pageCount},
        {SimKey::ChunkSelector, 0},
        {SimKey::UpgradeFlag, 0},
        {SimKey::PresetModified, 0},
        {SimKey::ButtonHoldAction, 0},
        {SimKey::ButtonOutputPorts, 0x01},
        {SimKey::ButtonMessageLimit, std::min<uint32_t>(config.buttonMessageLimit, SIM_MAX_BUTTON_MESSAGE)},
        {SimKey::CurrentPreset, 0},
        {SimKey::ProgramChangeInput, 0xFF},
        {SimKey::LearnMessage, 0},
        {SimKey::UpdateLock, 0},
        {SimKey::TuningWriteSlot, 0xFFFFFFFF},
        {SimKey::DeviceInfoBracket, 0},
        {SimKey::ChunkSize, config.chunkSize},
        {SimKey::ActiveVersion, config.firmwareVersion},
        {SimKey::PresetSelector, 255},
        {SimKey::CompatibilityLevel, config.compatibilityLevel},
        {SimKey::InitialPresetMode, 0},
        {SimKey::StoredPresetSlot, 0},
        {SimKey::StoredSlotMask, 0},
        {SimKey::ProbeSwitch, 0},
        {SimKey::UsbId, 0x16D00C9C},
        {SimKey::ProbeFormat, 0},
    };
    // The device name is cut to at most SIM_NAME_MAX_BYTES bytes.
    state.deviceName.assign(config.deviceName.begin(),
                            config.deviceName.begin() + std::min(config.deviceName.size(), SIM_NAME_MAX_BYTES));
    state.active = SimPreset(pipes, mappings);
    // Every stored preset gets the active preset's capacities, which the loader requires of all
    // presets.
    state.presets.assign(presets, SimPreset(pipes, mappings));
    state.microtunings.resize(std::min<size_t>(config.microtuningCount, SIM_MAX_MICROTUNINGS));
    return state;
}

json simHubStateToJson(const SimHubState &state)
{
    json values = json::object();
    for (const auto &[key, value] : state.values) {
        // A version key is written as text only when its top byte is 0; other words, and all other
        // keys, stay numbers, and the loader accepts either form for any key.
        if (isVersionKey(key) && (value >> 24) == 0)
            values[std::to_string(key)] = simVersionText(value);
        else
            values[std::to_string(key)] = value;
    }
    json defaultNames = json::array();
    for (const SimBytes &name : state.defaultPortNames)
        defaultNames.push_back(simHex(name));
    json filters = json::array();
    for (const auto &filter : state.probeFilters)
        filters.push_back(simHex(filter.data(), filter.size()));
    json presets = json::array();
    for (const SimPreset &preset : state.presets)
        presets.push_back(presetToJson(preset));
    json tunings = json::array();
    for (const SimMicrotuning &tuning : state.microtunings)
        tunings.push_back({{"values", tuning.values}, {"name", simHex(tuning.name)}});
    return {
        {"format", STATE_FORMAT},
        {"serial", state.serial},
        {"values", values},
        {"deviceName", simHex(state.deviceName)},
        {"defaultPortNames", defaultNames},
        {"defaultPortNameLengths", simHex(state.defaultPortNameLengths)},
        {"buttonMessage", simHex(state.buttonMessage)},
        {"probe", {{"targets", state.probeTargets}, {"filters", filters}}},
        {"active", presetToJson(state.active)},
        {"presets", presets},
        {"microtunings", tunings},
    };
}

bool simHubStateFromJson(const json &in, SimHubState *out, std::string *error)
{
    Reader read(error);
    // Cleared first, so the error text is empty on success.
    if (error)
        error->clear();
    if (!in.is_object())
        return read.fail("state", "not an object");
    // A missing or different format fails before anything else is read.
    if (!in.contains("format") || in["format"] != STATE_FORMAT)
        return read.fail("format", "not " + std::to_string(STATE_FORMAT));

    // Everything is read into this local state; the output changes only after all checks pass, so
    // a failure leaves it as it was.
    SimHubState state;
    // serial is required and at most SIM_NAME_MAX_BYTES characters long.
    if (!in.contains("serial") || !in["serial"].is_string() || in["serial"].get<std::string>().size() > SIM_NAME_MAX_BYTES)
        return read.fail("serial", "not a text of at most 32 characters");
    state.serial = in["serial"].get<std::string>();

    if (!in.contains("values") || !in["values"].is_object())
        return read.fail("values", "not an object");
    for (const auto &[key, value] : in["values"].items()) {
        uint64_t k = 0;
        // Keys must be decimal below 0x10000 so they fit the 16-bit key; only keys present are
        // set, so absent ones read as 0 through value().
        if (!read.index(key, "values", 0x10000, &k))
            return false;
        uint32_t word = 0;
        // A string is parsed as version text; anything else must be a number that fits 32 bits.
        if (value.is_string()) {
            if (!simParseVersion(value.get<std::string>(), &word))
                return read.fail("values." + key, "not a version text");
        } else {
            uint64_t n = 0;
            if (!read.number(value, "values." + key, 0xFFFFFFFF, &n))
                return false;
            word = uint32_t(n);
        }
        state.values[uint16_t(k)] = word;
    }

    if (in.contains("deviceName") && !read.bytes(in["deviceName"], "deviceName", SIM_NAME_MAX_BYTES, &state.deviceName))
        return false;
    if (in.contains("defaultPortNames") && !read.names(in["defaultPortNames"], "defaultPortNames", &state.defaultPortNames))
        return false;
    if (in.contains("defaultPortNameLengths")
        && !read.bytes(in["defaultPortNameLengths"], "defaultPortNameLengths", SIM_PORT_NAME_COUNT,
                       &state.defaultPortNameLengths))
        return false;
    if (in.contains("buttonMessage")
        && !read.bytes(in["buttonMessage"], "buttonMessage", SIM_MAX_BUTTON_MESSAGE, &state.buttonMessage))
        return false;

    if (in.contains("probe")) {
        const json &probe = in["probe"];
        if (!probe.is_object())
            return read.fail("probe", "not an object");
        if (probe.contains("targets")) {
            const json &targets = probe["targets"];
            // targets and filters, when present, must each hold exactly SIM_PROBE_SLOTS entries;
            // absent ones keep the state's defaults.
            if (!targets.is_array() || targets.size() != SIM_PROBE_SLOTS)
                return read.fail("probe.targets", "not an array of 4 pipe ids");
            for (size_t i = 0; i < SIM_PROBE_SLOTS; ++i) {
                uint64_t id = 0;
                if (!read.number(targets[i], "probe.targets", 255, &id))
                    return false;
                state.probeTargets[i] = uint8_t(id);
            }
        }
        if (probe.contains("filters")) {
            const json &filters = probe["filters"];
            if (!filters.is_array() || filters.size() != SIM_PROBE_SLOTS)
                return read.fail("probe.filters", "not an array of 4 hex strings");
            for (size_t i = 0; i < SIM_PROBE_SLOTS; ++i) {
                if (!read.fixedBytes(filters[i], "probe.filters", state.probeFilters[i].data(), SIM_PROBE_FILTER_BYTES))
                    return false;
            }
        }
    }

    // active is required and read first, because every stored preset's capacities are compared
    // with it.
    if (!in.contains("active"))
        return read.fail("active", "missing");
    if (!read.preset(in["active"], "active", &state.active))
        return false;
    // Between 1 and SIM_MAX_PRESETS presets are required, each checked like active.
    if (!in.contains("presets") || !in["presets"].is_array() || in["presets"].empty()
        || in["presets"].size() > SIM_MAX_PRESETS)
        return read.fail("presets", "not an array of 1 to 128 presets");
    for (size_t i = 0; i < in["presets"].size(); ++i) {
        SimPreset preset;
        const std::string where = "presets[" + std::to_string(i) + "]";
        if (!read.preset(in["presets"][i], where, &preset))
            return false;
        if (preset.pipes.size() != state.active.pipes.size() || preset.mappings.size() != state.active.mappings.size())
            return read.fail(where, "capacity differs from the active preset's");
        state.presets.push_back(std::move(preset));
    }

    if (in.contains("microtunings")) {
        const json &tunings = in["microtunings"];
        if (!tunings.is_array() || tunings.size() > SIM_MAX_MICROTUNINGS)
            return read.fail("microtunings", "not an array of at most 8 slots");
        for (size_t i = 0; i < tunings.size(); ++i) {
            const std::string where = "microtunings[" + std::to_string(i) + "]";
            const json &tuning = tunings[i];
            SimMicrotuning slot;
            // Each slot needs a values array of at most SIM_TUNING_MAX_VALUES entries; name is
            // optional.
            if (!tuning.is_object() || !tuning.contains("values") || !tuning["values"].is_array()
                || tuning["values"].size() > SIM_TUNING_MAX_VALUES)
                return read.fail(where, "values are not an array of at most 127 numbers");
            for (const json &value : tuning["values"]) {
                uint64_t n = 0;
                // Tuning values take any non-negative integer that fits 64 bits.
                if (!read.number(value, where + ".values", UINT64_MAX, &n))
                    return false;
                slot.values.push_back(n);
            }
            if (tuning.contains("name") && !read.bytes(tuning["name"], where + ".name", SIM_TUNING_NAME_BYTES, &slot.name))
                return false;
            state.microtunings.push_back(std::move(slot));
        }
    }

    // Values that index the tables above must stay inside them.
    const uint32_t selector = state.value(SimKey::PresetSelector);
    // A PresetSelector of 255 passes without a slot; any other selector must be below the preset
    // count.
    if (selector != 255 && selector >= state.presets.size())
        return read.fail("values.44", "selects no preset slot");
    // An absent CurrentPreset or StoredPresetSlot reads as 0, which passes because at least one
    // preset exists.
    if (state.value(SimKey::CurrentPreset) >= state.presets.size())
        return read.fail("values.27", "names no preset slot");
    if (state.value(SimKey::StoredPresetSlot) >= state.presets.size())
        return read.fail("values.47", "names no preset slot");
    const uint32_t tuningSlot = state.value(SimKey::TuningWriteSlot);
    // Slots at or above SIM_MAX_MICROTUNINGS, such as the 0xFFFFFFFF that makeSimHubState sets,
    // pass unchecked; smaller ones must name a loaded slot.
    if (tuningSlot < SIM_MAX_MICROTUNINGS && tuningSlot >= state.microtunings.size())
        return read.fail("values.35", "selects no microtuning slot");

    *out = std::move(state);
    return true;
}

std::string simHex(const uint8_t *data, size_t count)
{
    // Lowercase, two digits per byte, high nibble first; count 0 gives empty text.
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        text.push_back(digits[data[i] >> 4]);
        text.push_back(digits[data[i] & 15]);
    }
    return text;
}

// Example: "0a 1F" gives the bytes 0x0a and 0x1f; spaces may stand only between byte pairs, so "0
// a" fails, and an odd digit count such as "0a1" fails at the end.
bool simUnhex(const std::string &text, SimBytes *out, size_t maxBytes)
{
    // Decoding goes into a local buffer, so the output changes only on success.
    SimBytes bytes;
    int high = -1;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c == ' ' && high < 0)
            continue;
        else
            return false;
        if (high < 0) {
            high = digit;
            continue;
        }
        // The limit is checked before each byte is added, so maxBytes 0 accepts only text with no
        // digits.
        if (bytes.size() == maxBytes)
            return false;
        bytes.push_back(uint8_t(high << 4 | digit));
        high = -1;
    }
    if (high >= 0)
        return false;
    *out = std::move(bytes);
    return true;
}
