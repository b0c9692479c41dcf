// The hub mirror against the simulated hub program zentrel-hubsim on a pseudo-terminal, started
// as a process and reached through the POSIX tty back-end of the real SerialAPI, under link
// faults set through its control lines: a wire that damages its answers (line noise, bytes lost,
// an answer doubled or cut short), and a link lost in the middle of an upload. The hub answers in
// real time; waits end on I/O or at the mirror's time-outs, which are generous for a loaded
// machine (an answer ends a wait at once).

#include "device/devicetimeouts.h"
#include "device/posixttybackend.h"
#include "device/serialapi.h"
#include "device/zentrelsync.h"
#include "pipecore/heappipes.h"
#include "pipecore/midipipeseditor.h"
#include "pipecore/records_basic.h"
#include "samestores.h"
#include "simhub/hubsimprocess.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_zentrelsync_hubsim_test {

namespace {

using nlohmann::json;

DeviceTimeouts ptyTimeouts()
{
    DeviceTimeouts t;
    t.requestMs = 300;
    t.slowRequestMs = 1000;
    return t;
}

// zentrelsync_wire_test's preset: rows of an Input, three Transposes and an Output, mappings on
// the Transposes.
std::unique_ptr<HeapPipes> rowsWithMappings(int rows, int mappings)
{
    auto heap = std::make_unique<HeapPipes>(256, 512);
    MidiPipesEditor editor;
    makePipesEditor(&editor, &heap->store());
    std::vector<pipe_id_t> transposes;
    for (int row = 0; row < rows; ++row) {
        pipe_t p{};
        input_init(&p, port_t(row % 16));
        pipe_id_t last = editor.addPipe(0, p);
        for (int i = 0; i < 3; ++i) {
            transpose_init(&p, int8_t(i + 1));
            last = editor.addPipe(last, p);
            transposes.push_back(last);
        }
        output_init(&p, port_t(row % 8));
        editor.addPipe(last, p);
    }
    for (int i = 0; i < mappings; ++i) {
        mapping_t m = mapping_free();
        mapping_set_param(&m, 1);
        uint16_t predecessor = 0;
        heap->addMapping(&predecessor, transposes[size_t(i) % transposes.size()], uint8_t(i % 128), m);
    }
    return heap;
}

// zentrel-hubsim as a process, its port list in a private folder, and the mirror over the port
// layer of the running editor.
class HubSimRig
{
public:
    HubSimRig()
        : m_folder(makeFolder()), process(ZT_HUBSIM_PROGRAM, {"--port-list", m_folder + "/ports.list"})
    {
        m_ready = process.readAddresses();
        api = std::make_unique<SerialAPI>(std::make_unique<PosixTtyBackend>(m_folder + "/ports.list"));
        sync = std::make_unique<ZentrelSync>();
    }
    ~HubSimRig()
    {
        sync.reset();
        api.reset();
        process.closeStdin();
        process.wait();
        std::system(("rm -rf '" + m_folder + "'").c_str());
    }

    bool ready() const { return m_ready; }
    int32_t connect()
    {
        api->refreshPorts();
        if (api->portIds().size() != 1)
            return -100;
        const CommPortRef port = api->portIds().front();
        version_info_t hardware, firmware;
        uint32_t mode = 0;
        return sync->connectDevice(hardware, firmware, mode, 0, port, port);
    }
    json command(const json &cmd) { return process.command(cmd); }
    uint32_t hubValue(int key) { return command({{"cmd", "value"}, {"key", key}}).value("value", 0xFFFFFFFFu); }

private:
    static std::string makeFolder()
    {
        char folder[] = "/tmp/zt-sync-hubsim-XXXXXX";
        return ::mkdtemp(folder) ? std::string(folder) : std::string();
    }

    ScopedDeviceTimeouts m_timeouts{ptyTimeouts()};
    std::string m_folder;
    bool m_ready = false;

public:
    HubSimProcess process;
    std::unique_ptr<SerialAPI> api;
    std::unique_ptr<ZentrelSync> sync;
};

TEST(ZentrelSyncHubSim, EverySingleFaultOnTheWireHealsWithinTheTries)
{
    HubSimRig rig;
    ASSERT_TRUE(rig.ready());
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    QSignalSpy errors(rig.sync.get(), &ZentrelSync::errorOccured);
    // GetValue answers travel as 12-byte frames.
    const json faults[] = {
        {{"kind", "insert"}, {"bytes", "0030"}},
        {{"kind", "insert"}, {"bytes", "0400"}},
        {{"kind", "insert"}, {"bytes", "012C55"}},
        {{"kind", "drop"}, {"at", 0}},
        {{"kind", "drop"}, {"at", 5}, {"count", 2}},
        {{"kind", "double"}},
        {{"kind", "cut"}, {"at", 3}},
        {{"kind", "cut"}, {"at", 11}},
    };
    uint32_t value = 0;
    for (const json &fault : faults) {
        SCOPED_TRACE(fault.dump());
        // A value the mirror has not seen yet, so that the answer that gets through shows.
        value = value == 1 ? 0 : 1;
        ASSERT_EQ(rig.command({{"cmd", "setValue"}, {"key", 21}, {"value", value}})["ok"], true);
        json damage = fault;
        damage["cmd"] = "damage";
        damage["opcode"] = 3;
        ASSERT_EQ(rig.command(damage)["ok"], true);
        EXPECT_TRUE(rig.sync->refreshValue(21));
        EXPECT_EQ(rig.sync->isPresetModified(), value == 1);
        EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_CONNECTED);
    }
    EXPECT_EQ(rig.command({{"cmd", "status"}})["damaged"], std::size(faults));
    EXPECT_EQ(errors.count(), 0);
}

TEST(ZentrelSyncHubSim, AnUploadThroughAWireThatDamagesOneAnswerInTenCompletes)
{
    HubSimRig rig;
    ASSERT_TRUE(rig.ready());
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    const std::unique_ptr<HeapPipes> preset = rowsWithMappings(2, 8);
    // Two bytes of noise before every tenth answer, read as the length of a frame of 64 bytes.
    ASSERT_EQ(rig.command({{"cmd", "damage"}, {"kind", "insert"}, {"bytes", "0040"}, {"every", 10}})["ok"], true);
    QSignalSpy errors(rig.sync.get(), &ZentrelSync::errorOccured);
    int32_t result = -99;
    EXPECT_TRUE(rig.sync->uploadPreset(preset->store(), *preset, &result));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(errors.count(), 0);
    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_IN_SYNC);
    EXPECT_GE(rig.command({{"cmd", "status"}})["damaged"].get<int>(), 14);

    ASSERT_EQ(rig.command({{"cmd", "clearFaults"}})["ok"], true);
    const QSharedPointer<HeapPipes> back = rig.sync->readPreset(ZentrelSync::ACTIVE_PRESET, &result);
    ASSERT_TRUE(back);
    EXPECT_TRUE(sameStores(*back, *preset));
}

TEST(ZentrelSyncHubSim, AnUploadCutByALostLinkIsClearedAtTheReconnect)
{
    HubSimRig rig;
    ASSERT_TRUE(rig.ready());
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    const std::unique_ptr<HeapPipes> preset = rowsWithMappings(4, 8);
    // The link goes 20 requests into the upload.
    ASSERT_EQ(rig.command({{"cmd", "silence"}, {"ms", 3600000}, {"after", 20}})["ok"], true);
    int32_t result = 0;
    EXPECT_FALSE(rig.sync->uploadPreset(preset->store(), *preset, &result));
    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_DISCONNECTED);
    EXPECT_EQ(rig.hubValue(12), 1u) << "the write is left open";
    const json halfWritten = rig.command({{"cmd", "dump"}});
    ASSERT_EQ(halfWritten["ok"], true);

    ASSERT_EQ(rig.command({{"cmd", "silence"}, {"ms", 0}})["ok"], true);
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    EXPECT_TRUE(rig.sync->clearedUnfinishedWrite());
    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_CONNECTED) << "not in sync with any document";
    EXPECT_EQ(rig.hubValue(12), 0u);
    EXPECT_EQ(rig.hubValue(8), 0u) << "the emptied preset verifies";
    // Nothing of the half-written preset is left to run.
    const QSharedPointer<HeapPipes> empty = rig.sync->readPreset(ZentrelSync::ACTIVE_PRESET, &result);
    ASSERT_TRUE(empty);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(empty->store().usedSlotCount(), 1);
    EXPECT_EQ(empty->usedCount(), 0);
}

} // namespace

} // namespace file_zentrelsync_hubsim_test
