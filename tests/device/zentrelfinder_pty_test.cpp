// Hub discovery end to end: the simulated hub program zentrel-hubsim on a pseudo-terminal, listed
// in a port list file named by ZENTREL_SERIAL_PORT_LIST, found by the finder over the port layer
// the running editor makes (the POSIX tty back-end), and changed between scans through its
// control lines. The hub answers in real time; reads wait on the pty with a bound.

#include "device/devicetimeouts.h"
#include "device/posixttybackend.h"
#include "device/serialapi.h"
#include "device/zentrelfinder.h"
#include "simhub/hubsimprocess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

using nlohmann::json;

// A private folder for the port list, and the environment variable naming the list, for the
// life of the object.
class PortListFolder
{
public:
    PortListFolder()
    {
        char folder[] = "/tmp/zt-finder-pty-XXXXXX";
        if (::mkdtemp(folder))
            m_path = folder;
        const char *previous = std::getenv(SERIAL_PORT_LIST_VARIABLE);
        m_hadPrevious = previous != nullptr;
        if (previous)
            m_previous = previous;
        ::setenv(SERIAL_PORT_LIST_VARIABLE, list().c_str(), 1);
    }
    ~PortListFolder()
    {
        if (m_hadPrevious)
            ::setenv(SERIAL_PORT_LIST_VARIABLE, m_previous.c_str(), 1);
        else
            ::unsetenv(SERIAL_PORT_LIST_VARIABLE);
        if (!m_path.empty()) {
            ::unlink(list().c_str());
            ::unlink((list() + ".lock").c_str());
            ::rmdir(m_path.c_str());
        }
    }
    std::string list() const { return m_path + "/ports.list"; }

private:
    std::string m_path;
    std::string m_previous;
    bool m_hadPrevious = false;
};

// The simulated hub is another process answering in real time: on a loaded machine it may not
// run within the few milliseconds the finder pauses before its one look at a Handshake's answer.
// Tests that expect the hub found give it a pause no scheduler delay reaches.
DeviceTimeouts realTimeProbeTimeouts()
{
    DeviceTimeouts t;
    t.probeAnswerMs = 250;
    return t;
}

class Recorder : public ZentrelFinder::IListener
{
public:
    void hubsChanged(const std::vector<ZentrelFinder::Zentrel> &a, const std::vector<ZentrelFinder::Zentrel> &r) override
    {
        added = texts(a);
        removed = texts(r);
    }
    static std::vector<QString> texts(const std::vector<ZentrelFinder::Zentrel> &hubs)
    {
        std::vector<QString> result;
        for (const ZentrelFinder::Zentrel &hub : hubs)
            result.push_back(hub.description);
        return result;
    }
    std::vector<QString> added;
    std::vector<QString> removed;
};

TEST(ZentrelFinderPty, FindsTheSimulatedHubBehindAPortList)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> args;
        const char *description;
        uint32_t model;
    };
    const Case cases[] = {
        {"a Mini without a name", {"--firmware", "1.3.16", "--model", "2"}, "Zentrel Mini v1.3.16 ZT-0000001", 2},
        {"a named hub", {"--firmware", "1.3.16", "--name", "Studio"}, "Studio v1.3.16 ZT-0000001", 1},
    };
    ScopedDeviceTimeouts timeouts(realTimeProbeTimeouts());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PortListFolder folder;
        std::vector<std::string> args = {"--port-list", folder.list()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        HubSimProcess hub(ZT_HUBSIM_PROGRAM, args);
        ASSERT_TRUE(hub.readAddresses());
        EXPECT_EQ(hub.command({{"cmd", "value"}, {"key", 1}})["value"], 0x00011003);

        SerialAPI api; // the back-end the environment names
        ZentrelFinder finder(&api);
        finder.findHubs(true);
        const std::vector<ZentrelFinder::Zentrel> hubs = finder.hubs();
        ASSERT_EQ(hubs.size(), 1u);
        EXPECT_EQ(hubs[0].description, c.description);
        EXPECT_EQ(hubs[0].firmwareVersion, 0x00011003u);
        EXPECT_EQ(hubs[0].model, c.model);
        EXPECT_EQ(hubs[0].mode, 2u);
        EXPECT_STREQ(hubs[0].serialNumber.text(), "ZT-0000001");
        EXPECT_STREQ(hubs[0].inputPort.portName(), "ZT-0000001");
        hubs[0].inputPort.close();
    }
}

TEST(ZentrelFinderPty, AFirmwareChangeIsAHubRemovedAndAdded)
{
    ScopedDeviceTimeouts timeouts(realTimeProbeTimeouts());
    PortListFolder folder;
    HubSimProcess hub(ZT_HUBSIM_PROGRAM, {"--port-list", folder.list(), "--firmware", "1.16.8"});
    ASSERT_TRUE(hub.readAddresses());
    SerialAPI api;
    Recorder recorder;
    ZentrelFinder finder(&api);
    finder.setListener(&recorder);

    finder.findHubs(true);
    EXPECT_EQ(recorder.added, std::vector<QString>{"Zentrel v1.16.8 ZT-0000001"});
    EXPECT_TRUE(recorder.removed.empty());

    ASSERT_EQ(hub.command({{"cmd", "firmware"}, {"version", "1.16.9"}}), json({{"ok", true}}));
    finder.findHubs(true);
    EXPECT_EQ(recorder.added, std::vector<QString>{"Zentrel v1.16.9 ZT-0000001"});
    EXPECT_EQ(recorder.removed, std::vector<QString>{"Zentrel v1.16.8 ZT-0000001"});

    finder.findHubs(true);
    EXPECT_TRUE(recorder.added.empty());
    EXPECT_TRUE(recorder.removed.empty());
    ASSERT_EQ(finder.hubs().size(), 1u);
    EXPECT_EQ(finder.hubs()[0].description, "Zentrel v1.16.9 ZT-0000001");
    api.close(finder.hubs()[0].inputPort.portId);
}

TEST(ZentrelFinderPty, AHandshakeAnsweredAfterThePauseIsNotFound)
{
    // Far beyond the pause, so that no scheduler delay of the finder's own sleep lets it in.
    PortListFolder folder;
    HubSimProcess hub(ZT_HUBSIM_PROGRAM, {"--port-list", folder.list()});
    ASSERT_TRUE(hub.readAddresses());
    ASSERT_EQ(hub.command({{"cmd", "delayHandshake"}, {"ms", 2000}}), json({{"ok", true}}));
    SerialAPI api;
    ZentrelFinder finder(&api);
    finder.findHubs(true);
    EXPECT_TRUE(finder.hubs().empty());
    // The port was probed (and stays open for the next scan).
    ASSERT_EQ(api.portIds().size(), 1u);
    EXPECT_TRUE(api.isOpen(api.portIds()[0].portId));
    api.close(api.portIds()[0].portId);
}

} // namespace
