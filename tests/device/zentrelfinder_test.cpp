// Hub discovery against simulated hubs on in-process serial ports (the real SerialAPI over the
// simulator's back-end, no reader thread): identification and its texts, skipped ports, the list
// of found hubs and what each scan reports, hubs that answer late, refuse or answer something
// else, and the probe's wait for a reply, which sleeps on the port between reads.

#include "device/devicekeys.h"
#include "device/devicetimeouts.h"
#include "device/hclistener.h"
#include "device/hubcomtestsupport.h"
#include "device/outtransport.h"
#include "device/serialapi.h"
#include "device/zentrelfinder.h"
#include "simhub/simhubserialbackend.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_zentrelfinder_test {

namespace {

using Hubs = std::vector<ZentrelFinder::Zentrel>;

DeviceTimeouts shortProbeTimeouts()
{
    DeviceTimeouts t;
    t.probeReplyMs = 50; // in-process hubs answer at once; only a hub made to fail waits it out
    return t;
}

SimHubConfig hub(const std::string &serial, uint32_t firmware = simVersionWord(1, 16, 8), uint32_t model = 1,
                 const std::string &name = std::string())
{
    SimHubConfig config;
    config.serial = serial;
    config.firmwareVersion = firmware;
    config.model = model;
    config.deviceName = name;
    return config;
}

// Simulated hubs, each on its own port, behind one SerialAPI; the hubs' clocks stand still.
class FinderRig
{
public:
    explicit FinderRig(const std::vector<SimHubConfig> &configs) : m_timeouts(shortProbeTimeouts())
    {
        auto backend = std::make_unique<SimHubSerialBackend>();
        for (size_t i = 0; i < configs.size(); ++i) {
            hubs.push_back(std::make_shared<SimHub>(configs[i], clock));
            ports.push_back(std::make_shared<SimHubPort>("/sim/hub" + std::to_string(i), hubs.back()));
            backend->add(ports.back());
        }
        api = std::make_unique<SerialAPI>(std::move(backend));
    }

    // The port layer's reference to the port of hub i (ids follow the listing order).
    CommPortRef portOf(size_t i) { return CommPortRef(api.get(), int32_t(i + 1)); }

private:
    ScopedDeviceTimeouts m_timeouts;

public:
    std::shared_ptr<ManualSimClock> clock = std::make_shared<ManualSimClock>(0);
    std::vector<std::shared_ptr<SimHub>> hubs;
    std::vector<std::shared_ptr<SimHubPort>> ports;
    std::unique_ptr<SerialAPI> api;
};

class RecordingListener : public ZentrelFinder::IListener
{
public:
    void hubsChanged(const Hubs &added, const Hubs &removed) override
    {
        ++calls;
        lastAdded = descriptions(added);
        lastRemoved = descriptions(removed);
    }
    static std::vector<QString> descriptions(const Hubs &hubs)
    {
        std::vector<QString> texts;
        for (const ZentrelFinder::Zentrel &hub : hubs)
            texts.push_back(hub.description);
        return texts;
    }

    int calls = 0;
    std::vector<QString> lastAdded;
    std::vector<QString> lastRemoved;
};

TEST(ZentrelFinder, IdentifiesAHubByNameVersionAndSerial)
{
    const uint32_t firmware = 0x00011003; // 1.3.16: minor in bits 0-7, patch in bits 8-15
    struct Case
    {
        const char *name;
        uint32_t model;
        std::string deviceName;
        const char *description;
    };
    const Case cases[] = {
        {"a Mini without a name", 2, "", "Zentrel Mini v1.3.16 ZT-0000001"},
        {"a hub without a name", 1, "", "Zentrel v1.3.16 ZT-0000001"},
        {"a named hub", 1, "Studio", "Studio v1.3.16 ZT-0000001"},
        {"a named Mini", 2, "Studio", "Studio v1.3.16 ZT-0000001"},
        {"a name of 32 bytes", 1, std::string(32, 'n'), "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn v1.3.16 ZT-0000001"},
        {"a UTF-8 name", 1, "B\xC3\xBChne", "B\xC3\xBChne v1.3.16 ZT-0000001"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FinderRig rig({hub("ZT-0000001", firmware, c.model, c.deviceName)});
        ZentrelFinder finder(rig.api.get());
        finder.findHubs(true);
        const Hubs found = finder.hubs();
        ASSERT_EQ(found.size(), 1u);
        const ZentrelFinder::Zentrel &z = found.front();
        EXPECT_EQ(z.description, QString::fromUtf8(c.description));
        EXPECT_EQ(z.firmwareVersion, firmware);
        EXPECT_EQ(z.hardwareVersion, simVersionWord(1, 0, 0));
        EXPECT_EQ(z.model, c.model);
        EXPECT_EQ(z.mode, 2u);
        EXPECT_STREQ(z.serialNumber.text(), "ZT-0000001");
        EXPECT_EQ(z.inputPort, rig.portOf(0));
        EXPECT_EQ(z.outputPort, rig.portOf(0));
        // The finder leaves a found hub's port open for the connection.
        EXPECT_TRUE(rig.api->isOpen(1));
    }
}

TEST(ZentrelFinder, ANameTheHubCannotHoldIsNotShown)
{
    // Answers of the name item with 33 bytes and with none: the hub is listed by its model.
    for (const uint8_t count : {uint8_t(33), uint8_t(0)}) {
        SCOPED_TRACE(int(count));
        FinderRig rig({hub("ZT-0000001", simVersionWord(1, 16, 8), 2, "Studio")});
        rig.hubs[0]->setAnswerRewriter([count](const SimBytes &request, SimBytes &answer) {
            if (request.size() == 4 && request[0] == 0x0B && request[3] == DeviceKey::DeviceName) {
                answer.resize(5);
                answer[4] = count;
                answer.insert(answer.end(), count, 'x');
            }
        });
        ZentrelFinder finder(rig.api.get());
        finder.findHubs(true);
        ASSERT_EQ(finder.hubs().size(), 1u);
        EXPECT_EQ(finder.hubs().front().description, "Zentrel Mini v1.16.8 ZT-0000001");
    }
}

TEST(ZentrelFinder, AHubInItsBootloaderIsListedWithItsMode)
{
    SimHubConfig config = hub("ZT-0000002", simVersionWord(1, 2, 0));
    config.mode = 1;
    FinderRig rig({config});
    rig.hubs[0]->replug(true); // the bootloader shows itself as "FW_" and the serial number
    ZentrelFinder finder(rig.api.get());
    finder.findHubs(true);
    ASSERT_EQ(finder.hubs().size(), 1u);
    EXPECT_EQ(finder.hubs().front().description, "Zentrel v1.2.0 ZT-0000002");
    EXPECT_EQ(finder.hubs().front().mode, 1u);
}

TEST(ZentrelFinder, SkippedPortsAreNotProbed)
{
    FinderRig rig({hub("ZT-0000001"), hub("ZT-0000002")});
    ZentrelFinder finder(rig.api.get());
    const CommPortRef first = rig.portOf(0);
    finder.findHubs(true, &first, nullptr);
    ASSERT_EQ(finder.hubs().size(), 1u);
    EXPECT_STREQ(finder.hubs().front().serialNumber.text(), "ZT-0000002");
    EXPECT_TRUE(rig.hubs[0]->requestLog().empty());
    EXPECT_FALSE(rig.api->isOpen(1));

    // Without skips every port is probed, also one that is open already.
    ASSERT_TRUE(rig.api->open(1));
    finder.findHubs(false);
    EXPECT_EQ(finder.hubs().size(), 2u);
    const CommPortRef second = rig.portOf(1);
    rig.hubs[0]->clearLog();
    rig.hubs[1]->clearLog();
    finder.findHubs(false, &second, &first);
    EXPECT_TRUE(rig.hubs[0]->requestLog().empty());
    EXPECT_TRUE(rig.hubs[1]->requestLog().empty());
    EXPECT_TRUE(finder.hubs().empty());
}

TEST(ZentrelFinder, EachScanReportsTheHubsThatCameAndWent)
{
    // Ports are probed in the order of their ids; the names sort otherwise.
    FinderRig rig({hub("ZT-0000001", simVersionWord(1, 16, 8), 1, "Charlie"),
                   hub("ZT-0000002", simVersionWord(1, 16, 8), 1, "Alpha"),
                   hub("ZT-0000003", simVersionWord(1, 16, 8), 1, "Bravo")});
    RecordingListener listener;
    ZentrelFinder finder(rig.api.get());
    finder.setListener(&listener);

    finder.findHubs(true);
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(listener.lastAdded, (std::vector<QString>{"Charlie v1.16.8 ZT-0000001", "Alpha v1.16.8 ZT-0000002",
                                                        "Bravo v1.16.8 ZT-0000003"}));
    EXPECT_TRUE(listener.lastRemoved.empty());

    // Found again: told, with nothing added or removed; the records are the new ones.
    finder.findHubs(true);
    EXPECT_EQ(listener.calls, 2);
    EXPECT_TRUE(listener.lastAdded.empty());
    EXPECT_TRUE(listener.lastRemoved.empty());
    EXPECT_EQ(finder.hubs().size(), 3u);

    // A firmware update changes the description: the hub went and came.
    rig.hubs[1]->setFirmwareVersion(simVersionWord(1, 16, 9));
    finder.findHubs(true);
    EXPECT_EQ(listener.lastAdded, (std::vector<QString>{"Alpha v1.16.9 ZT-0000002"}));
    EXPECT_EQ(listener.lastRemoved, (std::vector<QString>{"Alpha v1.16.8 ZT-0000002"}));
    EXPECT_EQ(RecordingListener::descriptions(finder.hubs()),
              (std::vector<QString>{"Charlie v1.16.8 ZT-0000001", "Bravo v1.16.8 ZT-0000003", "Alpha v1.16.9 ZT-0000002"}));

    // Unplugged all at once: removed in the order of their descriptions.
    for (const auto &h : rig.hubs)
        h->unplug();
    finder.findHubs(true);
    EXPECT_TRUE(listener.lastAdded.empty());
    EXPECT_EQ(listener.lastRemoved, (std::vector<QString>{"Alpha v1.16.9 ZT-0000002", "Bravo v1.16.8 ZT-0000003",
                                                          "Charlie v1.16.8 ZT-0000001"}));
    EXPECT_TRUE(finder.hubs().empty());
    EXPECT_EQ(listener.calls, 4);
}

TEST(ZentrelFinder, AHubIsFoundBySerialNumber)
{
    FinderRig rig({hub("ZT-0000001"), hub("ZT-00000A2")});
    ZentrelFinder finder(rig.api.get());
    finder.findHubs(true);
    ZentrelFinder::Zentrel found;
    ASSERT_TRUE(finder.findBySerial(HubSerialNumber::fromString("zt-00000a2"), found));
    EXPECT_EQ(found.description, "Zentrel v1.16.8 ZT-00000A2");
    EXPECT_EQ(found.inputPort, rig.portOf(1));
    EXPECT_FALSE(finder.findBySerial(HubSerialNumber::fromString("ZT-0000003"), found));
    EXPECT_EQ(found.description, "Zentrel v1.16.8 ZT-00000A2");
}

TEST(ZentrelFinder, TheFinderHoldsThePortLayersListenerSlotForItsLife)
{
    struct Previous : ICommAPI::IListener
    {
        void portsChanged(const std::vector<CommPortRef> &, const std::vector<CommPortRef> &) override {}
    } previous;
    FinderRig rig({hub("ZT-0000001")});
    rig.api->setListener(&previous);
    {
        ZentrelFinder finder(rig.api.get());
        EXPECT_EQ(rig.api->listener(), &finder);
        finder.findHubs(true);
    }
    EXPECT_EQ(rig.api->listener(), &previous);
}

TEST(ZentrelFinder, APortThatAnswersLateOrNotAtAllIsLeftForTheNextScan)
{
    // The Handshake's answer is held 20 ms on a clock that stands still: the one read after the
    // pause finds nothing. The port stays open and nothing more is asked.
    FinderRig rig({hub("ZT-0000001")});
    rig.hubs[0]->setHandshakeDelay(20);
    RecordingListener listener;
    ZentrelFinder finder(rig.api.get());
    finder.setListener(&listener);
    finder.findHubs(true);
    EXPECT_TRUE(finder.hubs().empty());
    EXPECT_EQ(listener.calls, 1);
    EXPECT_TRUE(rig.api->isOpen(1));
    ASSERT_EQ(rig.hubs[0]->requestLog().size(), 1u);
    EXPECT_EQ(rig.hubs[0]->requestLog().front().request, (SimBytes{0x01, 0x01}));

    // A silent hub: the same.
    FinderRig silent({hub("ZT-0000001")});
    silent.hubs[0]->goSilent(1000);
    ZentrelFinder second(silent.api.get());
    second.findHubs(true);
    EXPECT_TRUE(second.hubs().empty());
    EXPECT_TRUE(silent.api->isOpen(1));
}

TEST(ZentrelFinder, AHubThatDoesNotTellWhoItIsIsNotListed)
{
    struct Case
    {
        const char *name;
        std::function<void(const SimBytes &request, SimBytes &answer)> rewrite;
        bool portStaysOpen; // the identification passed, a value read after it failed
    };
    const auto isGet = [](const SimBytes &r, uint8_t opcode, uint8_t key) {
        return r.size() == 4 && r[0] == opcode && r[2] == 0 && r[3] == key;
    };
    const Case cases[] = {
        {"the firmware version answered for another key",
         [&](const SimBytes &r, SimBytes &a) {
             if (isGet(r, 0x03, 1))
                 a[3] = 9;
         },
         false},
        {"the model refused",
         [&](const SimBytes &r, SimBytes &a) {
             if (isGet(r, 0x03, 3))
                 a = {0x80, r[1], SIM_STATUS_UNKNOWN_KEY, 0};
         },
         false},
        {"the serial number answered as another item",
         [&](const SimBytes &r, SimBytes &a) {
             if (isGet(r, 0x0B, 2))
                 a[3] = 25;
         },
         false},
        {"the mode refused after the identification",
         [&](const SimBytes &r, SimBytes &a) {
             if (isGet(r, 0x03, 13))
                 a = {0x80, r[1], SIM_STATUS_UNKNOWN_KEY, 0};
         },
         true},
        {"an answer with another request id",
         [&](const SimBytes &r, SimBytes &a) {
             if (isGet(r, 0x03, 0))
                 a[1] = uint8_t(r[1] + 1);
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FinderRig rig({hub("ZT-0000001")});
        rig.hubs[0]->setAnswerRewriter(c.rewrite);
        ZentrelFinder finder(rig.api.get());
        finder.findHubs(true);
        EXPECT_TRUE(finder.hubs().empty());
        EXPECT_EQ(rig.api->isOpen(1), c.portStaysOpen);
    }
}

// ---- The wait for a reply --------------------------------------------------------------------------

// One port that never answers: counts the reads and the waits between them. Its waits block on a
// condition that nothing signals, or fail at once.
class QuietPort : public ICommAPI
{
public:
    explicit QuietPort(bool waitsWork) : m_waitsWork(waitsWork) {}

    IListener *listener() const override { return nullptr; }
    void setListener(IListener *) override {}
    void refreshPorts() override {}
    std::vector<CommPortRef> portIds() override { return {CommPortRef(this, 1)}; }
    bool open(int32_t) override { return true; }
    void close(int32_t) override {}
    int32_t kind(int32_t) const override { return 3; }
    bool isOpen(int32_t) const override { return true; }
    bool hasHandle(int32_t) const override { return true; }
    const char *portName(int32_t) const override { return "quiet"; }
    const char *lastError(int32_t) const override { return ""; }
    int32_t write(int32_t, const uint8_t *, uint32_t length) override { return int32_t(length); }
    int32_t read(int32_t, uint8_t *, uint32_t) override
    {
        ++reads;
        return 0;
    }
    bool wait(int32_t, int32_t milliseconds) override
    {
        ++waits;
        if (!m_waitsWork)
            return false;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cond.wait_for(lock, std::chrono::milliseconds(milliseconds), [] { return false; });
        return true;
    }
    bool resync(int32_t) override { return true; }

    int reads = 0;
    int waits = 0;

private:
    bool m_waitsWork;
    std::mutex m_mutex;
    std::condition_variable m_cond;
};

TEST(ZentrelFinder, TheWaitForAReplySleepsBetweenReads)
{
    DeviceTimeouts t;
    t.probePollMs = 10;
    ScopedDeviceTimeouts timeouts(t);
    for (const bool waitsWork : {true, false}) {
        SCOPED_TRACE(waitsWork ? "the port's wait" : "a port whose wait fails");
        QuietPort port(waitsWork);
        const CommPortRef ref(&port, 1);
        HubCom::Endpoint endpoint;
        RecordingTransport transport;
        endpoint.setTransport(&transport);
        EXPECT_FALSE(ZentrelFinder::waitForReply(ref, endpoint, endpoint.getValue(1), 40));
        // A loop that spun would have read thousands of times in 40 ms.
        EXPECT_GE(port.reads, 2);
        EXPECT_LE(port.reads, 6);
        EXPECT_GE(port.waits, port.reads - 1);
    }
    // Request id 0 (nothing was sent) is no request to wait for.
    QuietPort port(true);
    HubCom::Endpoint endpoint;
    EXPECT_FALSE(ZentrelFinder::waitForReply(CommPortRef(&port, 1), endpoint, 0, 1000));
    EXPECT_EQ(port.reads, 0);
}

TEST(ZentrelFinder, AProbeRequestTheHubRefusesEndsItsWait)
{
    // The refusal is the answer: the wait ends on it, not at the time-out.
    DeviceTimeouts t;
    t.probeReplyMs = 60000;
    ScopedDeviceTimeouts timeouts(t);
    FinderRig rig({hub("ZT-0000001")});
    ASSERT_TRUE(rig.api->open(1));
    const CommPortRef port = rig.portOf(0);
    OutTransport transport(port);
    HubCom::Endpoint endpoint;
    endpoint.setTransport(&transport);
    uint32_t value = 0;
    EXPECT_FALSE(ZentrelFinder::readValue(200, port, endpoint, value)); // a key the hub lacks
    EXPECT_TRUE(ZentrelFinder::readValue(28, port, endpoint, value));
    EXPECT_EQ(value, 8u);
}

TEST(ZentrelFinder, TheProbeListenerKeepsTheLastAnswerOfEachKind)
{
    HubCom::Endpoint endpoint;
    RecordingTransport transport;
    endpoint.setTransport(&transport);
    HubCom::IListener *before = nullptr;
    {
        HCListener outer(endpoint);
        before = endpoint.listener();
        {
            HCListener listener(endpoint);
            EXPECT_EQ(endpoint.listener(), &listener);
            const uint8_t id = endpoint.getValue(7);
            Bytes value = unhex("83 00 00 07 00 00 01 02");
            value[1] = id;
            EXPECT_EQ(endpoint.handlePacket(value.data(), uint32_t(value.size())), id);
            ASSERT_TRUE(listener.lastValue());
            EXPECT_EQ(listener.lastValue()->key, 7);
            EXPECT_EQ(listener.lastValue()->value, 0x0102u);

            const uint8_t dataId = endpoint.getData(51);
            Bytes data = unhex("8B 00 00 33 02 48 69");
            data[1] = dataId;
            EXPECT_EQ(endpoint.handlePacket(data.data(), uint32_t(data.size())), dataId);
            ASSERT_TRUE(listener.lastData());
            EXPECT_EQ(listener.lastData()->key, 51);
            EXPECT_EQ(listener.lastData()->bytes, (std::vector<uint8_t>{'H', 'i'}));
            EXPECT_FALSE(listener.lastPipe());
            EXPECT_FALSE(listener.lastMapping());
        }
        EXPECT_EQ(endpoint.listener(), before);
    }
    EXPECT_EQ(endpoint.listener(), nullptr);
}

} // namespace

} // namespace file_zentrelfinder_test
