// The window's slot actions against a simulated hub: the current-preset actions take the hub's
// active preset, the tool bar's Store and Load pass 255, and the numbered slots their index.

#include "hubwindowrig.h"

#include "device/devicetimeouts.h"
#include "simhub/simhubserialbackend.h"

#include <QAction>

#include <gtest/gtest.h>

namespace app_test {
namespace {

// The window with its store and load commands recorded instead of run.
class SlotRecordingWindow : public RecordingWindow
{
public:
    using RecordingWindow::RecordingWindow;
    void deviceLoad(uint8_t slot) override { loads.push_back(slot); }
    std::vector<int> loads;
};

TEST(WindowHub, CurrentPresetActionsUseTheHubsActivePreset)
{
    ScopedDeviceTimeouts timeouts(shortRequestTimeouts());
    SeamLog log;
    ScopedSeams seams(log);
    auto clock = std::make_shared<ManualSimClock>(0);
    auto hub = std::make_shared<SimHub>(SimHubConfig(), clock);
    auto port = std::make_shared<SimHubPort>("/sim/hub0", hub);
    port->withHub([](SimHub &h) { return h.switchPreset(5); });
    auto serial = simulatedSerial({port});

    SlotRecordingWindow window(nullptr, serial.get());
    ASSERT_EQ(window.commApi(), serial.get());
    version_info_t hardware, firmware;
    uint32_t mode = 0;
    const CommPortRef ref(window.commApi(), 1);
    ASSERT_EQ(window.hubMirror().connectDevice(hardware, firmware, mode, 0, ref, ref), ZentrelSync::CONNECT_OK);
    ASSERT_EQ(window.hubMirror().currentPreset(), 5);

    const Ui::zentrel_editorClass &f = window.form();
    f.actionStoreCurrentPreset->trigger();
    f.actionLoadCurrentPreset->trigger();
    f.actionDeviceStore->trigger();
    f.actionDeviceLoad->trigger();
    f.actionStorePreset[0]->trigger();
    f.actionLoadPreset[7]->trigger();
    EXPECT_EQ(window.saves, (std::vector<int>{5, 255, 0}));
    EXPECT_EQ(window.loads, (std::vector<int>{5, 255, 7}));
    // The simulated hub holds no stored preset in slot 6.
    EXPECT_EQ(f.actionStorePreset[5]->text(), QStringLiteral("Preset &6 (empty)"));

    // While connected the window answers live facts from the hub.
    EXPECT_EQ(window.microtuningCount(), SimHubConfig().microtuningCount);
    window.hubMirror().disconnectDevice();
}

TEST(WindowHub, OfflineLiveFacts)
{
    WindowRig rig;
    zentrel_editor &w = *rig.window;
    EXPECT_EQ(w.microtuningCount(), 8);
    for (uint8_t i : {0, 7, 200}) {
        const Microtuning *entry = w.microtuning(i);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->description, QStringLiteral("(Not connected, tuning name unknown)"));
        EXPECT_TRUE(entry->values.empty());
    }
    EXPECT_EQ(w.liveValue(1, 0), 0);
    EXPECT_EQ(w.liveValue(1, 69), 0);
    int source = -2;
    EXPECT_EQ(w.portLabel(&source, 0, 0, IPipeNameProvider::LABEL_BEST_AVAILABLE), QStringLiteral("FROM A"));
    EXPECT_EQ(source, IPipeNameProvider::LABEL_GENERIC);
}

} // namespace
} // namespace app_test
