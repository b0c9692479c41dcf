#pragma once

// The hub's Button and global settings: the hold action with its output ports and custom MIDI
// message, the program-change input for preset changes, the initial preset, the device name and
// (through UsbOverridesDialog) the USB ids. The window reads the values back after OK and writes
// only what changed. An OK with an invalid custom message shows why and keeps the dialog open.
// GUI thread; run modally through the dialog seam.

#include <QDialog>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class ZentrelNameValidator;

class TheButtonConfigDialog : public QDialog
{
    Q_OBJECT

public:
    // programChange: bit 7 set = disabled, else port index in bits 4-6 and channel - 1 in bits 0-3.
    // usbId: vendor and product; editable only with usbOverridesSupported.
    TheButtonConfigDialog(QWidget *parent, uint32_t holdAction, uint8_t outputPorts,
                          const std::vector<uint8_t> &customMessage, int customMessageLimit, uint8_t programChange,
                          uint8_t initialPreset, const QString &deviceName, const QString &deviceNamePlaceholder,
                          uint16_t vendorId, uint16_t productId, bool usbOverridesSupported);

    uint32_t holdAction() const;
    uint8_t outputPorts() const;
    std::vector<uint8_t> customMessage() const;
    uint8_t programChangeInput() const;
    uint8_t initialPreset() const;
    QString deviceName() const;
    uint16_t vendorId() const { return m_vendorId; }
    uint16_t productId() const { return m_productId; }

    void done(int result) override;

private slots:
    void onHexDataChanged(QString data);
    void onCustomModeToggled(bool checked);
    void onUsbOverridesClicked();

private:
    void buildForm();

    QRadioButton *m_modeNotesOff = nullptr;
    QRadioButton *m_modeResetSys = nullptr;
    QRadioButton *m_modeResetCtrl = nullptr;
    QRadioButton *m_modeCustomMsg = nullptr;
    std::array<QCheckBox *, 8> m_ports = {}; // MIDI A-D, USB A-D
    QLineEdit *m_hexData = nullptr;
    QLineEdit *m_bytesRemaining = nullptr;
    QComboBox *m_inputPort = nullptr;
    QSpinBox *m_inputChannel = nullptr;
    QComboBox *m_initialPreset = nullptr;
    QLineEdit *m_deviceName = nullptr;
    QPushButton *m_editUsbOverrides = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    ZentrelNameValidator *m_nameValidator = nullptr;
    int m_limit = 0;
    uint16_t m_vendorId = 0;
    uint16_t m_productId = 0;
};
