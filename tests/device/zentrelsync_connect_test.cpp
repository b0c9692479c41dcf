// The hub mirror's connect sequence and disconnect against the simulated hub: firmware and model
// checks, the capability bits, the requests in order, the probe format chosen at connect, and a
// disconnect that stops the reader before it closes the port.

#include "syncrig.h"

#include "pipecore/records_basic.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Drives ZentrelSync's connect and disconnect against the simulated hub in SyncRig and checks the
// log of requests the hub received, string by string. Each test builds a rig, often from a
// firmware version, calls connect, then compares status, capabilities and device fields and looks
// up log entries with contains, indexOf and the rig's prefix count. A firmware table maps versions
// to capability bits and probe format; other tests cover refused models and hardware, maintenance
// and bootloader modes, write batches left open on the hub, and the disconnect order, which
// WatchedApi observes by counting closes made while the reader still holds a port.
bool contains(const std::vector<std::string> &lines, const std::string &line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Returns lines.size() when the line is missing, so callers check the index against the log size
// before using it.
size_t indexOf(const std::vector<std::string> &lines, const std::string &line)
{
    return size_t(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

TEST(ZentrelSyncConnect, Firmware1_16_8ConnectsWithEveryCapabilityAndThePartsSequence)
{
    // 1.16.8 is the newest version in the capability table, so all six bits are set: 0x3F.
    SyncRig rig(hubWithFirmware(1, 16, 8));
    QSignalSpy status(rig.sync.get(), &ZentrelSync::statusChanged);
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_CONNECTED);
    EXPECT_TRUE(rig.sync->isConnected());
    EXPECT_EQ(rig.sync->capabilities(), 0x3Fu);
    EXPECT_EQ(rig.firmware, version_info_t(1, 16, 8));
    EXPECT_EQ(rig.hardware, version_info_t(1, 0, 0));
    EXPECT_EQ(rig.mode, 2u);
    EXPECT_STREQ(rig.sync->serialNumber().text(), "ZT-0000001");
    EXPECT_EQ(rig.sync->maxPipeCount(), 256);
    EXPECT_EQ(rig.sync->maxMappingCount(), 512);
    EXPECT_EQ(rig.sync->presetCount(), 8);
    EXPECT_EQ(rig.sync->compatibilityLevel(), 6u);
    // Exactly one status change, straight to connected, with no intermediate status emitted.
    ASSERT_EQ(status.count(), 1);
    EXPECT_EQ(status.at(0).at(0).value<ZentrelSync::Status>(), ZentrelSync::STATUS_CONNECTED);

    const std::vector<std::string> log = rig.log();
    // The first 30 requests must come in exactly this order, from the handshake through single
    // values and data blocks to the first key-53 indexed read.
    const std::vector<std::string> head = {"Handshake", "GetValue 3", "GetValue 13", "GetValue 0", "GetValue 1", "GetData 2",
                                           "GetValue 9", "GetValue 10", "GetValue 11", "GetValue 12", "GetValue 8",
                                           "GetValue 21", "GetValue 22", "GetValue 23", "GetValue 24", "GetValue 27",
                                           "GetValue 28", "GetValue 29", "GetValue 30", "GetValue 31", "GetValue 35",
                                           "GetValue 37", "GetValue 42", "GetValue 45", "GetValue 46", "GetValue 47",
                                           "GetValue 48", "GetValue 55", "GetData 51", "GetIndexedData 53/0"};
    ASSERT_GE(log.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + head.size()), head);
    // Key 53 is read for 32 indexes in all, index 0 being the last entry of the fixed head.
    EXPECT_EQ(rig.count("GetIndexedData 53/"), 32);
    // The newer probe stream, then slot 0 off, the button message, the microtunings, and the
    // closing writes: key 50 as a value below 1.16.9, the device-info bracket and the selector.
    const size_t probeFormat = indexOf(log, "SetValue 58=1");
    ASSERT_LT(probeFormat, log.size());
    EXPECT_EQ(log[probeFormat + 1], "SetData 50 [00 00 00 00]");
    EXPECT_EQ(log[probeFormat + 2], "GetValue 59");
    EXPECT_EQ(log[probeFormat + 3], "GetData 25");
    // Eight tuning entries and eight key-36 indexed reads.
    EXPECT_EQ(rig.count("GetTuningEntry "), 8);
    EXPECT_EQ(rig.count("GetIndexedData 36/"), 8);
    const std::vector<std::string> tail = {"SetValue 50=0", "SetValue 38=0", "SetValue 44=255"};
    // The last three requests end the sequence; at 1.16.8 key 50 is cleared with SetValue rather
    // than SetData.
    EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()), tail);
    EXPECT_FALSE(contains(log, "SetData 60 [" + std::string(48 * 3 - 1, ' ') + "]"));
    // Connecting chose the extended probe format and kept it.
    EXPECT_TRUE(rig.sync->probeDecoderExtended());
}

TEST(ZentrelSyncConnect, Firmware1_16_9ClearsTheProbeSlotsAsData)
{
    SyncRig rig(hubWithFirmware(1, 16, 9));
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    const std::vector<std::string> log = rig.log();
    ASSERT_GE(log.size(), 4u);
    // At 1.16.9 keys 50 and 60 are cleared as data blocks, and two more requests follow them.
    EXPECT_EQ(log[log.size() - 4], "SetData 50 [00 00 00 00]");
    EXPECT_EQ(log[log.size() - 3].substr(0, 11), "SetData 60 ");
    // From this version on, the value form of the key-50 write is not used.
    EXPECT_FALSE(contains(log, "SetValue 50=0"));
}

TEST(ZentrelSyncConnect, CapabilitiesFollowTheFirmware)
{
    struct Case
    {
        const char *name;
        uint32_t major, minor, patch;
        uint32_t capabilities;
        bool extendedProbes;
    };
    // Each bit arrives at some version: 0x01 by 1.12.1, 0x02 and 0x04 by 1.14.0, 0x08 by 1.16.0,
    // 0x10 at 1.16.4 but not at 1.16.3, and 0x20 with the extended probes at 1.16.8.
    const Case cases[] = {
        {"1.12.1 names only", 1, 12, 1, 0x01, false},
        {"1.14.0 writes name and usb id", 1, 14, 0, 0x07, false},
        {"1.16.0 annotations", 1, 16, 0, 0x0F, false},
        {"1.16.3 still the narrow live index", 1, 16, 3, 0x0F, false},
        {"1.16.4 the wide live index", 1, 16, 4, 0x1F, false},
        {"1.16.8 extended probes", 1, 16, 8, 0x3F, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyncRig rig(hubWithFirmware(c.major, c.minor, c.patch));
        ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
        EXPECT_EQ(rig.sync->capabilities(), c.capabilities);
        EXPECT_EQ(rig.sync->probeDecoderExtended(), c.extendedProbes);
        // Key 58 is set to 1 once, and only when the extended probe format was chosen.
        EXPECT_EQ(rig.count("SetValue 58=1"), c.extendedProbes ? 1 : 0);
    }
}

TEST(ZentrelSyncConnect, OldFirmwareFailsTheCompatibilityCheckWithoutAskingNewerKeys)
{
    SyncRig rig(hubWithFirmware(1, 11, 4));
    QSignalSpy errors(rig.sync.get(), &ZentrelSync::errorOccured);
    EXPECT_EQ(rig.connect(), ZentrelSync::CONNECT_FIRMWARE_INCOMPATIBLE);
    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_DISCONNECTED);
    EXPECT_EQ(rig.firmware, version_info_t(1, 11, 4));
    // Connect stops before these keys, which the full sequence asks for after GetValue 42.
    for (const char *key : {"GetValue 45", "GetValue 46", "GetValue 47", "GetValue 48", "GetValue 55", "GetData 51"})
        EXPECT_EQ(rig.count(key), 0) << key;
    // The refusal shows only in the return code, with no errorOccured signal, and the port is left
    // closed.
    EXPECT_EQ(errors.count(), 0);
    EXPECT_FALSE(rig.api->isOpen(1));
}

TEST(ZentrelSyncConnect, TheMaintenanceFlagSkipsTheCompatibilityCheck)
{
    SyncRig rig(hubWithFirmware(1, 11, 4));
    // Passing 1 lets the same 1.11.4 hub connect, though with no capability bits.
    EXPECT_EQ(rig.connect(1), ZentrelSync::CONNECT_OK);
    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_CONNECTED);
    EXPECT_EQ(rig.sync->capabilities(), 0u);
    // Below 1.11.12 key 50 is not written at all.
    EXPECT_EQ(rig.count("SetValue 50="), 0);
}

TEST(ZentrelSyncConnect, RefusedHubs)
{
    struct Case
    {
        const char *name;
        uint32_t model, hardwareMajor;
        int32_t result;
    };
    // Models 1 and 2 are accepted while 0 and 3 fail; hardware major 2 gets its own result code.
    const Case cases[] = {
        {"model 0", 0, 1, ZentrelSync::CONNECT_FAILED},
        {"model 3", 3, 1, ZentrelSync::CONNECT_FAILED},
        {"the Mini", 2, 1, ZentrelSync::CONNECT_OK},
        {"hardware 2", 1, 2, ZentrelSync::CONNECT_HARDWARE_INCOMPATIBLE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SimHubConfig config;
        config.model = c.model;
        config.hardwareVersion = simVersionWord(c.hardwareMajor, 0, 0);
        SyncRig rig(config);
        EXPECT_EQ(rig.connect(), c.result);
        const bool connected = c.result == ZentrelSync::CONNECT_OK;
        EXPECT_EQ(rig.sync->status(), connected ? ZentrelSync::STATUS_CONNECTED : ZentrelSync::STATUS_DISCONNECTED);
        // A refused hub leaves its port closed and the mirror's counts at zero.
        EXPECT_EQ(rig.api->isOpen(1), connected);
        if (!connected) {
            EXPECT_EQ(rig.sync->maxPipeCount(), 0);
            EXPECT_EQ(rig.sync->capabilities(), 0u);
        }
    }
}

TEST(ZentrelSyncConnect, AnEmptyPortReferenceFailsAtOnce)
{
    SyncRig rig;
    version_info_t hw, fw;
    uint32_t mode = 0;
    // An empty CommPortRef fails, and so does a reference to port 7; neither sends even the
    // handshake, so the log stays empty.
    EXPECT_EQ(rig.sync->connectDevice(hw, fw, mode, 0, CommPortRef(), rig.portRef()), ZentrelSync::CONNECT_FAILED);
    EXPECT_EQ(rig.sync->connectDevice(hw, fw, mode, 0, CommPortRef(rig.api.get(), 7), CommPortRef(rig.api.get(), 7)),
              ZentrelSync::CONNECT_FAILED);
    EXPECT_TRUE(rig.log().empty());
}

TEST(ZentrelSyncConnect, BootloaderModeReadsTableAAndOnlyPings)
{
    SimHubConfig config;
    // Mode 1 is the bootloader mode, where the running firmware also becomes the active version.
    config.mode = 1;
    config.firmwareVersion = simVersionWord(1, 2, 0);
    SyncRig rig(config);
    ASSERT_EQ(rig.connect(1), ZentrelSync::CONNECT_OK);
    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_FIRMWARE_UPGRADE);
    EXPECT_FALSE(rig.sync->isConnected());
    EXPECT_EQ(rig.sync->activeVersion(), version_info_t(1, 2, 0));
    const std::vector<std::string> log = rig.log();
    // After the shared opening of handshake, values 3, 13, 0, 1 and data 2, this path asks only
    // keys 16, 14, 15 and 41; the size check rules out any later request.
    const std::vector<std::string> expected = {"Handshake",   "GetValue 3",  "GetValue 13", "GetValue 0",
                                               "GetValue 1",  "GetData 2",   "GetValue 16", "GetValue 14",
                                               "GetValue 15", "GetValue 41"};
    ASSERT_GE(log.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + expected.size()), expected);
    EXPECT_EQ(log.size(), expected.size());
    EXPECT_EQ(rig.count("SetValue 38="), 0);
    // No monitor pass in this mode.
    rig.clearLog();
    // monitorPass returns 0 and sends nothing in this mode.
    EXPECT_EQ(rig.monitorPass(), 0u);
    EXPECT_TRUE(rig.log().empty());
}

TEST(ZentrelSyncConnect, AnUnfinishedReadBackAndAnUnfinishedMicrotuningWriteAreClosed)
{
    SyncRig rig;
    rig.withHub([](SimHub &h) {
        // Hub keys 12 and 35 both start at 2.
        h.setValue(12, 2);
        h.setValue(35, 2);
    });
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    const std::vector<std::string> log = rig.log();
    const size_t button = indexOf(log, "GetData 25");
    ASSERT_LT(button + 3, log.size());
    // Right after the button message, key 12 is reset to 0, a tuning entry is written and key 35
    // is set to 4294967295 (0xFFFFFFFF), which leaves the mirror's microtuning slot at 255.
    EXPECT_EQ(log[button + 1], "SetValue 12=0");
    EXPECT_EQ(log[button + 2], "SetTuningEntry");
    EXPECT_EQ(log[button + 3], "SetValue 35=4294967295");
    EXPECT_EQ(rig.sync->device().microtuningSlot, 255);
    // With key 12 at 2 neither store is cleared, unlike the next test where key 12 is 1.
    EXPECT_EQ(rig.count("ClearStore"), 0);
    EXPECT_FALSE(rig.sync->clearedUnfinishedWrite());
}

// A write batch left open (an upload or a flush of edits cut off) has left the active preset half
// written: the connect closes the batch and clears the pipes and the mappings, so that the hub
// does not run it, and says so.
TEST(ZentrelSyncConnect, AnUnfinishedWriteIsClosedAndItsHalfWrittenPresetCleared)
{
    SyncRig rig;
    rig.withHub([](SimHub &h) {
        // Pipe 1 is an input linked to transpose pipe 2, and port 0's head points at pipe 1, so
        // the active preset is not empty before connect.
        SimHubState state = h.state();
        input_init(&state.active.pipes[1], 0);
        transpose_init(&state.active.pipes[2], 3);
        pipe_set_next(&state.active.pipes[1], 2);
        state.active.heads[0] = 1;
        h.loadState(state);
        h.setValue(12, 1);
    });
    ASSERT_FALSE(rig.withHub([](SimHub &h) { return h.state().active.isEmpty(); }));
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    const std::vector<std::string> log = rig.log();
    const size_t button = indexOf(log, "GetData 25");
    ASSERT_LT(button + 3, log.size());
    // The batch is closed first, then stores 0 and 1 are cleared, and nothing else is cleared.
    EXPECT_EQ(log[button + 1], "SetValue 12=0");
    EXPECT_EQ(log[button + 2], "ClearStore 0");
    EXPECT_EQ(log[button + 3], "ClearStore 1");
    EXPECT_EQ(rig.count("ClearStore"), 2);
    EXPECT_TRUE(rig.sync->clearedUnfinishedWrite());
    EXPECT_TRUE(rig.withHub([](SimHub &h) { return h.state().active.isEmpty(); }));
    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_CONNECTED);
    rig.sync->disconnectDevice();
    // disconnectDevice resets the cleared flag.
    EXPECT_FALSE(rig.sync->clearedUnfinishedWrite());
}

// Forwards to a real port layer and notes, at every close, whether the mirror's reader thread
// still held the port.
class WatchedApi : public ICommAPI
{
public:
    // transport refers to the test's own pointer variable, so that variable must outlive this
    // wrapper; a null pointer skips the reader check.
    WatchedApi(ICommAPI &inner, const CommTransport *&transport) : m_inner(inner), m_transport(transport) {}
    IListener *listener() const override { return m_inner.listener(); }
    void setListener(IListener *l) override { m_inner.setListener(l); }
    void refreshPorts() override { m_inner.refreshPorts(); }
    std::vector<CommPortRef> portIds() override { return m_inner.portIds(); }
    bool open(int32_t id) override { return m_inner.open(id); }
    // The counts are taken before forwarding, so they record the reader state at the moment the
    // close begins.
    void close(int32_t id) override
    {
        closes++;
        if (m_transport && !m_transport->readerPort().isEmpty())
            closedWhileReading++;
        m_inner.close(id);
    }
    int32_t kind(int32_t id) const override { return m_inner.kind(id); }
    bool isOpen(int32_t id) const override { return m_inner.isOpen(id); }
    bool hasHandle(int32_t id) const override { return m_inner.hasHandle(id); }
    const char *portName(int32_t id) const override { return m_inner.portName(id); }
    const char *lastError(int32_t id) const override { return m_inner.lastError(id); }
    int32_t write(int32_t id, const uint8_t *p, uint32_t n) override { return m_inner.write(id, p, n); }
    int32_t read(int32_t id, uint8_t *b, uint32_t n) override { return m_inner.read(id, b, n); }
    bool wait(int32_t id, int32_t ms) override { return m_inner.wait(id, ms); }
    bool resync(int32_t id) override { return m_inner.resync(id); }

    // Number of close calls; closedWhileReading counts those made while the transport still had a
    // reader port.
    int closes = 0;
    int closedWhileReading = 0;

private:
    ICommAPI &m_inner;
    const CommTransport *&m_transport;
};

TEST(ZentrelSyncConnect, DisconnectStopsTheReaderBeforeClosingThePortAndResetsTheMirror)
{
    SyncRig rig;
    // The wrapper reads this pointer at each close.
    const CommTransport *transport = &rig.sync->transport();
    WatchedApi watched(*rig.api, transport);
    version_info_t hw, fw;
    uint32_t mode = 0;
    // Both ports go through the wrapper, so every close the mirror makes is counted.
    ASSERT_EQ(rig.sync->connectDevice(hw, fw, mode, 0, CommPortRef(&watched, 1), CommPortRef(&watched, 1)),
              ZentrelSync::CONNECT_OK);
    // Setting hub value 21 and refreshing it marks the preset modified, giving the disconnect a
    // flag to carry over.
    rig.withHub([](SimHub &h) { h.setValue(21, 1); });
    ASSERT_TRUE(rig.sync->refreshValue(21));
    EXPECT_TRUE(rig.sync->isPresetModified());

    QSignalSpy status(rig.sync.get(), &ZentrelSync::statusChanged);
    rig.sync->disconnectDevice();
    EXPECT_GE(watched.closes, 1);
    // No close happened while the transport still had a reader port.
    EXPECT_EQ(watched.closedWhileReading, 0);
    EXPECT_FALSE(rig.api->isOpen(1));
    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_DISCONNECTED);
    ASSERT_EQ(status.count(), 1);
    EXPECT_EQ(rig.sync->capabilities(), 0u);
    EXPECT_EQ(rig.sync->maxPipeCount(), 0);
    EXPECT_FALSE(rig.sync->isPresetModified());
    // The modified flag is cleared but kept in presetModifiedAtDisconnect.
    EXPECT_TRUE(rig.sync->presetModifiedAtDisconnect());
    EXPECT_FALSE(rig.sync->serialNumber().isValid());
    EXPECT_TRUE(rig.sync->buttonCustomMessage().empty());
    EXPECT_EQ(rig.sync->microtuning(0), nullptr);
}

TEST(ZentrelSyncConnect, ReconnectingToTheSameHubWorksAgain)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    rig.sync->disconnectDevice();
    // A second connect after a disconnect gets the full capability set again.
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_CONNECTED);
    EXPECT_EQ(rig.sync->capabilities(), 0x3Fu);
    // Connecting again while connected keeps the link.
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    EXPECT_TRUE(rig.api->isOpen(1));
}

} // namespace
