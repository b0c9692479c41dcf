/*
 * Edits a USB vendor id and product id as hexadecimal text fields. The constructor shows each id
 * as text, attaches one shared HexValidator to both fields, and enables OK only while both fields
 * validate as Acceptable. The getters parse the field text each time they are called, so callers
 * read them after the dialog is accepted.
 */
#include "app/usboverridesdialog.h"

#include "app/hexvalidator.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Pads to four lowercase hex digits after "0x"; e.g. 255 becomes "0x00ff".
QString idText(uint16_t id)
{
    return QStringLiteral("0x%1").arg(uint(id), 4, 16, QLatin1Char('0'));
}

// Surrounding spaces are trimmed; text that does not parse in base 16, or that needs more than 16
// bits, gives 0.
uint16_t parseId(const QString &text)
{
    bool ok = false;
    const ushort value = text.trimmed().toUShort(&ok, 16);
    return ok ? value : 0;
}

} // namespace

UsbOverridesDialog::UsbOverridesDialog(QWidget *parent, uint16_t vendorId, uint16_t productId) : QDialog(parent)
{
    setObjectName(QStringLiteral("UsbOverrides"));
    setWindowTitle(tr("USB Overrides"));
    resize(651, 425);
    // A single validator, owned by the dialog, serves both fields and updateOkButton.
    m_validator = new HexValidator(this);

    auto *label = new QLabel(tr("USB Vendor ID:"), this);
    label->setObjectName(QStringLiteral("label"));
    auto *label2 = new QLabel(tr("USB Product ID:"), this);
    label2->setObjectName(QStringLiteral("label_2"));
    m_vid = new QLineEdit(idText(vendorId), this);
    m_vid->setObjectName(QStringLiteral("vid"));
    m_vid->setValidator(m_validator);
    m_pid = new QLineEdit(idText(productId), this);
    m_pid->setObjectName(QStringLiteral("pid"));
    m_pid->setValidator(m_validator);

    auto *explanation = new QLabel(
        tr("USB Vendor and Product IDs uniquely identify a class of product in USB world. Together with the unique "
           "Serial number, the fields identify a unique unit.\n\n"
           "Windows OS is known to have a bug where it assigns a USB MIDI device's name from its cache based only on "
           "the Vendor ID and Product ID pair, without paying attention to the Serial number, therefore, Windows OS "
           "users who own more than one Zentrel might want to override the Vendor ID and Product ID so each unit has "
           "different values, in order to get the OS to properly assign the correct USB MIDI names for each "
           "Zentrel.\n\n"
           "Other OSes do not exhibit the issue.\n\n"
           "The IDs are hexadecimal numbers, it's suggested to change only the Product ID, for example, use the "
           "Zentrel's original Product ID 0x0c9c for one Zentrel, 0x0c9d for the next, 0x0c9e for the third, "
           "etc...\n\n"
           "Default Zentrel's Vendor ID: 0x16d0\n"
           "Default Zentrel's Product ID: 0x0c9c\n\n"
           "For changes to take place, turn the Zentrel off and back on again."),
        this);
    explanation->setObjectName(QStringLiteral("label_3"));
    explanation->setWordWrap(true);

    m_ok = new QPushButton(tr("OK"), this);
    m_ok->setObjectName(QStringLiteral("ok"));
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // textEdited fires only for user edits and not for the text set at construction, so the call
    // at the end of the constructor sets the first OK state.
    connect(m_vid, &QLineEdit::textEdited, this, [this] { updateOkButton(); });
    connect(m_pid, &QLineEdit::textEdited, this, [this] { updateOkButton(); });

    auto *fields = new QGridLayout;
    fields->addWidget(label, 0, 0);
    fields->addWidget(m_vid, 0, 1);
    fields->addWidget(label2, 1, 0);
    fields->addWidget(m_pid, 1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(explanation);
    layout->addStretch();
    layout->addLayout(buttons);
    updateOkButton();
}

uint16_t UsbOverridesDialog::vendorId() const { return parseId(m_vid->text()); }

uint16_t UsbOverridesDialog::productId() const { return parseId(m_pid->text()); }

void UsbOverridesDialog::updateOkButton()
{
    // validate takes its text and position by non-const reference, which is why the texts are
    // copied into locals; the shared position is not read afterwards.
    int pos = 0;
    QString vid = m_vid->text();
    QString pid = m_pid->text();
    // OK needs both fields to be Acceptable; any other state of either field disables it.
    m_ok->setEnabled(m_validator->validate(vid, pos) == QValidator::Acceptable &&
                     m_validator->validate(pid, pos) == QValidator::Acceptable);
}
