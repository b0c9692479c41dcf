// Control lines for the simulated hub, state JSON included: every line gets one JSON answer with
// "ok", a refused state leaves the hub as it was, and an accepted one dumps back as it loaded. A
// line is parsed once (the target hands the parsed command to the control as handleLine does).

#include "simhub/simhubcontrol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    SimHubConfig config;
    config.presetCount = 2;
    config.pipeCount = 16;
    config.mappingCount = 8;
    SimHub hub(config);
    SimHubControl control(hub);
    const std::string text(reinterpret_cast<const char *>(data), size);
    size_t start = 0;
    for (int lines = 0; start <= text.size() && lines < 64; ++lines) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;

        const nlohmann::json command = nlohmann::json::parse(line, nullptr, false);
        const bool isLoad = command.is_object() && command.contains("cmd") && command["cmd"] == "load";
        // The state before a load, to compare with after a refused one (copied for loads only).
        const SimHubState before = isLoad ? hub.state() : SimHubState();
        // A line that is JSON is handled as handleLine would after its parse, and its answer
        // written as handleLine writes it; a line that is not goes through handleLine whole.
        nlohmann::json answer;
        if (command.is_discarded()) {
            answer = nlohmann::json::parse(control.handleLine(line), nullptr, false);
        } else {
            answer = control.handle(command);
            (void)answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        }
        if (!answer.is_object() || !answer.contains("ok") || !answer["ok"].is_boolean())
            abort();
        if (isLoad && !answer["ok"].get<bool>() && !(hub.state() == before))
            abort(); // a refused state changes nothing
        if (isLoad && answer["ok"].get<bool>()) {
            SimHubState again;
            std::string error;
            if (!simHubStateFromJson(hub.dumpState(), &again, &error) || !(again == hub.state()))
                abort(); // what was loaded dumps and loads back as itself
        }
    }
    return 0;
}
