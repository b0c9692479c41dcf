// The hub mirror's requests, ping and monitor pass against the simulated hub: tries, resyncs
// and the error report, a silent hub, the status machine and its timers, presets switched and
// pipes changed on the hub, the update bracket and the monitor pause.

#include "syncrig.h"

#include "pipecore/records_basic.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Both the read and the handshake that resyncs after each failed try fail, so none of the three
// tries can recover.
TEST(ZentrelSyncLink, AHubAnsweringStatus5IsTriedThreeTimesWithThreeResyncsThenDropped)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    rig.clearLog();
    rig.withHub([](SimHub &h) {
        h.failRequests(uint8_t(HubCom::Opcode::GetValue), 5, 100);
        h.failRequests(uint8_t(HubCom::Opcode::Handshake), 5, 100);
    });
    QSignalSpy errors(rig.sync.get(), &ZentrelSync::errorOccured);
    QSignalSpy status(rig.sync.get(), &ZentrelSync::statusChanged);
    EXPECT_FALSE(rig.sync->refreshValue(21));
    // Each failed try is followed by one handshake, so three tries leave three handshakes in the
    // log and no fourth GetValue.
    const std::vector<std::string> expected = {"GetValue 21", "Handshake", "GetValue 21", "Handshake", "GetValue 21", "Handshake"};
    EXPECT_EQ(rig.log(), expected);
    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_DISCONNECTED);
    // The drop raises a single error report, not one per try; its arguments are the hub's status
    // 5, a false flag and 0.
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toInt(), 5);
    EXPECT_EQ(errors.at(0).at(1).toBool(), false);
    EXPECT_EQ(errors.at(0).at(2).toInt(), 0);
    ASSERT_EQ(status.count(), 1);
    EXPECT_EQ(status.at(0).at(0).value<ZentrelSync::Status>(), ZentrelSync::STATUS_DISCONNECTED);
    // Dropping the link also cancels the mirror and closes port 1 on the api.
    EXPECT_TRUE(rig.sync->isCancelled());
    EXPECT_FALSE(rig.api->isOpen(1));
    // Disconnected, nothing more is sent and nothing more reported.
    rig.clearLog();
    // After the drop, the same refresh returns false at once without sending anything.
    EXPECT_FALSE(rig.sync->refreshValue(21));
    EXPECT_TRUE(rig.log().empty());
    EXPECT_EQ(errors.count(), 1);
}

TEST(ZentrelSyncLink, ATryThatFailsOnceIsResyncedAndSucceeds)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    rig.clearLog();
    rig.withHub([](SimHub &h) {
        // Only one GetValue for key 21 fails, with status 7, so the second try after the resync
        // gets through.
        h.failRequests(uint8_t(HubCom::Opcode::GetValue), 7, 1, 21);
        // The value 1 that the successful try reads for key 21 is what isPresetModified then
        // reports.
        h.setValue(21, 1);
    });
    QSignalSpy errors(rig.sync.get(), &ZentrelSync::errorOccured);
    EXPECT_TRUE(rig.sync->refreshValue(21));
    const std::vector<std::string> expected = {"GetValue 21", "Handshake", "GetValue 21"};
    EXPECT_EQ(rig.log(), expected);
    EXPECT_TRUE(rig.sync->isPresetModified());
    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_CONNECTED);
    EXPECT_EQ(errors.count(), 0);
}

TEST(ZentrelSyncLink, ASilentHubFailsTheNextMonitorPassAfterThreeShortTries)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    // A pass on a hub that answers returns an empty mask, so the later 0 comes from the failure
    // path and not from a quiet pass.
    EXPECT_EQ(rig.monitorPass(), 0u); // a working pass
    ASSERT_EQ(rig.sync->status(), ZentrelSync::STATUS_CONNECTED);
    rig.clearLog();
    // The hub stays silent long enough that every try of the next pass times out.
    rig.withHub([](SimHub &h) { h.goSilent(1000000); });
    QSignalSpy errors(rig.sync.get(), &ZentrelSync::errorOccured);
    EXPECT_EQ(rig.monitorPass(), 0u);
    // The pass begins by reading key 27; that read fails three times, and the pass stops there.
    const std::vector<std::string> expected = {"GetValue 27", "Handshake", "GetValue 27", "Handshake", "GetValue 27", "Handshake"};
    EXPECT_EQ(rig.log(), expected);
    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_DISCONNECTED);
    ASSERT_EQ(errors.count(), 1);
    // With no answer at all, the report carries -1 instead of a hub status.
    EXPECT_EQ(errors.at(0).at(0).toInt(), -1);
}

TEST(ZentrelSyncLink, AFailedPingDisconnectsAndReportsMinusOne)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    rig.clearLog();
    // A ping on a working link is a single handshake and leaves the status as it was.
    rig.pingNow();
    EXPECT_EQ(rig.log(), std::vector<std::string>{"Handshake"});
    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_CONNECTED);

    rig.withHub([](SimHub &h) { h.goSilent(1000000); });
    QSignalSpy errors(rig.sync.get(), &ZentrelSync::errorOccured);
    rig.pingNow();
    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_DISCONNECTED);
    // The request's own report, then the ping's.
    ASSERT_EQ(errors.count(), 2);
    // Both reports carry -1, because the silent hub gave no status to pass on.
    EXPECT_EQ(errors.at(0).at(0).toInt(), -1);
    EXPECT_EQ(errors.at(1).at(0).toInt(), -1);
}

TEST(ZentrelSyncLink, SetStatusDrivesTheTimersAndAlwaysEmits)
{
    SyncRig rig;
    QSignalSpy status(rig.sync.get(), &ZentrelSync::statusChanged);
    // Setting the same status twice emits twice, so listeners are told even when nothing changed.
    rig.sync->setStatus(ZentrelSync::STATUS_DISCONNECTED);
    rig.sync->setStatus(ZentrelSync::STATUS_DISCONNECTED);
    EXPECT_EQ(status.count(), 2);
    // Disconnected, monitoring does not start.
    rig.sync->startMonitoring();
    // The rig never connected, so startMonitoring arms nothing and a pass sends no request.
    EXPECT_EQ(rig.monitorPass(), 0u);
    EXPECT_TRUE(rig.log().empty());
}

TEST(ZentrelSyncLink, TheMonitorTimerRunsPassesAndAPresetSwitchOnTheHubIsSeenInOne)
{
    DeviceTimeouts timeouts = shortSyncTimeouts();
    // A 5 ms interval lets the timer run passes quickly, and each wait below bounds the test at 5
    // s.
    timeouts.monitorIntervalMs = 5;
    SyncRig rig(SimHubConfig(), timeouts);
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    QSignalSpy presets(rig.sync.get(), &ZentrelSync::currentPresetChanged);
    rig.withHub([](SimHub &h) { h.switchPreset(3); });
    // Waiting runs the event loop until a timer-driven pass sees the switch and emits.
    ASSERT_TRUE(presets.wait(5000));
    EXPECT_EQ(presets.at(0).at(0).value<uint8_t>(), 3);
    EXPECT_EQ(rig.sync->currentPreset(), 3);
    // The pass read the preset, the changed pipes and the probe stream, and then rearmed itself:
    // a second pass follows without a ping in between.
    rig.clearLog();
    // A second switch shows that the timer was rearmed after the first pass.
    QSignalSpy more(rig.sync.get(), &ZentrelSync::currentPresetChanged);
    rig.withHub([](SimHub &h) { h.switchPreset(4); });
    ASSERT_TRUE(more.wait(5000));
    // The passes between the two switches sent no handshake, so no ping came between them.
    EXPECT_EQ(rig.count("Handshake"), 0);
}

TEST(ZentrelSyncLink, APipeChangedOnTheHubIsAnnouncedWithItsRecord)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    QSignalSpy pipes(rig.sync.get(), &ZentrelSync::pipeChanged);
    QSignalSpy heads(rig.sync.get(), &ZentrelSync::pipelineChanged);
    pipe_t record = {};
    // A Transpose record, not an Input, so only the pipe itself needs reading.
    transpose_init(&record, 5);
    rig.withHub([&](SimHub &h) { h.changePipe(5, record); });
    rig.clearLog();
    // The mask holds only UPDATE_PIPES_CHANGED; the emitted record must match the hub's bytes
    // exactly.
    EXPECT_EQ(rig.monitorPass(), uint32_t(ISync::UPDATE_PIPES_CHANGED));
    ASSERT_EQ(pipes.count(), 1);
    EXPECT_EQ(pipes.at(0).at(0).value<uint8_t>(), 5);
    EXPECT_EQ(std::memcmp(pipes.at(0).at(1).value<pipe_t>().bytes, record.bytes, sizeof record.bytes), 0);
    // A non-input pipe change reads just that pipe and leaves the pipeline heads alone.
    EXPECT_EQ(heads.count(), 0);
    EXPECT_EQ(rig.count("GetPipe 5"), 1);
    EXPECT_EQ(rig.count("GetPipelineHead"), 0);
}

TEST(ZentrelSyncLink, AnInputPipeChangedOnTheHubAlsoReadsThePipelineHeads)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    QSignalSpy pipes(rig.sync.get(), &ZentrelSync::pipeChanged);
    QSignalSpy heads(rig.sync.get(), &ZentrelSync::pipelineChanged);
    pipe_t input = {};
    input_init(&input, 2);
    rig.withHub([&](SimHub &h) { h.changePipe(1, input); });
    rig.clearLog();
    rig.monitorPass();
    EXPECT_EQ(pipes.count(), 1);
    // A changed Input pipe makes the pass read all 17 heads, and each head read emits
    // pipelineChanged.
    EXPECT_EQ(heads.count(), 17);
    EXPECT_EQ(rig.count("GetPipelineHead"), 17);
}

TEST(ZentrelSyncLink, ChangedPipeIdsBeyondTheHubsPipeCountAreIgnored)
{
    SimHubConfig config;
    // With 64 pipes, valid ids run from 0 to 63.
    config.pipeCount = 64;
    SyncRig rig(config);
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    ASSERT_EQ(rig.sync->maxPipeCount(), 64);
    QSignalSpy pipes(rig.sync.get(), &ZentrelSync::pipeChanged);
    rig.withHub([](SimHub &h) {
        h.markPipeChanged(0);
        h.markPipeChanged(63);
        // Ids 64 and 200 are past the hub's count; they are skipped without a request and without
        // dropping the link.
        h.markPipeChanged(64);
        h.markPipeChanged(200);
    });
    rig.clearLog();
    EXPECT_EQ(rig.monitorPass(), uint32_t(ISync::UPDATE_PIPES_CHANGED));
    ASSERT_EQ(pipes.count(), 2);
    EXPECT_EQ(pipes.at(0).at(0).value<uint8_t>(), 0);
    EXPECT_EQ(pipes.at(1).at(0).value<uint8_t>(), 63);
    // The prefix "GetPipe " counts reads of any id, so only ids 0 and 63 were requested.
    EXPECT_EQ(rig.count("GetPipe "), 2);
    EXPECT_EQ(rig.sync->status(), ZentrelSync::STATUS_CONNECTED);
}

TEST(ZentrelSyncLink, BeginUpdateLocksTheHubAndReportsAPresetSwitch)
{
    SyncRig rig;
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    // The calls go through the ISync interface rather than through ZentrelSync itself.
    ISync &face = *rig.sync;
    rig.clearLog();
    EXPECT_EQ(face.beginUpdate(), 0u);
    face.endUpdate();
    // beginUpdate sets key 34 to 1 and reads key 27 and data 33 and 49; endUpdate sets key 34 back
    // to 0.
    const std::vector<std::string> quiet = {"SetValue 34=1", "GetValue 27", "GetData 33", "GetData 49", "SetValue 34=0"};
    EXPECT_EQ(rig.log(), quiet);

    QSignalSpy presets(rig.sync.get(), &ZentrelSync::currentPresetChanged);
    rig.withHub([](SimHub &h) { h.switchPreset(2); });
    // A preset switch on the hub sets UPDATE_PRESET_CHANGED in the mask and emits
    // currentPresetChanged once.
    EXPECT_EQ(face.beginUpdate() & ISync::UPDATE_PRESET_CHANGED, uint32_t(ISync::UPDATE_PRESET_CHANGED));
    EXPECT_EQ(presets.count(), 1);
    face.endUpdate();

    rig.sync->disconnectDevice();
    rig.clearLog();
    // Once disconnected, the bracket returns 0 and sends nothing, not even the closing SetValue.
    EXPECT_EQ(face.beginUpdate(), 0u);
    face.endUpdate();
    EXPECT_TRUE(rig.log().empty());
}

TEST(ZentrelSyncLink, AMonitorPauseHoldsTheTimerAndResumesSoon)
{
    DeviceTimeouts timeouts = shortSyncTimeouts();
    // A one-minute interval keeps the timer from running a pass in time, so the pass awaited below
    // must come from the pause ending.
    timeouts.monitorIntervalMs = 60000;
    SyncRig rig(SimHubConfig(), timeouts);
    ASSERT_EQ(rig.connect(), ZentrelSync::CONNECT_OK);
    {
        // While the pause is alive, processing events runs no pass, so the switch is not seen.
        ZentrelSync::MonitorPause pause(*rig.sync);
        rig.clearLog();
        QSignalSpy presets(rig.sync.get(), &ZentrelSync::currentPresetChanged);
        rig.withHub([](SimHub &h) { h.switchPreset(1); });
        QCoreApplication::processEvents();
        EXPECT_EQ(presets.count(), 0);
    }
    // At most 30 ms after the pause, the pass runs.
    QSignalSpy presets(rig.sync.get(), &ZentrelSync::currentPresetChanged);
    EXPECT_TRUE(presets.wait(5000));
}

TEST(ZentrelSyncLink, Unwrap15)
{
    // Each case expects the value nearest the first argument whose low 15 bits equal the second.
    // From 0x17FF0 the candidates for 0x0010 are 0x10010 and 0x18010, and the nearer one is
    // 0x18010. From 0x10002 the candidates for 0x7FFF are 0x17FFF and 0xFFFF, and it steps back to
    // 0xFFFF.
    EXPECT_EQ(unwrap15(0x12345, 0x0001), 0x10001u);
    EXPECT_EQ(unwrap15(0x17FF0, 0x0010), 0x18010u);
    EXPECT_EQ(unwrap15(0x10002, 0x7FFF), 0xFFFFu);
}

} // namespace
