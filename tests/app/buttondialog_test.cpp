// The Button settings dialog, the USB overrides dialog, the hex id validator and the hex message
// helpers.

#include "app/hexmessage.h"
#include "app/hexvalidator.h"
#include "app/thebuttonconfigdialog.h"
#include "app/usboverridesdialog.h"

#include "scripteddialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace {

// Defaults for the dialog's constructor arguments. Ports 0x21 show as MIDI_A and USB_B checked,
// and a limit of 6 bytes leaves 4 remaining after a two-byte message.
struct Settings
{
    uint32_t holdAction = 2;
    uint8_t ports = 0x21;
    std::vector<uint8_t> message;
    int limit = 6;
    uint8_t programChange = 0x35; // MIDI D, channel 6
    uint8_t initialPreset = 1;
    QString name = QStringLiteral("Rack");
    uint16_t vendor = 0x16D0;
    uint16_t product = 0x0C9C;
    bool usb = true;
};

// Passes the settings in constructor order. The fixed model text ends up as the device name
// field's placeholder.
std::unique_ptr<TheButtonConfigDialog> open(const Settings &s)
{
    return std::make_unique<TheButtonConfigDialog>(nullptr, s.holdAction, s.ports, s.message, s.limit,
                                                   s.programChange, s.initialPreset, s.name,
                                                   QStringLiteral("Zentrel ZT-1"), s.vendor, s.product, s.usb);
}

// Looks a widget up by object name, and a missing one fails the test with that name.
template <typename W> W *child(QWidget *dialog, const char *name)
{
    W *widget = dialog->findChild<W *>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

TEST(HexMessage, Helpers)
{
    // Spaces and letter case are ignored. An odd digit count, a non-hex digit or an empty text
    // gives an empty vector. Output is lowercase pairs joined by single spaces.
    EXPECT_EQ(hexToBytes(QStringLiteral("F0 7e7F")), (std::vector<uint8_t>{0xF0, 0x7E, 0x7F}));
    EXPECT_TRUE(hexToBytes(QStringLiteral("F0 7")).empty());
    EXPECT_TRUE(hexToBytes(QStringLiteral("0G")).empty());
    EXPECT_TRUE(hexToBytes(QString()).empty());
    EXPECT_EQ(bytesToHexText({0xF0, 0x01, 0xAB}), QStringLiteral("f0 01 ab"));
    EXPECT_EQ(bytesToHexText({}), QString());

    struct Case { const char *text; int limit; int code; };
    // The codes mean 0 valid, 1 odd digit count, 2 non-hex digit and 3 over the byte limit.
    // "GGGGGG" with limit 2 gives 3, so length is judged before the digits. "F07" with limit 1
    // gives 1, so three digits count as no more than one byte.
    const Case cases[] = {
        {"", 4, 0}, {"F07E", 2, 0}, {"f0 7e 7f", 3, 0}, {"F07", 4, 1}, {"0G", 4, 2},
        {"F07E7F", 2, 3}, {"GGGGGG", 2, 3}, {"F07", 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(validateHexMessage(QString::fromLatin1(c.text), c.limit), c.code);
    }
    EXPECT_EQ(hexMessageError(1), QStringLiteral("There must be an even number of characters!"));
    EXPECT_EQ(hexMessageError(2), QStringLiteral("Only hex characters are allowed!"));
    EXPECT_EQ(hexMessageError(3), QStringLiteral("The maximum length was exceeded!"));
    // Codes outside 1 to 3 map to an empty text.
    EXPECT_EQ(hexMessageError(0), QString());
    EXPECT_EQ(hexMessageError(9), QString());
}

TEST(HexValidator, Ids)
{
    struct Case { const char *text; QValidator::State state; };
    // Up to four hex digits, with or without 0x, are Acceptable, and fewer are Intermediate.
    // "0x16d0f", a misplaced x and "16g0" are Invalid, and surrounding spaces still pass.
    const Case cases[] = {
        {"16d0", QValidator::Acceptable},   {"0x16d0", QValidator::Acceptable}, {"0x16d", QValidator::Intermediate},
        {"16d", QValidator::Intermediate},  {"1x16", QValidator::Invalid},      {"", QValidator::Intermediate},
        {"0x", QValidator::Intermediate},   {" 16d0 ", QValidator::Acceptable}, {"0x16d0f", QValidator::Invalid},
        {"16g0", QValidator::Invalid},      {"016d0", QValidator::Intermediate}, {"0016d0", QValidator::Invalid},
    };
    HexValidator validator;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        QString text = QString::fromLatin1(c.text);
        int pos = 0;
        EXPECT_EQ(validator.validate(text, pos), c.state);
    }
    // validate trims the text in place, so "  ab " comes back as "ab".
    QString padded = QStringLiteral("  ab ");
    int pos = 0;
    validator.validate(padded, pos);
    EXPECT_EQ(padded, QStringLiteral("ab"));
}

TEST(UsbOverridesDialog, FieldsAndOkButton)
{
    UsbOverridesDialog dialog(nullptr, 0x16D0, 0x0C9C);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("USB Overrides"));
    // Both ids are shown as 0x followed by four lowercase digits.
    EXPECT_EQ(dialog.vidField()->text(), QStringLiteral("0x16d0"));
    EXPECT_EQ(dialog.pidField()->text(), QStringLiteral("0x0c9c"));
    EXPECT_TRUE(dialog.okButton()->isEnabled());
    dialog.pidField()->setText(QStringLiteral("0x0c9"));
    // QLineEdit::setText does not emit textEdited, so the test emits it by hand to make the dialog
    // recheck the OK button.
    emit dialog.pidField()->textEdited(dialog.pidField()->text());
    EXPECT_FALSE(dialog.okButton()->isEnabled());
    // An id without the 0x prefix is also accepted, and productId parses it as 0x0C9D.
    dialog.pidField()->setText(QStringLiteral("0c9d"));
    emit dialog.pidField()->textEdited(dialog.pidField()->text());
    EXPECT_TRUE(dialog.okButton()->isEnabled());
    EXPECT_EQ(dialog.vendorId(), 0x16D0);
    EXPECT_EQ(dialog.productId(), 0x0C9D);
}

TEST(TheButtonConfigDialog, ShowsTheSettings)
{
    Settings s;
    s.message = {0xF0, 0x7E};
    auto dialog = open(s);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Settings"));
    // holdAction 2 selects the notes-off mode, which keeps the hex field disabled. Choosing
    // modeCustomMsg below enables the field and makes holdAction read 3.
    EXPECT_TRUE(child<QRadioButton>(dialog.get(), "modeNotesOff")->isChecked());
    EXPECT_FALSE(child<QLineEdit>(dialog.get(), "HexData")->isEnabled());
    EXPECT_TRUE(child<QCheckBox>(dialog.get(), "MIDI_A")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(dialog.get(), "USB_B")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(dialog.get(), "MIDI_B")->isChecked());
    EXPECT_EQ(child<QLineEdit>(dialog.get(), "HexData")->text(), QStringLiteral("f0 7e"));
    // 6 byte limit minus 2 message bytes leaves 4.
    EXPECT_EQ(child<QLineEdit>(dialog.get(), "BytesRemaining")->text(), QStringLiteral("4"));
    EXPECT_EQ(child<QComboBox>(dialog.get(), "inputPort")->currentText(), QStringLiteral("MIDI D"));
    // programChange 0x35 splits into MIDI D and channel 6, the low nibble 5 plus one.
    EXPECT_EQ(child<QSpinBox>(dialog.get(), "inputChannel")->value(), 6);
    EXPECT_EQ(child<QComboBox>(dialog.get(), "initialPreset")->currentText(), QStringLiteral("Load preset 1"));
    EXPECT_EQ(child<QLineEdit>(dialog.get(), "deviceName")->placeholderText(), QStringLiteral("Zentrel ZT-1"));
    EXPECT_EQ(dialog->holdAction(), 2u);
    EXPECT_EQ(dialog->outputPorts(), 0x21);
    EXPECT_EQ(dialog->programChangeInput(), 0x35);
    EXPECT_EQ(dialog->initialPreset(), 1);

    child<QRadioButton>(dialog.get(), "modeCustomMsg")->setChecked(true);
    EXPECT_TRUE(child<QLineEdit>(dialog.get(), "HexData")->isEnabled());
    EXPECT_EQ(dialog->holdAction(), 3u);

    // Without USB support the overrides button is disabled and its tooltip says why.
    s.usb = false;
    auto noUsb = open(s);
    QPushButton *edit = child<QPushButton>(noUsb.get(), "editUsbOverrides");
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_EQ(edit->toolTip(),
              QStringLiteral("USB overrides are not supported in this Zentrel firmware's version, check for updates!"));
}

TEST(TheButtonConfigDialog, CustomMessageChecksOnOk)
{
    // ScriptedDialogs records message boxes instead of showing them. holdAction 3 opens the dialog
    // in custom-message mode, so the hex field is editable.
    ScriptedDialogs boxes;
    Settings s;
    s.holdAction = 3;
    struct Case { const char *text; const char *error; const char *remaining; };
    // The remaining column follows the limit of 6: "F07" counts as one byte and leaves 5, "F0 7G"
    // counts as two and leaves 4. Seven bytes put the error text itself in the field, and the
    // length error wins over the bad digits.
    const Case cases[] = {
        {"F07", "There must be an even number of characters!", "5"},
        {"F0 7G", "Only hex characters are allowed!", "4"},
        {"F07E7F0601F7AA", "The maximum length was exceeded!", "The maximum length was exceeded!"},
        {"GGGGGGGGGGGGGG", "The maximum length was exceeded!", "The maximum length was exceeded!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        boxes.clear();
        auto dialog = open(s);
        dialog->show();
        child<QLineEdit>(dialog.get(), "HexData")->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(child<QLineEdit>(dialog.get(), "BytesRemaining")->text(), QString::fromLatin1(c.remaining));
        // With invalid data, accept shows exactly one critical box and keeps the dialog open.
        dialog->accept();
        EXPECT_TRUE(dialog->isVisible());
        ASSERT_EQ(boxes.count(ScriptedDialogs::Kind::MessageBox), 1);
        const MessageBoxRequest box = boxes.last(ScriptedDialogs::Kind::MessageBox).message;
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(box.title, QStringLiteral("Error!"));
        EXPECT_EQ(box.text, QStringLiteral("Invalid data in custom message detected! %1").arg(QString::fromLatin1(c.error)));
        // Cancel still closes.
        dialog->reject();
        EXPECT_FALSE(dialog->isVisible());
    }

    boxes.clear();
    auto exact = open(s);
    exact->show();
    // Exactly six bytes leave 0 remaining. accept then closes the dialog with no box, and
    // customMessage returns the parsed bytes.
    child<QLineEdit>(exact.get(), "HexData")->setText(QStringLiteral("F07E7F0601F7"));
    EXPECT_EQ(child<QLineEdit>(exact.get(), "BytesRemaining")->text(), QStringLiteral("0"));
    exact->accept();
    EXPECT_FALSE(exact->isVisible());
    EXPECT_EQ(exact->result(), QDialog::Accepted);
    EXPECT_EQ(boxes.count(ScriptedDialogs::Kind::MessageBox), 0);
    EXPECT_EQ(exact->customMessage(), (std::vector<uint8_t>{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}));
}

TEST(TheButtonConfigDialog, DisabledProgramChange)
{
    Settings s;
    auto dialog = open(s);
    // Index 0 of the port box is "Disabled". In the resulting 0xF4 the high nibble F stands for
    // it, while the low nibble still holds channel 5 as 4.
    child<QComboBox>(dialog.get(), "inputPort")->setCurrentIndex(0);
    child<QSpinBox>(dialog.get(), "inputChannel")->setValue(5);
    EXPECT_EQ(dialog->programChangeInput(), 0xF4);

    // Opening with 0xF4 shows Disabled, but the channel box shows 1 rather than 5.
    s.programChange = 0xF4;
    auto again = open(s);
    EXPECT_EQ(child<QComboBox>(again.get(), "inputPort")->currentText(), QStringLiteral("Disabled"));
    EXPECT_EQ(child<QSpinBox>(again.get(), "inputChannel")->value(), 1);
}

TEST(TheButtonConfigDialog, UsbOverridesTakeTheNewIds)
{
    ScriptedDialogs boxes;
    // The answers are used in order: the first exec edits the product id and accepts, the second
    // rejects.
    boxes.answerExec([](QDialog *d) {
        auto *usb = qobject_cast<UsbOverridesDialog *>(d);
        EXPECT_NE(usb, nullptr);
        if (!usb)
            return int(QDialog::Rejected);
        usb->pidField()->setText(QStringLiteral("0x0c9e"));
        return int(QDialog::Accepted);
    });
    boxes.answerExec(int(QDialog::Rejected));
    Settings s;
    auto dialog = open(s);
    QPushButton *edit = child<QPushButton>(dialog.get(), "editUsbOverrides");
    edit->click();
    // Only the edited product id changes, and the vendor id keeps 0x16D0.
    EXPECT_EQ(dialog->vendorId(), 0x16D0);
    EXPECT_EQ(dialog->productId(), 0x0C9E);
    edit->click(); // rejected: the ids stay
    EXPECT_EQ(dialog->productId(), 0x0C9E);
    EXPECT_EQ(boxes.count(ScriptedDialogs::Kind::Exec), 2);
}

} // namespace
