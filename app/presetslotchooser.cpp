/*
 * Shows preset slot entries as a pop-up menu while acting as a QDialog, so exec can be answered
 * through the dialog seam. choose records an index only for an enabled entry in range.
 * choosePresetSlot maps the chosen index back to its entry's slot.
 */
#include "app/presetslotchooser.h"

#include "uicommon/dialogs.h"

#include <QAction>
#include <QCursor>
#include <QMenu>

PresetSlotChooser::PresetSlotChooser(QWidget *parent, std::vector<PresetSlotEntry> entries)
    : QDialog(parent), m_entries(std::move(entries))
{
}

bool PresetSlotChooser::choose(int index)
{
    if (index < 0 || size_t(index) >= m_entries.size() || !m_entries[size_t(index)].enabled)
        return false;
    m_chosen = index;
    return true;
}

int PresetSlotChooser::exec()
{
    QMenu menu(parentWidget());
    std::vector<QAction *> actions;
    for (const PresetSlotEntry &entry : m_entries) {
        if (entry.separatorBefore)
            menu.addSeparator();
        QAction *action = menu.addAction(entry.text);
        action->setEnabled(entry.enabled);
        actions.push_back(action);
    }
    QAction *picked = menu.exec(QCursor::pos());
    for (size_t i = 0; i < actions.size(); ++i) {
        // Going through choose rechecks the entry. A dismissed menu (null) or a disabled pick
        // falls through to Rejected.
        if (picked && actions[i] == picked && choose(int(i))) {
            setResult(Accepted);
            return Accepted;
        }
    }
    setResult(Rejected);
    return Rejected;
}

bool choosePresetSlot(uint8_t &slot, QWidget *parent, uint8_t activePreset, uint8_t slotCount, bool store)
{
    // slot is set before asking, so it holds the active preset even when the function answers
    // false.
    slot = activePreset;
    PresetSlotChooser chooser(parent, presetSlotEntries(activePreset, slotCount, store));
    // An accepted dialog with no chosen entry (-1) also answers false.
    if (dialogs().exec(&chooser) != QDialog::Accepted || chooser.chosen() < 0)
        return false;
    slot = chooser.entries()[size_t(chooser.chosen())].slot;
    return true;
}
