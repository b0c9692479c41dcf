#pragma once

// What the window shows of the hub mirror, as data: the status bar's text, the texts and states of
// the device actions and preset entries for one status, the reconnect hint of the error boxes and
// the entries of the preset-slot chooser. The window reads the mirror's values into a
// DeviceStatusInputs, asks for a DeviceStatusView and applies it to its widgets; nothing here
// touches a widget. GUI thread (QString only).

#include "pipecore/hubserialnumber.h"
#include "pipecore/versioninfo.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// The text of a status: the hub's name, what it does, and the document's pipe usage.
// usedPipes and pipeCapacity count slot 0 as the store editor does; without a document (null
// pipe values) no usage is added, nor in firmware-upgrade mode.
struct DocumentPipeUsage
{
    uint16_t usedPipes = 0;
    uint16_t pipeCapacity = 0;
};
QString deviceStatusText(int status, const QString &deviceName, const HubSerialNumber &serialNumber,
                         uint8_t activePreset, const version_info_t &firmwareVersion,
                         std::optional<DocumentPipeUsage> document);

// " Save your pipeline before reconnecting!" while the hub's preset holds changes not stored.
QString reconnectHint(bool hubPresetModified);

// The keyboard mnemonic of a slot's number (0-based slot): "&1" .. "&9", "1&0", then plain.
QString presetMnemonic(int slot);

// The mirror's values one status presentation depends on.
struct DeviceStatusInputs
{
    int status = 0;             // ZentrelSync::Status
    bool syncing = false;       // the mirror is syncing or in sync (status 2 or 3)
    uint8_t activePreset = 0;   // 0-based
    uint32_t storedMask = 0;    // bit i: slot i holds a stored preset
    uint8_t presetCount = 0;    // slots the hub has
};

// One action or menu as the window should set it.
struct ElementState
{
    bool enabled = false;
    bool visible = true;
    QString text; // empty: the text is left as it is
};

constexpr int kPresetSlotCount = 8;

struct DeviceStatusView
{
    // Set only for a known status (0 to 4); any other value leaves these elements as they are.
    bool statesKnown = false;
    QString connectText;   // "&Connect" or "Dis&connect"
    int connectIcon = 0;   // 0 connect, 1 disconnect
    bool download = false; // also upload and microtunings
    bool flashFirmware = false;
    bool memoryFiles = false;  // export and import everything
    bool portNames = false;    // default port names and importing them from the hub
    bool toolBarSlots = false; // the tool bar's Store and Load: enabled and shown
    bool theButton = false;
    bool pipelineView = true;
    bool slotMenus = false;        // the Store, Load and Append From Preset menus
    bool hideCurrentPreset = false; // the tool bar's current-preset label goes away

    // Always set.
    std::array<ElementState, kPresetSlotCount> storeSlots;  // text and enabled; also the load entries
    std::array<ElementState, kPresetSlotCount> appendSlots; // text and enabled
    QString currentPresetEntry;   // "&Current Preset (%1)" for the three current-preset entries
    QString currentPresetLabel;   // "Current Preset: %1"; empty at status 0 (left as it is)
    int toolBarIconWidth = 32;    // unscaled; the height is 32
};

DeviceStatusView deviceStatusView(const DeviceStatusInputs &inputs);

// The text of the append entry of a slot: " (stored)" marks the active slot while it holds a
// stored preset.
QString appendPresetEntryText(int slot, uint8_t activePreset, uint32_t storedMask);

// One entry of the preset-slot chooser.
struct PresetSlotEntry
{
    QString text;
    bool enabled = false;
    bool separatorBefore = false;
    uint8_t slot = 0; // what choosing it answers
};

// The chooser's entries: the active preset first, then the eight slots (those the hub lacks
// disabled). store picks "Store to" over "Load".
std::vector<PresetSlotEntry> presetSlotEntries(uint8_t activePreset, uint8_t slotCount, bool store);
