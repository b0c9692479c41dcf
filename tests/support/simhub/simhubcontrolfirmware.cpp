// The control commands of a simulated hub's firmware updates: the erase and restart delays and
// a look at the flash memory.

#include "simhub/simhubcontrol.h"

using nlohmann::json;

namespace {

// The ceiling of delayErase and delayReboot: 24 h × 3600 s × 1000 ms, that is 86,400,000 ms.
constexpr uint64_t MAX_DELAY_MS = 24ull * 3600 * 1000;

} // namespace

// Answers only delayErase, delayReboot and flash; any other command gives nullopt, so the caller
// goes on to its own commands.
std::optional<json> SimHubControl::handleFirmwareCommand(const std::string &cmd, const json &command)
{
    if (cmd == "delayErase" || cmd == "delayReboot") {
        // The key is looked up only after contains() confirms it, so a command without "ms" gets
        // the error answer rather than a read of an absent field.
        const json *ms = command.contains("ms") ? &command["ms"] : nullptr;
        // Unsigned numbers and non-negative signed integers pass. Negatives, floats, strings and
        // anything over MAX_DELAY_MS fail. The sign test runs first, so get<uint64_t> never
        // converts a negative.
        if (!ms || !(ms->is_number_unsigned() || (ms->is_number_integer() && ms->get<int64_t>() >= 0))
            || ms->get<uint64_t>() > MAX_DELAY_MS)
            return json{{"ok", false}, {"error", "\"ms\" is not a delay of at most a day"}};
        if (cmd == "delayErase")
            m_hub.setEraseDelay(ms->get<uint64_t>());
        else
            m_hub.setRebootDelay(ms->get<uint64_t>());
        return json{{"ok", true}};
    }
    if (cmd == "flash") {
        // A read-only snapshot of the flash and restart state; the command changes nothing.
        const SimFlash &flash = m_hub.flash();
        json committed = json::array();
        // Each element of committedPages becomes a JSON boolean, in the same order.
        for (const bool page : flash.committedPages())
            committed.push_back(page);
        return json{{"ok", true},
                    {"erased", flash.isErased()},
                    {"begun", flash.isBegun()},
                    {"sectionClosed", flash.isSectionClosed()},
                    {"complete", flash.isComplete()},
                    {"pageSize", flash.pageSize()},
                    {"commits", flash.commits()},
                    {"committedPages", committed},
                    {"installedFirmware", simVersionText(m_hub.installedFirmwareVersion())},
                    {"restarting", m_hub.isRestarting()},
                    {"section", simHex(flash.section())},
                    {"image", simHex(flash.image())}};
    }
    return std::nullopt;
}
