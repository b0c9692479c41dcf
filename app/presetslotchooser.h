#pragma once

// The pop-up chooser of a hub preset slot (the tool bar's Store and Load): a menu at the mouse
// cursor with the active preset first and the eight slots after a separator, the slots the hub
// lacks disabled. It runs through the dialog seam as a dialog whose exec() pops the menu up, so
// tests answer it like any other dialog (choose() an entry and accept). GUI thread only.

#include "app/devicestatus.h"

#include <QDialog>

#include <cstdint>
#include <vector>

class PresetSlotChooser : public QDialog
{
    Q_OBJECT

public:
    PresetSlotChooser(QWidget *parent, std::vector<PresetSlotEntry> entries);

    const std::vector<PresetSlotEntry> &entries() const { return m_entries; }
    // Picks an entry as a click would; false for an index out of range or a disabled entry.
    bool choose(int index);
    // The chosen entry's index; -1 while none.
    int chosen() const { return m_chosen; }

    // Pops the menu up at the cursor: Accepted once an entry was clicked, Rejected otherwise.
    int exec() override;

private:
    std::vector<PresetSlotEntry> m_entries;
    int m_chosen = -1;
};

// Asks for a slot: true with the chosen slot (the active preset for the first entry); false when
// nothing was chosen.
bool choosePresetSlot(uint8_t &slot, QWidget *parent, uint8_t activePreset, uint8_t slotCount, bool store);
