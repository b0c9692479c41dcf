#pragma once

// The main window over an in-process simulated hub, for the tests of the window with a hub: the
// seams' stand-ins, shortened time-outs, a hub on one simulated port, and (for the backup, Button
// and firmware tests) the hub's request log as lines (device/syncrig.h's requestLine).

#include "windowrig.h"

#include "device/syncrig.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace app_test {

// The window with the restore's result under the test's control.
class HubTestWindow : public zentrel_editor
{
public:
    using zentrel_editor::zentrel_editor;

    std::optional<int> restoreResult;
    int restores = 0;

    int restoreMemory(const ZentrelMemory &image, ZentrelSync *sync) override
    {
        ++restores;
        return restoreResult ? *restoreResult : zentrel_editor::restoreMemory(image, sync);
    }
};

// The window with its store command recorded instead of run.
class RecordingWindow : public zentrel_editor
{
public:
    using zentrel_editor::zentrel_editor;
    void deviceSave(uint8_t slot) override { saves.push_back(slot); }
    std::vector<int> saves;
};

// Short request time-outs for a simulated hub that answers at once; the other time-outs as the
// program has them.
inline DeviceTimeouts shortRequestTimeouts()
{
    DeviceTimeouts t;
    t.requestMs = 150;
    t.slowRequestMs = 300;
    return t;
}

// Whether the rig opens its window when built; a test that first prepares the hub or the settings
// builds the rig with Later and calls openWindow().
enum class OpenWindow { Now, Later };

// The main window of type Window over hubs on simulated ports "/sim/hub0", "/sim/hub1", ... on one
// manual clock (answers leave at once; nothing advances unless a test says so). `hub` and `port`
// are the first hub's.
template <class Window>
struct BasicHubWindowRig
{
    ScopedDeviceTimeouts timeouts;
    SeamLog log;
    ScopedSeams seams{log};
    std::shared_ptr<ManualSimClock> clock = std::make_shared<ManualSimClock>(0);
    std::vector<std::shared_ptr<SimHubPort>> ports;
    std::shared_ptr<SimHub> hub;
    std::shared_ptr<SimHubPort> port;
    std::unique_ptr<SerialAPI> serial;
    std::unique_ptr<Window> window;

    explicit BasicHubWindowRig(const SimHubConfig &config = SimHubConfig(),
                               const DeviceTimeouts &deviceTimeouts = shortSyncTimeouts(),
                               OpenWindow open = OpenWindow::Now)
        : BasicHubWindowRig(std::vector<SimHubConfig>{config}, deviceTimeouts, open)
    {
    }
    // One hub per config, each first prepared (when given) before its port exists.
    BasicHubWindowRig(const std::vector<SimHubConfig> &configs, const DeviceTimeouts &deviceTimeouts,
                      OpenWindow open, const std::function<void(SimHub &)> &prepare = nullptr)
        : timeouts(deviceTimeouts)
    {
        int n = 0;
        for (const SimHubConfig &config : configs) {
            auto simulated = std::make_shared<SimHub>(config, clock);
            if (prepare)
                prepare(*simulated);
            ports.push_back(std::make_shared<SimHubPort>("/sim/hub" + std::to_string(n++), simulated));
            if (!hub) {
                hub = simulated;
                port = ports.back();
            }
        }
        serial = simulatedSerial(ports);
        if (open == OpenWindow::Now)
            openWindow();
    }
    ~BasicHubWindowRig()
    {
        window.reset();
        qApp->setProperty("editorUiTestMode", QVariant());
    }
    BasicHubWindowRig(const BasicHubWindowRig &) = delete;
    BasicHubWindowRig &operator=(const BasicHubWindowRig &) = delete;

    void openWindow()
    {
        qApp->setProperty("editorUiTestMode", true);
        window = std::make_unique<Window>(nullptr, serial.get());
    }
};

struct HubWindowRig : BasicHubWindowRig<HubTestWindow>
{
    using BasicHubWindowRig::BasicHubWindowRig;

    ZentrelSync &sync() { return window->hubMirror(); }
    int32_t connect()
    {
        version_info_t hardware, firmware;
        uint32_t mode = 0;
        const CommPortRef ref(window->commApi(), 1);
        return sync().connectDevice(hardware, firmware, mode, 0, ref, ref);
    }
    // Connects; once connected the mirror is marked in sync with the hub. The connect's code.
    int32_t connectInSync()
    {
        const int32_t result = connect();
        if (result == ZentrelSync::CONNECT_OK)
            sync().setStatus(ZentrelSync::STATUS_IN_SYNC);
        return result;
    }
    std::vector<std::string> requests()
    {
        return port->withHub([](SimHub &h) {
            std::vector<std::string> lines;
            for (const SimLogEntry &entry : h.requestLog())
                lines.push_back(requestLine(entry.request));
            return lines;
        });
    }
    int countRequests(const std::string &prefix)
    {
        int n = 0;
        for (const std::string &line : requests())
            n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    // Requests that change the hub (every Set..., Command, ClearStore).
    int writes()
    {
        int n = 0;
        for (const std::string &line : requests())
            n += line.rfind("Set", 0) == 0 || line.rfind("Command", 0) == 0 || line.rfind("ClearStore", 0) == 0;
        return n;
    }
    void clearLog()
    {
        port->withHub([](SimHub &h) { h.clearLog(); });
    }
};

} // namespace app_test
