/*
 * Turns hub mirror values into texts and widget states without touching widgets. deviceStatusText
 * and reconnectHint build strings; deviceStatusView fills every store and append slot and, for
 * statuses 0 to 4, the action flags. presetMnemonic and appendPresetEntryText supply the slot
 * texts, and presetSlotEntries builds the chooser's nine entries. Every text goes through tr in
 * the "DeviceStatus" context.
 */
#include "app/devicestatus.h"

#include "uicommon/uitexts.h"

#include <QCoreApplication>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("DeviceStatus", text);
}

// These numbers match the status values the window passes in; deviceStatusText and
// deviceStatusView switch on them.
constexpr int STATUS_DISCONNECTED = 0;
constexpr int STATUS_CONNECTED = 1;
constexpr int STATUS_SYNCING = 2;
constexpr int STATUS_IN_SYNC = 3;
constexpr int STATUS_FIRMWARE_UPGRADE = 4;

bool slotStored(uint32_t mask, int slot)
{
    // The slot < 32 guard keeps the shift within the 32-bit mask.
    return slot < 32 && (mask >> slot & 1u) != 0;
}

} // namespace

QString deviceStatusText(int status, const QString &deviceName, const HubSerialNumber &serialNumber,
                         uint8_t activePreset, const version_info_t &firmwareVersion,
                         std::optional<DocumentPipeUsage> document)
{
    const QString version = versionString(firmwareVersion);
    // Without a user-given name the hub is shown as "Zentrel", its serial text and the firmware
    // version.
    const QString name = deviceName.isEmpty()
                             ? tr("Zentrel %1 %2").arg(QString::fromLatin1(serialNumber.text()), version)
                             : QStringLiteral("%1 %2").arg(deviceName, version);
    // Slots are 0-based inside and 1-based on screen: activePreset 0 is shown as preset 1.
    const int shown = int(activePreset) + 1;
    QString text;
    switch (status) {
    case STATUS_DISCONNECTED: text = tr("Zentrel is not connected."); break;
    case STATUS_CONNECTED: text = tr("%1 is connected, not in sync.").arg(name); break;
    // One pass: the hub's name is the user's text and may hold "%1" itself.
    case STATUS_SYNCING: text = tr("%1 is syncing preset %2...").arg(name, QString::number(shown)); break;
    case STATUS_IN_SYNC: text = tr("%1 is in sync, active preset %2.").arg(name, QString::number(shown)); break;
    case STATUS_FIRMWARE_UPGRADE: text = tr("%1 is in firmware upgrade mode.").arg(name); break;
    // An unknown status leaves the text empty, and the usage part below may still be appended to
    // it.
    default: break;
    }
    // Both counts drop slot 0: usedPipes 5 and pipeCapacity 256 append " (4 / 255 pipes)".
    if (document && status != STATUS_FIRMWARE_UPGRADE)
        text += tr(" (%1 / %2 pipes)").arg(int(document->usedPipes) - 1).arg(int(document->pipeCapacity) - 1);
    return text;
}

QString reconnectHint(bool hubPresetModified)
{
    return hubPresetModified ? tr(" Save your pipeline before reconnecting!") : QString();
}

QString presetMnemonic(int slot)
{
    // Slots 0 to 8 get "&1" to "&9"; slot 9 puts the mnemonic on the 0 of "10"; slot 10 and above
    // are plain, for example "11".
    if (slot < 9)
        return QStringLiteral("&%1").arg(slot + 1);
    if (slot == 9)
        return QStringLiteral("1&0");
    return QString::number(slot + 1);
}

QString appendPresetEntryText(int slot, uint8_t activePreset, uint32_t storedMask)
{
    // Only the active slot can be marked, and only when its bit in storedMask is set.
    if (slot == int(activePreset) && slotStored(storedMask, activePreset))
        return tr("Preset &%1 (stored)").arg(slot + 1);
    return tr("Preset &%1").arg(slot + 1);
}

DeviceStatusView deviceStatusView(const DeviceStatusInputs &in)
{
    DeviceStatusView view;
    const int shown = int(in.activePreset) + 1;
    // Derived from status itself, not from in.syncing, so append entries open only while syncing
    // or in sync.
    const bool syncing = in.status == STATUS_SYNCING || in.status == STATUS_IN_SYNC;

    for (int i = 0; i < kPresetSlotCount; ++i) {
        const bool stored = slotStored(in.storedMask, i);
        // Slots beyond the hub's presetCount stay listed but disabled.
        const bool present = i < int(in.presetCount);
        ElementState &slot = view.storeSlots[size_t(i)];
        // Example: slot 2 with no stored bit reads "Preset &3 (empty)".
        slot.text = tr("Preset %1%2").arg(presetMnemonic(i), stored ? QString() : tr(" (empty)"));
        slot.enabled = present;
        ElementState &append = view.appendSlots[size_t(i)];
        append.text = appendPresetEntryText(i, in.activePreset, in.storedMask);
        append.enabled = syncing && stored && present;
    }
    // At status 0 the label text is left empty, so the window keeps what it shows.
    if (in.status != STATUS_DISCONNECTED)
        view.currentPresetLabel = tr("Current Preset: %1").arg(shown);
    view.currentPresetEntry = tr("&Current Preset (%1)").arg(shown);

    // Here in.syncing is used, unlike the append check above; a connected state gives the 32-wide
    // icon, otherwise 103.
    const bool connected = in.syncing || in.status == STATUS_CONNECTED || in.status == STATUS_FIRMWARE_UPGRADE;
    view.toolBarIconWidth = connected ? 32 : 103;

    switch (in.status) {
    case STATUS_DISCONNECTED:
        view.statesKnown = true;
        view.connectText = tr("&Connect");
        view.connectIcon = 0;
        view.hideCurrentPreset = true;
        break;
    case STATUS_CONNECTED:
    case STATUS_SYNCING:
    case STATUS_IN_SYNC:
        view.statesKnown = true;
        view.connectText = tr("Dis&connect");
        view.connectIcon = 1;
        // Every device action is enabled only in the three connected statuses; firmware-upgrade
        // mode enables only flashing and hides the pipeline view.
        view.download = view.flashFirmware = view.memoryFiles = view.portNames = true;
        view.toolBarSlots = view.theButton = view.slotMenus = true;
        break;
    case STATUS_FIRMWARE_UPGRADE:
        view.statesKnown = true;
        view.connectText = tr("Dis&connect");
        view.connectIcon = 1;
        view.flashFirmware = true;
        view.pipelineView = false;
        break;
    default:
        break;
    }
    return view;
}

std::vector<PresetSlotEntry> presetSlotEntries(uint8_t activePreset, uint8_t slotCount, bool store)
{
    const QString verb = store ? tr("Store to") : tr("Load");
    std::vector<PresetSlotEntry> entries;
    PresetSlotEntry current;
    // The first entry always stands for the active preset and stays enabled, whatever slotCount
    // is.
    current.text = tr("%1 &Current Preset (%2)").arg(verb).arg(int(activePreset) + 1);
    current.enabled = true;
    current.slot = activePreset;
    entries.push_back(current);
    // All eight slots are always listed, so the chooser has nine entries; a separator sits above
    // slot 1, and slots the hub lacks are disabled.
    for (int i = 0; i < kPresetSlotCount; ++i) {
        PresetSlotEntry entry;
        entry.text = tr("%1 Preset &%2").arg(verb).arg(i + 1);
        entry.enabled = i < int(slotCount);
        entry.separatorBefore = i == 0;
        entry.slot = uint8_t(i);
        entries.push_back(entry);
    }
    return entries;
}
