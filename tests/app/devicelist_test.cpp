// The hubs offered to the loopback interface, scanned over simulated hubs.

#include "app/devicelist.h"

#include "device/devicetimeouts.h"
#include "device/serialapi.h"
#include "simhub/simhubserialbackend.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Limits each probe's reply wait to 50 ms for as long as the ScopedDeviceTimeouts below lives.
DeviceTimeouts shortProbeTimeouts()
{
    DeviceTimeouts t;
    t.probeReplyMs = 50;
    return t;
}

// Two hubs, "ZT-0000001" on port 1 and "ZT-0000002" on port 2.
struct TwoHubs
{
    // Declared first, so it is constructed before the hubs and destroyed after them.
    ScopedDeviceTimeouts timeouts{shortProbeTimeouts()};
    std::shared_ptr<ManualSimClock> clock = std::make_shared<ManualSimClock>(0);
    std::unique_ptr<SerialAPI> api;

    TwoHubs()
    {
        auto backend = std::make_unique<SimHubSerialBackend>();
        for (int i = 0; i < 2; ++i) {
            SimHubConfig config;
            // Hub i gets the serial "ZT-000000" plus i + 1 and the path "/sim/hub" plus i.
            // portOf(i) gives port number i + 1.
            config.serial = "ZT-000000" + std::to_string(i + 1);
            auto hub = std::make_shared<SimHub>(config, clock);
            backend->add(std::make_shared<SimHubPort>("/sim/hub" + std::to_string(i), hub));
        }
        api = std::make_unique<SerialAPI>(std::move(backend));
    }
    CommPortRef portOf(int i) { return CommPortRef(api.get(), int32_t(i + 1)); }
    // The record a scan gives for hub i.
    ZentrelFinder::Zentrel scanned(int i)
    {
        std::vector<ZentrelFinder::Zentrel> all;
        // A scan with no current device, so both hubs are probed.
        listAvailableDevices(api.get(), nullptr, &all);
        EXPECT_EQ(all.size(), 2u);
        return all.at(size_t(i));
    }
};

std::vector<std::string> serials(const std::vector<ZentrelFinder::Zentrel> &hubs)
{
    std::vector<std::string> texts;
    for (const ZentrelFinder::Zentrel &hub : hubs)
        texts.emplace_back(hub.serialNumber.text());
    return texts;
}

TEST(DeviceList, EveryHubWithoutADeviceInUse)
{
    TwoHubs rig;
    // The vector is prefilled with three entries and comes back with two, so the scan replaces the
    // contents rather than appending. A null api leaves it empty.
    std::vector<ZentrelFinder::Zentrel> hubs(3);
    listAvailableDevices(rig.api.get(), nullptr, &hubs);
    EXPECT_EQ(serials(hubs), (std::vector<std::string>{"ZT-0000001", "ZT-0000002"}));
    listAvailableDevices(nullptr, nullptr, &hubs);
    EXPECT_TRUE(hubs.empty());
}

TEST(DeviceList, TheDeviceInUseIsNotProbedAndComesFirst)
{
    struct Case
    {
        const char *name;
        bool connected;
        bool connecting;
        bool invalidSerial;
        std::vector<std::string> serials;
    };
    // The current device is always hub 2 on port 2. When connected, its port is not probed and its
    // record goes first, even with an empty serial. When only connecting, the port is skipped and
    // no record is added.
    const Case cases[] = {
        {"connected: skipped, then put first", true, false, false, {"ZT-0000002", "ZT-0000001"}},
        {"connected without a valid serial: the port decides", true, false, true, {"", "ZT-0000001"}},
        {"connecting: skipped, not added", false, true, false, {"ZT-0000001"}},
        {"neither: scanned like the others", false, false, false, {"ZT-0000001", "ZT-0000002"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TwoHubs rig;
        CurrentDevice current;
        current.record = rig.scanned(1);
        if (c.invalidSerial)
            current.record.serialNumber = HubSerialNumber();
        current.connected = c.connected;
        current.connecting = c.connecting;
        std::vector<ZentrelFinder::Zentrel> hubs;
        listAvailableDevices(rig.api.get(), &current, &hubs);
        std::vector<std::string> got = serials(hubs);
        EXPECT_EQ(got, c.serials);
        if (c.connected) {
            // The record put first keeps the current device's port, port 2.
            EXPECT_EQ(hubs.front().inputPort, rig.portOf(1));
        }
    }
}

TEST(DeviceList, AConnectedDeviceTheScanListedIsNotAddedTwice)
{
    TwoHubs rig;
    CurrentDevice current;
    current.record = rig.scanned(0);
    // The record names port 2, so port 1 is probed and finds the same serial number.
    current.record.inputPort = current.record.outputPort = rig.portOf(1);
    current.connected = true;
    std::vector<ZentrelFinder::Zentrel> hubs;
    listAvailableDevices(rig.api.get(), &current, &hubs);
    EXPECT_EQ(serials(hubs), (std::vector<std::string>{"ZT-0000001"}));
}

} // namespace
