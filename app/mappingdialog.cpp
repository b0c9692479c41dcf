/*
 * Edits one MIDI mapping record in a form. The constructor builds the widgets, fills them from the
 * packed bytes of the record's mapping, and connects the type box to the id field. exec runs the
 * dialog through the dialog seam and, only on acceptance, packs the form back into the record with
 * packMapping. Bytes 1 and 5 and the link field are carried over unchanged. The id field shows a
 * controller number for CC and a note name otherwise, and its choose button, visible only for CC,
 * asks the pipe model for a controller number.
 */
#include "app/mappingdialog.h"

#include "pipes/mappinghelpers.h"
#include "pipes/pipemodel.h"
#include "pipes/pipetypenames.h"
#include "uicommon/dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QToolButton>

#include <algorithm>

namespace {

// Compared with the type box's index, so that box's item order has to match the trigger values.
constexpr int kCcType = MAPPING_TRIGGER_CC;

} // namespace

MappingDialog::MappingDialog(QWidget *parent, const MidiMappings::param_info_t &record,
                             const IPipeNameProvider *names, PipeModel *model)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_record(record), m_model(model)
{
    buildForm();
    // The ports as the document and the hub name them: 0-7 physical, 8-15 virtual.
    if (names) {
        // Relabels the 16 items built in buildForm; without a provider the built-in labels remain.
        for (int port = 0; port < 16; ++port)
            m_port->setItemText(port, portDisplayName(*names, port_t(port), true));
    }

    const mapping_t &m = m_record.mapping;
    // Byte 4 packs type (bits 0-1), mode (bits 5-6) and drop (bit 7); byte 0 holds port in the
    // high nibble and channel in the low one, so 0x93 gives port 9 (Virtual B) and channel 4.
    const int type = m.bytes[4] & 3;
    m_port->setCurrentIndex(m.bytes[0] >> 4);
    m_type->setCurrentIndex(type);
    m_mode->setCurrentIndex((m.bytes[4] >> 5) & 3);
    // The key is capped at 127 before it reaches the id field.
    setId(std::min<int>(m_record.key, 127), type);
    m_channel->setValue((m.bytes[0] & 0x0F) + 1);
    m_low->setValue(m.bytes[2]);
    m_high->setValue(m.bytes[3]);
    m_skip->setChecked((m.bytes[4] & 0x80) != 0);

    connect(m_type, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &MappingDialog::onTypeChanged);
    // Set after the connection, so the button's first state matches the loaded type, which changes
    // later only through onTypeChanged.
    m_id->chooseButton()->setVisible(type == kCcType);
    connect(m_id->chooseButton(), &QToolButton::clicked, this, [this] { onChooseController(); });
}

MappingDialog::~MappingDialog() = default;

void MappingDialog::buildForm()
{
    setWindowTitle(tr("Mapping"));
    resize(212, 172);
    auto *form = new QFormLayout(this);

    m_type = new QComboBox(this);
    m_type->setObjectName(QStringLiteral("type"));
    m_type->addItems({tr("CC"), tr("Note On"), tr("Note On & Note Off")});

    m_port = new QComboBox(this);
    m_port->setObjectName(QStringLiteral("port"));
    // This order gives indices 0-3 MIDI, 4-7 USB and 8-15 Virtual, matching the port nibble of
    // byte 0.
    for (const char *group : {"MIDI", "USB"}) {
        for (char letter = 'A'; letter <= 'D'; ++letter)
            m_port->addItem(QStringLiteral("%1 %2").arg(QLatin1String(group)).arg(QLatin1Char(letter)));
    }
    for (char letter = 'A'; letter <= 'H'; ++letter)
        m_port->addItem(QStringLiteral("Virtual %1").arg(QLatin1Char(letter)));

    m_id = new CCPickerSpinBoxBase<NoteSpinBox>(this);
    m_id->setObjectName(QStringLiteral("id"));

    m_channel = new QSpinBox(this);
    m_channel->setObjectName(QStringLiteral("channel"));
    m_channel->setRange(1, 16);

    m_mode = new QComboBox(this);
    m_mode->setObjectName(QStringLiteral("mode"));
    m_mode->addItems({tr("Scale"), tr("Toggle"), tr("Clip"), tr("Slice")});

    m_low = new QSpinBox(this);
    m_low->setObjectName(QStringLiteral("low"));
    m_low->setRange(0, 127);
    m_high = new QSpinBox(this);
    m_high->setObjectName(QStringLiteral("high"));
    m_high->setRange(0, 127);

    m_skip = new QCheckBox(this);
    m_skip->setObjectName(QStringLiteral("skip"));

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->setObjectName(QStringLiteral("buttonBox"));
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    form->addRow(tr("&Type:"), m_type);
    form->addRow(tr("&Port:"), m_port);
    form->addRow(tr("&Id:"), m_id);
    form->addRow(tr("&Channel:"), m_channel);
    form->addRow(tr("Mode:"), m_mode);
    form->addRow(tr("Low:"), m_low);
    form->addRow(tr("High:"), m_high);
    form->addRow(tr("Drop:"), m_skip);
    form->addRow(m_buttons);
}

void MappingDialog::setId(int value, int type)
{
    // A number for controllers, a note name in the application's style for notes.
    const int style = type == kCcType ? NoteValue::NoteNumber : -1;
    // Clamped so that any number read back from the form still lands in 0-127.
    m_id->setValue(NoteValue(std::clamp(value, 0, 127), 0, 127, NoteValue::NoteWithOctave, style, 0));
}

void MappingDialog::onTypeChanged(int type)
{
    m_id->chooseButton()->setVisible(type == kCcType);
    // Re-sets the current number with the new type's style, so switching between CC and note keeps
    // the value and changes only how it is shown.
    setId(m_id->valueFromText().value, type);
}

void MappingDialog::onChooseController()
{
    // Does nothing without a model or when the type is not CC.
    if (!m_model || m_type->currentIndex() != kCcType)
        return;
    const int number = m_model->pickControllerNumber(this);
    // A negative answer means no choice and leaves the id alone; larger numbers are capped at 127.
    if (number >= 0)
        setId(std::min(number, 127), kCcType);
}

int MappingDialog::exec()
{
    // The seam's Qt implementation runs the dialog by calling exec again.
    if (m_running)
        return QDialog::exec();
    // Set around the seam call, so that the nested exec reaches QDialog::exec; it is cleared
    // afterwards so the dialog can run again.
    m_running = true;
    const int result = dialogs().exec(this);
    m_running = false;
    // A rejected dialog leaves the record untouched.
    if (result != QDialog::Accepted)
        return result;
    const mapping_t old = m_record.mapping;
    // The link is bytes 6 and 7, little-endian, with the top bit masked: 0x34 and 0x92 give 0x9234
    // & 0x7FFF = 0x1234.
    const uint16_t link = uint16_t(old.bytes[6] | (old.bytes[7] << 8)) & 0x7FFF;
    m_record.key = uint8_t(std::clamp(m_id->valueFromText().value, 0, 127));
    // The channel goes back to 0-based (form 1-16 becomes 0-15); port, mode and type are the
    // boxes' indices.
    m_record.mapping = packMapping(uint8_t(m_port->currentIndex()), uint8_t(m_channel->value() - 1), old.bytes[1],
                                   uint8_t(m_low->value()), uint8_t(m_high->value()), old.bytes[5],
                                   uint8_t(m_mode->currentIndex()), uint8_t(m_type->currentIndex()),
                                   m_skip->isChecked(), link);
    return result;
}
