// The window's probe slot 0 with a simulated hub: the MIDI monitor's visibility switches it, the
// selected pipe moves it, and the properties panel and the help page follow the selection.

#include "hubwindowrig.h"
#include "probeevents.h"

#include "device/devicetimeouts.h"
#include "document/pipelinemodel.h"
#include "monitor/eventmonitor.h"
#include "pipecore/records_basic.h"
#include "pipes/pipehelpurl.h"
#include "uicommon/helpbrowser.h"
#include "views/pipelineview.h"

#include <QCoreApplication>
#include <QDockWidget>

#include <gtest/gtest.h>

namespace app_test {
namespace {

// A window connected to a simulated hub, with a document of two rows (an Input each).
class WindowProbes : public ::testing::Test, protected BasicHubWindowRig<zentrel_editor>
{
protected:
    WindowProbes() : BasicHubWindowRig(SimHubConfig(), shortRequestTimeouts(), OpenWindow::Later) {}

    void SetUp() override
    {
        clearSettings();
        openWindow();
        version_info_t hardware, firmware;
        uint32_t mode = 0;
        const CommPortRef ref(window->commApi(), 1);
        ASSERT_EQ(window->hubMirror().connectDevice(hardware, firmware, mode, 0, ref, ref), ZentrelSync::CONNECT_OK);
        PipelineModel *document = window->document();
        pipe_t input = {};
        input_init(&input, 0);
        first = document->pipeIdAt(document->addPipe(input, QModelIndex(), false));
        input_init(&input, 1);
        second = document->pipeIdAt(document->addPipe(input, QModelIndex(), false));
        ASSERT_NE(first, 0);
        ASSERT_NE(second, 0);
        // Adding selects the new pipe (the view settles from the event loop); the tests choose
        // their own selection.
        QCoreApplication::processEvents();
        window->form().pipelineView->selectSourceIndex(QModelIndex());
        QCoreApplication::processEvents();
        ASSERT_FALSE(window->form().pipelineView->selectedSourceIndex().isValid());
        ASSERT_EQ(slot0(), 0);
    }
    void TearDown() override
    {
        window->hubMirror().disconnectDevice();
        window.reset();
        qApp->setProperty("editorUiTestMode", QVariant());
        clearSettings();
    }

    void showMonitor()
    {
        window->show();
        window->form().eventMonitorWidget->show();
        ASSERT_TRUE(monitor()->isVisible());
    }
    EventMonitor *monitor() { return window->form().eventMonitor; }
    uint8_t slot0() { return window->hubMirror().probeSlotMode(0); }
    void probeSomething()
    {
        ProbeBatchMetadata metadata;
        metadata.slot = 0;
        metadata.firstSequence = metadata.lastSequence = 1;
        window->queueProbeBatch(metadata, {inputEvent(5)});
        window->flushPendingProbeBatches();
        ASSERT_EQ(window->probeSlots().store(0).size(), 1u);
        ASSERT_GT(window->eventModel().rowCount(), 0);
    }

    pipe_id_t first = 0;
    pipe_id_t second = 0;
};

TEST_F(WindowProbes, HidingTheMonitorSwitchesSlotZeroOffEvenWithNoPipeSelected)
{
    ASSERT_TRUE(window->hubMirror().setProbeSlotMode(0, first));
    probeSomething();
    ASSERT_FALSE(window->form().pipelineView->selectedSourceIndex().isValid());

    window->onEventMonitorVisibilityChanged(false);
    EXPECT_EQ(slot0(), 0);
    EXPECT_EQ(window->probeSlots().store(0).size(), 0u);
    EXPECT_EQ(window->eventModel().rowCount(), 0);
    EXPECT_FALSE(monitor()->proxy().hasOrigin());
}

TEST_F(WindowProbes, ShowingTheMonitorProbesTheSelectedPipeOnly)
{
    window->onEventMonitorVisibilityChanged(true);
    EXPECT_EQ(slot0(), 0) << "no pipe selected: nothing changes";
    EXPECT_FALSE(monitor()->proxy().hasOrigin());

    window->form().pipelineView->selectSourceIndex(window->document()->index(1, 0));
    window->onEventMonitorVisibilityChanged(true);
    EXPECT_EQ(slot0(), second);
    EXPECT_TRUE(monitor()->proxy().hasOrigin());
    EXPECT_EQ(monitor()->proxy().originTicks(), window->hubMirror().probeSlotValue(0));
}

TEST_F(WindowProbes, MovingTheSelectedPipeClearsTheMonitorsProbeSelection)
{
    showMonitor();
    PipelineModel *document = window->document();
    const pipe_t record = document->pipeAt(first);
    window->onSelectedPipeChanged(document->index(0, 0), record, first);
    EXPECT_EQ(slot0(), first);
    ASSERT_TRUE(monitor()->proxy().hasOrigin());
    probeSomething();

    // The same pipe again at the same cell keeps the monitor as it is.
    window->onSelectedPipeChanged(document->index(0, 0), record, first);
    EXPECT_TRUE(monitor()->proxy().hasOrigin());
    EXPECT_EQ(window->probeSlots().store(0).size(), 1u);

    // Reported at another cell: the rows' times no longer count from a valid selection.
    window->onSelectedPipeChanged(document->index(1, 0), record, first);
    EXPECT_FALSE(monitor()->proxy().hasOrigin());
    EXPECT_EQ(slot0(), first) << "the hub keeps probing the pipe";
    EXPECT_EQ(window->probeSlots().store(0).size(), 0u);
    EXPECT_EQ(window->eventModel().rowCount(), 0);
}

TEST_F(WindowProbes, ANewSelectionMovesTheProbeWhileTheMonitorIsShown)
{
    PipelineModel *document = window->document();
    // Hidden: the hub is not asked.
    window->onSelectedPipeChanged(document->index(0, 0), document->pipeAt(first), first);
    EXPECT_EQ(slot0(), 0);

    showMonitor();
    window->onSelectedPipeChanged(document->index(1, 0), document->pipeAt(second), second);
    EXPECT_EQ(slot0(), second);
    probeSomething();
    window->onSelectedPipeChanged(document->index(0, 0), document->pipeAt(first), first);
    EXPECT_EQ(slot0(), first);
    EXPECT_EQ(window->probeSlots().store(0).size(), 0u) << "the old pipe's events go";
    EXPECT_EQ(window->eventModel().rowCount(), 0);
}

TEST_F(WindowProbes, ThePropertiesPanelAndTheHelpPageFollowTheSelection)
{
    PipelineModel *document = window->document();
    PipeModel *properties = window->propertiesModel();
    const pipe_t record = document->pipeAt(second);
    window->onSelectedPipeChanged(document->index(1, 0), record, second);
    EXPECT_EQ(properties->pipeId(), second);
    EXPECT_EQ(window->form().pipelineView->selectedSourceIndex(), document->index(1, 0));
    EXPECT_EQ(window->form().helpBrowser->source(), pipeHelpUrl(record));

    // A palette tile: no pipe, no selection, that kind's page.
    pipe_t transpose = {};
    transpose_init(&transpose, 0);
    window->onSelectedPipeChanged(QModelIndex(), transpose, 0);
    EXPECT_EQ(properties->pipeId(), 0);
    EXPECT_FALSE(window->form().pipelineView->selectedSourceIndex().isValid());
    EXPECT_EQ(window->form().helpBrowser->source(), pipeHelpUrl(transpose));
}

TEST_F(WindowProbes, ACommentRowKeepsTheViewSelection)
{
    PipelineModel *document = window->document();
    document->addComment(document->index(0, 0), QStringLiteral("note"), true);
    QCoreApplication::processEvents();
    const int commentRow = document->tableModel().rowKind(1) == 1 ? 1 : 0;
    ASSERT_EQ(document->tableModel().rowKind(commentRow), 1);
    window->form().pipelineView->selectSourceIndex(document->indexOfPipe(first));
    QCoreApplication::processEvents();
    const QModelIndex before = window->form().pipelineView->selectedSourceIndex();
    ASSERT_TRUE(before.isValid());
    window->onSelectedPipeChanged(document->index(commentRow, 0), pipe_t{}, 0);
    EXPECT_EQ(window->form().pipelineView->selectedSourceIndex(), before);
}

TEST_F(WindowProbes, AnExpiredLeaseSwitchesTheHubsSlotOff)
{
    ASSERT_TRUE(window->hubMirror().setProbeSlotMode(2, second));
    ProbeSlots &probes = window->probeSlots();
    probes.setLeaseDeadline(2, 10000);
    probes.setLeaseDeadline(3, 10000 + ProbeSlots::kLeaseMs);
    window->scheduleProbeSlotLeaseTimer(9000);
    EXPECT_EQ(probes.leaseDeadline(2), 10000);

    window->expireProbeSlots(10000);
    EXPECT_EQ(window->hubMirror().probeSlotMode(2), 0);
    EXPECT_EQ(probes.leaseDeadline(2), 0);
    EXPECT_EQ(probes.leaseDeadline(3), 10000 + ProbeSlots::kLeaseMs) << "slot 3 was off already but not due";

    window->resetProbeSlotState();
    EXPECT_EQ(probes.leaseDeadlines(), (ProbeLeaseDeadlines{0, 0, 0, 0}));
}

TEST_F(WindowProbes, TheHubBeingConnectedIsNotProbed)
{
    ZentrelFinder::Zentrel current;
    current.description = QStringLiteral("Zentrel v1.16.9 ZT-0000001");
    current.inputPort = current.outputPort = CommPortRef(window->commApi(), 1);
    window->setCurrentDevice(current);
    // Connected but not yet syncing: the record names the hub a connection is made to.
    ASSERT_TRUE(window->hubMirror().isConnected());
    ASSERT_FALSE(window->hubMirror().isInSync());
    std::vector<ZentrelFinder::Zentrel> hubs(2);
    window->listAvailableDevices(&hubs);
    EXPECT_TRUE(hubs.empty()) << "the only port is the one in use, and it is not listed before it syncs";
    EXPECT_TRUE(window->hubMirror().setProbeSlotMode(1, 3)) << "the link still answers";
}

} // namespace
} // namespace app_test
