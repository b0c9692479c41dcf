// The window's command for the hub's Button and global settings: the settings dialog and the
// writes of what the user changed.

#include "app/zentrel_editor.h"

#include "app/thebuttonconfigdialog.h"

#include "uicommon/dialogs.h"

namespace {

constexpr uint32_t kUsbOverrideCapability = 4;

} // namespace

// Reads every current value from m_sync before the dialog opens, so each one can be compared with
// the dialog's result and only the settings the user changed are written back.
void zentrel_editor::configureTheButton()
{
    const uint32_t holdAction = m_sync.buttonHoldAction();
    const uint8_t outputPorts = m_sync.buttonOutputPorts();
    const std::vector<uint8_t> message = m_sync.buttonCustomMessage();
    const uint8_t programChange = m_sync.programChangeInput();
    const uint8_t initialPreset = m_sync.initialPresetMode();
    const QString deviceName = m_sync.deviceName();
    const bool usbOverrides = m_sync.hasCapability(kUsbOverrideCapability);
    // usbId packs the vendor into the high 16 bits and the product into the low 16: 0x12345678
    // gives vendor 0x1234 and product 0x5678. Without the capability, the dialog shows the
    // DeviceSettings defaults instead.
    const uint16_t vendorId = usbOverrides ? uint16_t(m_sync.usbId() >> 16) : DeviceSettings::DEFAULT_USB_VENDOR;
    const uint16_t productId = usbOverrides ? uint16_t(m_sync.usbId() & 0xFFFF) : DeviceSettings::DEFAULT_USB_PRODUCT;

    TheButtonConfigDialog dialog(this, holdAction, outputPorts, message, int(m_sync.setting24()), programChange,
                                 initialPreset, deviceName,
                                 tr("Zentrel %1").arg(QString::fromLatin1(m_sync.serialNumber().text())), vendorId,
                                 productId, usbOverrides);
    // A cancelled dialog returns here, and nothing is written to the hub.
    if (dialogs().exec(&dialog) != QDialog::Accepted)
        return;

    // Set by any setter below; commitSettings runs only if at least one of them did.
    bool written = false;
    if (dialog.holdAction() != holdAction) {
        m_sync.setButtonHoldAction(dialog.holdAction());
        written = true;
    }
    if (dialog.outputPorts() != outputPorts) {
        m_sync.setButtonOutputPorts(dialog.outputPorts());
        written = true;
    }
    if (dialog.customMessage() != message) {
        m_sync.setButtonCustomMessage(dialog.customMessage());
        written = true;
    }
    if (dialog.programChangeInput() != programChange) {
        m_sync.setProgramChangeInput(dialog.programChangeInput());
        written = true;
    }
    if (dialog.initialPreset() != initialPreset) {
        m_sync.setInitialPresetMode(dialog.initialPreset());
        written = true;
    }

    // The name, USB ids and default port names are sent in one writeDeviceInfo call, so the
    // unchanged parts are read back first. The loop fills indices 0..31, direction times 16 plus
    // port: direction 1, port 3 gives index 19. The description of the stored preset slot is
    // passed along with its current value.
    if (dialog.deviceName() != deviceName || dialog.vendorId() != vendorId || dialog.productId() != productId) {
        // The name, the USB identity and the default port names are one write on the hub.
        QString defaults[DeviceRecord::PORT_NAME_COUNT];
        for (int direction = 0; direction < 2; ++direction) {
            for (uint8_t port = 0; port < 16; ++port)
                defaults[direction * 16 + port] = m_sync.defaultPortName(direction, port);
        }
        const QString description = m_sync.presetDescription(m_sync.storedPresetSlot());
        m_sync.writeDeviceInfo(description, dialog.deviceName(),
                               uint32_t(dialog.vendorId()) << 16 | dialog.productId(), defaults);
        written = true;
    }
    if (!written)
        return;
    // Runs once, after all the setters, and then refreshes the window's sync status from m_sync.
    m_sync.commitSettings();
    onSyncStatusChanged(m_sync.status());
}
