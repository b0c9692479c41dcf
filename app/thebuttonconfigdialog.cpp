/*
 * Builds the Button settings form, loads it from the raw device values given to the constructor,
 * and turns the widgets back into those encodings in the getters. The constructor calls buildForm
 * first, then decodes each value into its widgets, and only after that connects the change slots,
 * so loading the values fires none of them except where a slot is called directly. The
 * remaining-bytes counter and the OK check both use m_limit, and done blocks an OK while the text
 * fails validateHexMessage. The USB ids are kept in m_vendorId and m_productId, and they change
 * only when the overrides dialog is accepted.
 */
#include "app/thebuttonconfigdialog.h"

#include "app/hexmessage.h"
#include "app/usboverridesdialog.h"

#include "uicommon/dialogs.h"
#include "uicommon/zentrelnamevalidator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Bit 7 of the program-change byte; when it is set, the constructor shows the input as Disabled
// and ignores the port and channel bits.
constexpr uint8_t kProgramChangeDisabled = 0x80;
// Port bits written for Disabled; they include bit 7, so a value from programChangeInput that is
// passed back to the constructor still decodes as Disabled, e.g. Disabled with channel 5 gives
// 0xF4.
constexpr uint8_t kDisabledPortBits = 0xF0;

// Sets the object name and returns the same pointer with its own type, so a widget can be created,
// named and stored in one expression.
template <typename W> W *named(W *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace

TheButtonConfigDialog::TheButtonConfigDialog(QWidget *parent, uint32_t holdAction, uint8_t outputPorts,
                                             const std::vector<uint8_t> &customMessage, int customMessageLimit,
                                             uint8_t programChange, uint8_t initialPreset, const QString &deviceName,
                                             const QString &deviceNamePlaceholder, uint16_t vendorId,
                                             uint16_t productId, bool usbOverridesSupported)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_limit(customMessageLimit), m_vendorId(vendorId), m_productId(productId)
{
    buildForm();

    // Maps the device's hold-action code to a radio button: 0 Reset Controller, 1 System Reset, 2
    // All Notes Off; any other value selects Custom, which holdAction() reports as 3.
    switch (holdAction) {
    case 0: m_modeResetCtrl->setChecked(true); break;
    case 1: m_modeResetSys->setChecked(true); break;
    case 2: m_modeNotesOff->setChecked(true); break;
    default: m_modeCustomMsg->setChecked(true); break;
    }
    // The hex fields start enabled only in Custom mode; the toggled connection below keeps them in
    // step after that.
    const bool custom = m_modeCustomMsg->isChecked();
    m_hexData->setEnabled(custom);
    m_bytesRemaining->setEnabled(custom);
    connect(m_modeCustomMsg, &QRadioButton::toggled, this, &TheButtonConfigDialog::onCustomModeToggled);

    // Bit i of outputPorts checks box i, so bits 0-3 are MIDI A-D and bits 4-7 are USB A-D; e.g.
    // 0x11 checks MIDI A and USB A.
    for (size_t i = 0; i < m_ports.size(); ++i)
        m_ports[i]->setChecked((outputPorts >> i) & 1u);

    m_hexData->setText(bytesToHexText(customMessage));
    // Called directly because textChanged is not connected yet, so the remaining-bytes counter
    // shows the size of the loaded message.
    onHexDataChanged(m_hexData->text());
    connect(m_hexData, &QLineEdit::textChanged, this, &TheButtonConfigDialog::onHexDataChanged);

    // Example: 0x25 has bit 7 clear, so the port index is 2 + 1 = 3 (MIDI C) and the channel is 5
    // + 1 = 6.
    if (programChange & kProgramChangeDisabled) {
        m_inputPort->setCurrentIndex(0);
        m_inputChannel->setValue(1);
    } else {
        m_inputPort->setCurrentIndex(((programChange >> 4) & 0x07) + 1);
        m_inputChannel->setValue((programChange & 0x0F) + 1);
    }

    m_deviceName->setText(deviceName);
    m_deviceName->setPlaceholderText(deviceNamePlaceholder);
    // Only bit 0 counts: 0 selects "Load last stored preset" and 1 selects "Load preset 1".
    m_initialPreset->setCurrentIndex(initialPreset & 1);

    // Without support the button stays disabled, so vendorId and productId return the ids that
    // were passed in.
    if (usbOverridesSupported) {
        m_editUsbOverrides->setEnabled(true);
        connect(m_editUsbOverrides, &QPushButton::clicked, this, &TheButtonConfigDialog::onUsbOverridesClicked);
    } else {
        m_editUsbOverrides->setEnabled(false);
        m_editUsbOverrides->setToolTip(
            tr("USB overrides are not supported in this Zentrel firmware's version, check for updates!"));
    }
}

void TheButtonConfigDialog::buildForm()
{
    setObjectName(QStringLiteral("TheButton"));
    setWindowTitle(tr("Settings"));
    resize(386, 610);

    auto *holdGroup = named(new QGroupBox(tr("The Button Hold Action"), this), "groupBox");
    m_modeNotesOff = named(new QRadioButton(tr("Send All Notes Off messages."), holdGroup), "modeNotesOff");
    m_modeResetSys = named(new QRadioButton(tr("Send System Reset messages."), holdGroup), "modeResetSys");
    m_modeResetCtrl = named(new QRadioButton(tr("Send Reset Controller messages."), holdGroup), "modeResetCtrl");
    m_modeCustomMsg = named(new QRadioButton(tr("Send Custom MIDI messages."), holdGroup), "modeCustomMsg");
    auto *portsLabel = named(new QLabel(tr("Send to following output ports:"), holdGroup), "label");
    static const char *const kPortNames[8] = {"MIDI_A", "MIDI_B", "MIDI_C", "MIDI_D",
                                              "USB_A",  "USB_B",  "USB_C",  "USB_D"};
    // The checkbox text turns the underscore into a space, while the object name keeps the
    // underscore.
    for (size_t i = 0; i < m_ports.size(); ++i) {
        const QString text = QString::fromLatin1(kPortNames[i]).replace(QLatin1Char('_'), QLatin1Char(' '));
        m_ports[i] = named(new QCheckBox(text, holdGroup), kPortNames[i]);
    }
    auto *customLabel = named(new QLabel(tr("Custom Message:"), holdGroup), "label_2");
    auto *hexLabel = named(new QLabel(tr("Hex Data:"), holdGroup), "label_3");
    auto *remainingLabel = named(new QLabel(tr("Bytes Remaining:"), holdGroup), "label_4");
    m_hexData = named(new QLineEdit(holdGroup), "HexData");
    m_bytesRemaining = named(new QLineEdit(holdGroup), "BytesRemaining");
    m_bytesRemaining->setReadOnly(true);

    auto *holdLayout = new QVBoxLayout(holdGroup);
    for (QRadioButton *mode : {m_modeNotesOff, m_modeResetSys, m_modeResetCtrl, m_modeCustomMsg})
        holdLayout->addWidget(mode);
    holdLayout->addWidget(portsLabel);
    auto *portGrid = new QGridLayout;
    // Row i % 4 and column i / 4 put the MIDI ports in the first column and the USB ports in the
    // second, both in bit order.
    for (size_t i = 0; i < m_ports.size(); ++i)
        portGrid->addWidget(m_ports[i], int(i % 4), int(i / 4));
    holdLayout->addLayout(portGrid);
    holdLayout->addWidget(customLabel);
    auto *hexForm = new QFormLayout;
    hexForm->addRow(hexLabel, m_hexData);
    hexForm->addRow(remainingLabel, m_bytesRemaining);
    holdLayout->addLayout(hexForm);

    auto *programGroup = named(new QGroupBox(tr("Program Change Port For Preset Change"), this), "groupBox_2");
    m_inputPort = named(new QComboBox(programGroup), "inputPort");
    m_inputPort->addItems({tr("Disabled"), tr("MIDI A"), tr("MIDI B"), tr("MIDI C"), tr("MIDI D"), tr("USB A"),
                           tr("USB B"), tr("USB C"), tr("USB D")});
    m_inputChannel = named(new QSpinBox(programGroup), "inputChannel");
    m_inputChannel->setRange(1, 16);
    auto *programForm = new QFormLayout(programGroup);
    programForm->addRow(named(new QLabel(tr("Input Port:"), programGroup), "label_5"), m_inputPort);
    programForm->addRow(named(new QLabel(tr("Channel:"), programGroup), "label_6"), m_inputChannel);

    auto *generalGroup = named(new QGroupBox(tr("General"), this), "groupBox_3");
    m_initialPreset = named(new QComboBox(generalGroup), "initialPreset");
    m_initialPreset->addItems({tr("Load last stored preset"), tr("Load preset 1")});
    m_deviceName = named(new QLineEdit(generalGroup), "deviceName");
    // The validator's parent is the dialog, so it lives as long as the name field that uses it.
    m_nameValidator = new ZentrelNameValidator(this);
    m_deviceName->setValidator(m_nameValidator);
    m_editUsbOverrides = named(new QPushButton(tr("Edit..."), generalGroup), "editUsbOverrides");
    // With auto-default off, the button does not become the dialog's default when it has focus, so
    // Enter does not open the overrides dialog.
    m_editUsbOverrides->setAutoDefault(false);
    auto *generalForm = new QFormLayout(generalGroup);
    generalForm->addRow(named(new QLabel(tr("Initial Preset:"), generalGroup), "label_7"), m_initialPreset);
    generalForm->addRow(named(new QLabel(tr("Device Name:"), generalGroup), "label_8"), m_deviceName);
    generalForm->addRow(named(new QLabel(tr("USB Overrides:"), generalGroup), "label_9"), m_editUsbOverrides);

    m_okButton = named(new QPushButton(tr("OK"), this), "okButton");
    m_cancelButton = named(new QPushButton(tr("Cancel"), this), "cancelButton");
    // OK and Cancel go through accept and reject, and both of these end in the done override
    // below.
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_okButton);
    buttons->addWidget(m_cancelButton);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(holdGroup);
    layout->addWidget(programGroup);
    layout->addWidget(generalGroup);
    layout->addLayout(buttons);
}

// Reverses the constructor's mapping; the last return is reached only if no radio button is
// checked, and it reports System Reset.
uint32_t TheButtonConfigDialog::holdAction() const
{
    if (m_modeResetCtrl->isChecked())
        return 0;
    if (m_modeResetSys->isChecked())
        return 1;
    if (m_modeNotesOff->isChecked())
        return 2;
    if (m_modeCustomMsg->isChecked())
        return 3;
    return 1;
}

uint8_t TheButtonConfigDialog::outputPorts() const
{
    // Inverse of the constructor's bit loop: box i sets bit i.
    uint8_t mask = 0;
    for (size_t i = 0; i < m_ports.size(); ++i)
        mask |= m_ports[i]->isChecked() ? uint8_t(1u << i) : 0;
    return mask;
}

// Converts the current text without checking it; done has already refused an OK with invalid text,
// so read this after the dialog is accepted.
std::vector<uint8_t> TheButtonConfigDialog::customMessage() const { return hexToBytes(m_hexData->text()); }

// Puts the port index minus one in bits 4-6 and the channel minus one in bits 0-3; e.g. USB A
// (index 5) on channel 10 gives (4 << 4) | 9 = 0x49. Disabled keeps the channel bits under 0xF0.
uint8_t TheButtonConfigDialog::programChangeInput() const
{
    const uint8_t channelBits = uint8_t((m_inputChannel->value() - 1) & 0x0F);
    if (m_inputPort->currentIndex() <= 0)
        return uint8_t(kDisabledPortBits | channelBits);
    return uint8_t(((m_inputPort->currentIndex() - 1) << 4) | channelBits);
}

// Any index other than 1 reports 0, the last stored preset.
uint8_t TheButtonConfigDialog::initialPreset() const { return m_initialPreset->currentIndex() == 1 ? 1 : 0; }

QString TheButtonConfigDialog::deviceName() const { return m_deviceName->text(); }

// Only an accept is checked; a reject or a window close always ends the dialog.
void TheButtonConfigDialog::done(int result)
{
    if (result == QDialog::Accepted) {
        const int code = validateHexMessage(m_hexData->text(), m_limit);
        if (code != HEX_MESSAGE_OK) {
            showCritical(this, tr("Error!"), tr("Invalid data in custom message detected! %1").arg(hexMessageError(code)));
            // Returning without calling QDialog::done keeps the dialog open so the user can
            // correct the message.
            return;
        }
    }
    QDialog::done(result);
}

// Counts two hex digits per byte after removing spaces, rounding an odd digit down; e.g. limit 10
// and text "F0 7E 7F" give 6 digits, so 3 bytes and 7 remaining. Only spaces are removed, so any
// other separator counts toward the length.
void TheButtonConfigDialog::onHexDataChanged(QString data)
{
    data.remove(QLatin1Char(' '));
    const int remaining = m_limit - data.size() / 2;
    if (remaining < 0)
        m_bytesRemaining->setText(tr("The maximum length was exceeded!"));
    else
        m_bytesRemaining->setText(QString::number(remaining));
}

void TheButtonConfigDialog::onCustomModeToggled(bool checked)
{
    m_hexData->setEnabled(checked);
    m_bytesRemaining->setEnabled(checked);
}

// The ids change only on accept; cancelling keeps the previous values, which the getters return.
void TheButtonConfigDialog::onUsbOverridesClicked()
{
    UsbOverridesDialog dialog(this, m_vendorId, m_productId);
    if (dialogs().exec(&dialog) != QDialog::Accepted)
        return;
    m_vendorId = dialog.vendorId();
    m_productId = dialog.productId();
}
