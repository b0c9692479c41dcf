// The status presenter: the status bar's text, the device actions and slot entries of each status,
// the reconnect hint, the slot mnemonics and the chooser's entries.

#include "app/devicestatus.h"

#include <gtest/gtest.h>

namespace {

// Prints as "1.16.8"; the fourth field does not appear in these texts.
const version_info_t kFirmware{1, 16, 8, 0};

HubSerialNumber serial()
{
    return HubSerialNumber::fromString("ZT-0000001");
}

TEST(DeviceStatus, TextPerStatus)
{
    struct Case
    {
        const char *name;
        int status;
        const char *deviceName;
        bool document;
        const char *text;
    };
    // Usage {6, 256} is shown as "5 / 255", one less for each number.
    const DocumentPipeUsage usage{6, 256};
    // Preset index 2 is shown as 3. An empty device name falls back to "Zentrel" plus the serial.
    // Firmware upgrade mode drops the usage, and an unknown status keeps only the usage with its
    // leading space.
    const Case cases[] = {
        {"not connected, with a document", 0, "", true, "Zentrel is not connected. (5 / 255 pipes)"},
        {"not connected, no document", 0, "", false, "Zentrel is not connected."},
        {"connected, serial for the name", 1, "", true,
         "Zentrel ZT-0000001 1.16.8 is connected, not in sync. (5 / 255 pipes)"},
        {"syncing, the hub's own name", 2, "Stage", false, "Stage 1.16.8 is syncing preset 3..."},
        {"in sync", 3, "Stage", true, "Stage 1.16.8 is in sync, active preset 3. (5 / 255 pipes)"},
        {"firmware upgrade: no usage", 4, "", true, "Zentrel ZT-0000001 1.16.8 is in firmware upgrade mode."},
        {"unknown status: only the usage", 9, "", true, " (5 / 255 pipes)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<DocumentPipeUsage> document = c.document ? std::optional(usage) : std::nullopt;
        EXPECT_EQ(deviceStatusText(c.status, QString::fromUtf8(c.deviceName), serial(), 2, kFirmware, document),
                  QString::fromUtf8(c.text));
    }
}

TEST(DeviceStatus, HintAndMnemonics)
{
    EXPECT_EQ(reconnectHint(true), QStringLiteral(" Save your pipeline before reconnecting!"));
    EXPECT_TRUE(reconnectHint(false).isEmpty());
    // Slots 0 to 8 put the mnemonic on their single digit. Slot 9 puts it on the 0 of "10", and
    // slots from 10 on get no mnemonic.
    const std::pair<int, const char *> mnemonics[] = {{0, "&1"}, {8, "&9"}, {9, "1&0"}, {10, "11"}, {31, "32"}};
    for (const auto &[slot, text] : mnemonics)
        EXPECT_EQ(presetMnemonic(slot), QString::fromLatin1(text)) << slot;
}

TEST(DeviceStatus, ActionsPerStatus)
{
    struct Case
    {
        int status;
        bool known;
        const char *connect;
        int icon;
        bool download, flash, memory, names, toolBar, button, view, menus, hideLabel;
        int iconWidth;
    };
    // Status 4 keeps only firmware flashing among the device actions and also hides the pipeline
    // view. Only status 0 hides the current preset label. Unknown status 7 leaves the states
    // unknown with an empty connect text. The icon width is 103 when not connected and 32
    // otherwise.
    const Case cases[] = {
        {0, true, "&Connect", 0, false, false, false, false, false, false, true, false, true, 103},
        {1, true, "Dis&connect", 1, true, true, true, true, true, true, true, true, false, 32},
        {2, true, "Dis&connect", 1, true, true, true, true, true, true, true, true, false, 32},
        {3, true, "Dis&connect", 1, true, true, true, true, true, true, true, true, false, 32},
        {4, true, "Dis&connect", 1, false, true, false, false, false, false, false, false, false, 32},
        {7, false, "", 0, false, false, false, false, false, false, true, false, false, 103},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        DeviceStatusInputs in;
        in.status = c.status;
        // Only statuses 2 and 3 count as syncing, the same rule the slot test uses.
        in.syncing = c.status == 2 || c.status == 3;
        in.presetCount = 8;
        const DeviceStatusView v = deviceStatusView(in);
        EXPECT_EQ(v.statesKnown, c.known);
        EXPECT_EQ(v.connectText, QString::fromLatin1(c.connect));
        EXPECT_EQ(v.connectIcon, c.icon);
        EXPECT_EQ(v.download, c.download);
        EXPECT_EQ(v.flashFirmware, c.flash);
        EXPECT_EQ(v.memoryFiles, c.memory);
        EXPECT_EQ(v.portNames, c.names);
        EXPECT_EQ(v.toolBarSlots, c.toolBar);
        EXPECT_EQ(v.theButton, c.button);
        EXPECT_EQ(v.pipelineView, c.view);
        EXPECT_EQ(v.slotMenus, c.menus);
        EXPECT_EQ(v.hideCurrentPreset, c.hideLabel);
        EXPECT_EQ(v.toolBarIconWidth, c.iconWidth);
        // With activePreset left at its default the entry shows slot 1.
        EXPECT_EQ(v.currentPresetEntry, QStringLiteral("&Current Preset (1)"));
        EXPECT_EQ(v.currentPresetLabel.isEmpty(), c.status == 0);
    }
}

TEST(DeviceStatus, SlotEntriesOfAFourSlotHub)
{
    // Slots 0, 1 and 6 hold stored presets; slot 2 (shown as 3) is empty; the active slot is 1.
    DeviceStatusInputs in;
    in.presetCount = 4;
    in.activePreset = 1;
    in.storedMask = 0b0100'0011;
    for (int status = 0; status <= 4; ++status) {
        SCOPED_TRACE(status);
        in.status = status;
        in.syncing = status == 2 || status == 3;
        const DeviceStatusView v = deviceStatusView(in);
        for (int i = 0; i < kPresetSlotCount; ++i) {
            SCOPED_TRACE(i);
            // Store entries follow presetCount, so slots 0 to 3 are enabled. Append entries are
            // enabled only while syncing, and here only for slots 0 and 1.
            EXPECT_EQ(v.storeSlots[size_t(i)].enabled, i < 4);
            EXPECT_EQ(v.appendSlots[size_t(i)].enabled, in.syncing && (i == 0 || i == 1));
        }
        EXPECT_EQ(v.storeSlots[0].text, QStringLiteral("Preset &1"));
        // Slot 2's bit is clear, so it is marked empty. Slot 6's bit is set, so it gets no mark
        // although it lies past presetCount.
        EXPECT_EQ(v.storeSlots[2].text, QStringLiteral("Preset &3 (empty)"));
        EXPECT_EQ(v.storeSlots[6].text, QStringLiteral("Preset &7"));
        EXPECT_EQ(v.appendSlots[0].text, QStringLiteral("Preset &1"));
        // Only the active slot 1, which is stored, carries "(stored)". Stored slot 0 has no mark.
        EXPECT_EQ(v.appendSlots[1].text, QStringLiteral("Preset &2 (stored)"));
        EXPECT_EQ(v.appendSlots[6].text, QStringLiteral("Preset &7"));
        EXPECT_EQ(v.currentPresetEntry, QStringLiteral("&Current Preset (2)"));
    }
    // The active slot without a stored preset carries no mark.
    EXPECT_EQ(appendPresetEntryText(2, 2, 0b11), QStringLiteral("Preset &3"));
}

TEST(DeviceStatus, ChooserEntries)
{
    // Arguments 3, 5 and true give a first entry for the current preset showing 3 + 1 = 4, then
    // eight numbered entries after a separator. Only the first five of them are enabled.
    const std::vector<PresetSlotEntry> store = presetSlotEntries(3, 5, true);
    ASSERT_EQ(store.size(), 9u);
    EXPECT_EQ(store[0].text, QStringLiteral("Store to &Current Preset (4)"));
    EXPECT_TRUE(store[0].enabled);
    EXPECT_EQ(store[0].slot, 3);
    EXPECT_FALSE(store[0].separatorBefore);
    EXPECT_TRUE(store[1].separatorBefore);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const PresetSlotEntry &entry = store[size_t(i) + 1];
        EXPECT_EQ(entry.text, QStringLiteral("Store to Preset &%1").arg(i + 1));
        EXPECT_EQ(entry.enabled, i < 5);
        EXPECT_EQ(entry.slot, i);
    }
    // With a count of 0 every numbered load entry is disabled, while the current-preset entry
    // stays enabled.
    const std::vector<PresetSlotEntry> load = presetSlotEntries(0, 0, false);
    EXPECT_EQ(load[0].text, QStringLiteral("Load &Current Preset (1)"));
    EXPECT_TRUE(load[0].enabled);
    EXPECT_EQ(load[1].text, QStringLiteral("Load Preset &1"));
    EXPECT_FALSE(load[1].enabled);
}

} // namespace
