// The editor's serial port layer over the in-process serial back-end of simulated hubs: listing
// as the hub shows itself, unplugging and replugging (also as "FW_"), and whole requests through
// SerialAPI and CommTransport's reader thread, without a pty.

#include "device/commtransport.h"
#include "device/devicetimeouts.h"
#include "device/hubcomendpoint.h"
#include "device/serialapi.h"
#include "simhub/simhubserialbackend.h"
#include "simhubrig.h"

#include <gtest/gtest.h>

namespace {

struct Rig
{
    Rig()
        : clock(std::make_shared<ManualSimClock>(0)), hub(std::make_shared<SimHub>(SimHubConfig(), clock)),
          port(std::make_shared<SimHubPort>("/sim/hub0", hub))
    {
        auto made = std::make_unique<SimHubSerialBackend>();
        made->add(port);
        backend = made.get();
        api = std::make_unique<SerialAPI>(std::move(made));
    }

    // One request through the port layer; the answer packet, or empty.
    SimBytes request(const std::string &packetHex)
    {
        const SimBytes packet = unhex(packetHex);
        if (api->write(1, packet.data(), uint32_t(packet.size())) != int32_t(packet.size()))
            return {};
        uint8_t buffer[1024];
        const int32_t n = api->read(1, buffer, sizeof buffer);
        return n > 0 ? SimBytes(buffer, buffer + n) : SimBytes();
    }

    std::shared_ptr<ManualSimClock> clock;
    std::shared_ptr<SimHub> hub;
    std::shared_ptr<SimHubPort> port;
    SimHubSerialBackend *backend = nullptr;
    std::unique_ptr<SerialAPI> api;
};

class PortsSeen : public ICommAPI::IListener
{
public:
    void portsChanged(const std::vector<CommPortRef> &added, const std::vector<CommPortRef> &removed) override
    {
        this->added += int(added.size());
        this->removed += int(removed.size());
    }
    int added = 0;
    int removed = 0;
};

TEST(SimHubSerialBackend, TheHubIsListedUnderItsSerialAndAnswersThroughSerialApi)
{
    Rig rig;
    ASSERT_EQ(rig.api->portIds().size(), 1u);
    EXPECT_STREQ(rig.api->portName(1), "ZT-0000001");
    ASSERT_TRUE(rig.api->open(1)) << rig.api->lastError(1);
    // The resync's 1024 zeros reached the hub as empty frames and nothing else.
    EXPECT_TRUE(rig.hub->requestLog().empty());
    EXPECT_EQ(hex(rig.request("01 09")), "81 09 09");
    EXPECT_EQ(hex(rig.request("03 0A 00 01")), "83 0A 00 01 00 01 08 10");
    EXPECT_EQ(hex(rig.request("0B 0B 00 02")), "8B 0B 00 02 0A 5A 54 2D 30 30 30 30 30 30 31");
}

TEST(SimHubSerialBackend, UnplugAndReplugAsFirmware)
{
    Rig rig;
    PortsSeen seen;
    rig.api->setListener(&seen);
    ASSERT_TRUE(rig.api->open(1));
    rig.port->withHub([](SimHub &hub) { hub.unplug(); });
    EXPECT_TRUE(rig.request("01 01").empty());
    rig.api->refreshPorts();
    EXPECT_EQ(seen.removed, 1);
    EXPECT_FALSE(rig.api->hasHandle(1));

    // Back as the bootloader shows itself: "FW_" and the serial, the same port id.
    rig.port->withHub([](SimHub &hub) { hub.replug(true); });
    rig.api->refreshPorts();
    EXPECT_EQ(seen.added, 1);
    ASSERT_EQ(rig.api->portIds().size(), 1u);
    EXPECT_STREQ(rig.api->portName(1), "ZT-0000001");
    ASSERT_TRUE(rig.api->open(1));
    EXPECT_EQ(hex(rig.request("01 02")), "81 02 02");
}

TEST(SimHubSerialBackend, DelayedAnswersWaitForTheHubClock)
{
    Rig rig;
    ASSERT_TRUE(rig.api->open(1));
    rig.port->withHub([](SimHub &hub) { hub.setHandshakeDelay(30); });
    EXPECT_TRUE(rig.request("01 03").empty());
    rig.clock->advance(30);
    uint8_t buffer[64];
    ASSERT_EQ(rig.api->read(1, buffer, sizeof buffer), 3);
    EXPECT_EQ(hex(buffer, 3), "81 03 03");
}

TEST(SimHubSerialBackend, EndpointOverCommTransportAndItsReaderThread)
{
    ScopedDeviceTimeouts timeouts({5000, 20, 10});
    Rig rig;
    ASSERT_TRUE(rig.api->open(1));
    CommTransport transport(rig.api.get(), 1, rig.api.get(), 1);
    HubCom::Endpoint endpoint;
    RecordingListener listener;
    endpoint.setTransport(&transport);
    endpoint.setListener(&listener);

    const auto awaitOne = [&]() {
        uint8_t buffer[1024];
        const uint32_t n = transport.receive(buffer, sizeof buffer, 5000);
        return n > 0 ? endpoint.handlePacket(buffer, n) : uint8_t(0);
    };
    ASSERT_NE(endpoint.handshake(), 0);
    EXPECT_EQ(awaitOne(), 1);
    const uint8_t id = endpoint.getValue(1);
    EXPECT_EQ(awaitOne(), id);
    ASSERT_EQ(listener.calls.size(), 1u);
    EXPECT_EQ(listener.calls[0], "value " + std::to_string(id) + " 1 67600");

    // A failure forced while the reader runs comes back as the status.
    rig.port->withHub([](SimHub &hub) { hub.failRequests(3, 5, 1); });
    const uint8_t failed = endpoint.getValue(1);
    EXPECT_EQ(awaitOne(), 0);
    EXPECT_EQ(listener.calls.back(), "status " + std::to_string(failed) + " 5");
    transport.stopReader();
}

} // namespace
