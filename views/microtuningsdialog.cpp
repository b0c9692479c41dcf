/*
 * Lists an IMicrotuningSlots store's slots in a combo box and shows the chosen slot as Scala text
 * in a read-only view. It moves tunings between a slot and a .scl file in either direction. The
 * constructor fills the combo with one entry per slot, its data being the index, then connects the
 * signals and shows the current slot. Import parses a file, writes it to the chosen slot and
 * refreshes that entry and the view; export writes the slot's Scala text to a file. A null store
 * gives an empty combo, and both buttons then do nothing.
 */
#include "views/microtuningsdialog.h"

#include "uicommon/dialogs.h"
#include "uicommon/userfile.h"

#include "pipes/imicrotuningslots.h"
#include "views/scalafile.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QTextStream>
#include <QVBoxLayout>

namespace {

const char kScalaFilter[] = "Scala files (*.scl)";

} // namespace

MicrotuningsDialog::MicrotuningsDialog(QWidget *parent, IMicrotuningSlots *store)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_store(store)
{
    buildForm();

    // A null store lists no slots.
    const int count = m_store ? m_store->microtuningCount() : 0;
    for (int i = 0; i < count; ++i) {
        const Microtuning *tuning = m_store->microtuning(uint8_t(i));
        // A slot without a tuning is labelled from a default-constructed Microtuning.
        m_slot->addItem(slotText(i, tuning ? *tuning : Microtuning{}), i);
    }

    // Connected only after the combo is filled, so filling it runs no handler; the direct call
    // below then shows the current slot once.
    connect(m_slot, qOverload<int>(&QComboBox::currentIndexChanged), this, &MicrotuningsDialog::indexChanged);
    connect(m_import, &QPushButton::clicked, this, &MicrotuningsDialog::importScala);
    connect(m_export, &QPushButton::clicked, this, &MicrotuningsDialog::exportScala);
    indexChanged(m_slot->currentIndex());
}

void MicrotuningsDialog::buildForm()
{
    setWindowTitle(QStringLiteral("Microtunings"));
    resize(723, 465);

    auto *label = new QLabel(QStringLiteral("&Slot:"), this);
    label->setObjectName(QStringLiteral("label"));
    m_slot = new QComboBox(this);
    m_slot->setObjectName(QStringLiteral("slot"));
    m_slot->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_slot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The buddy lets Alt+S focus the combo.
    label->setBuddy(m_slot);

    m_contents = new QPlainTextEdit(this);
    m_contents->setObjectName(QStringLiteral("contents"));
    // Read-only: the text only ever comes from the store.
    m_contents->setReadOnly(true);
    m_contents->setLineWrapMode(QPlainTextEdit::NoWrap);

    m_import = new QPushButton(QStringLiteral("&Import"), this);
    m_import->setObjectName(QStringLiteral("btnImport"));
    m_export = new QPushButton(QStringLiteral("&Export"), this);
    m_export->setObjectName(QStringLiteral("btnExport"));
    m_close = new QPushButton(QStringLiteral("&Close"), this);
    m_close->setObjectName(QStringLiteral("btnClose"));
    connect(m_close, &QPushButton::pressed, this, &QDialog::accept);

    auto *slotRow = new QHBoxLayout;
    slotRow->addWidget(label);
    slotRow->addWidget(m_slot, 1);

    auto *buttonRow = new QHBoxLayout;
    buttonRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    buttonRow->addWidget(m_import);
    buttonRow->addWidget(m_export);
    buttonRow->addWidget(m_close);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(slotRow);
    layout->addWidget(m_contents);
    layout->addLayout(buttonRow);

    setTabOrder(m_slot, m_contents);
    setTabOrder(m_contents, m_import);
    setTabOrder(m_import, m_export);
    setTabOrder(m_export, m_close);
}

QString MicrotuningsDialog::slotText(int index, const Microtuning &tuning)
{
    // Slots are numbered from 1: index 0 with an empty tuning reads "1: None".
    return QStringLiteral("%1: %2")
        .arg(index + 1)
        .arg(tuning.isEmpty() ? QStringLiteral("None") : tuning.description);
}

void MicrotuningsDialog::indexChanged(int index)
{
    // An index of -1 from an empty combo, or a slot with nothing stored, clears the view.
    const Microtuning *tuning = m_store && index >= 0 ? m_store->microtuning(uint8_t(index)) : nullptr;
    if (tuning)
        m_contents->setPlainText(microtuningToScala(Microtuning(*tuning)));
    else
        m_contents->clear();
}

void MicrotuningsDialog::exportScala()
{
    const int index = m_slot->currentIndex();
    // Without a store or a chosen slot there is nothing to export.
    if (!m_store || index < 0)
        return;

    const QString name = dialogs().saveFileName(this, QStringLiteral("Export As"), QString(), QLatin1String(kScalaFilter));
    // An empty name means the file dialog was cancelled.
    if (name.isEmpty())
        return;

    QFile file(name, this);
    // The path is shown with the platform's separators.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        showCritical(this, QStringLiteral("Error"), QStringLiteral("File %1 couldn't be opened for writing!")
                                                  .arg(QDir::toNativeSeparators(name)));
        return;
    }
    // Read after the file dialog: the hub's slots may have changed while it was open.
    if (const Microtuning *tuning = m_store->microtuning(uint8_t(index))) {
        QTextStream stream(&file);
        stream << microtuningToScala(Microtuning(*tuning));
        stream.flush();
    }
    file.close();
}

void MicrotuningsDialog::importScala()
{
    const int index = m_slot->currentIndex();
    if (!m_store || index < 0)
        return;

    const QString name = dialogs().openFileName(this, QStringLiteral("Import"), QString(), QLatin1String(kScalaFilter));
    if (name.isEmpty())
        return;

    QFile file(name, this);
    QString reason;
    // On failure openUserFile gives a reason, which goes into the message.
    if (!openUserFile(file, &reason, QIODevice::Text)) {
        showCritical(this, QStringLiteral("Error"), userFileOpenErrorText(name, reason));
        return;
    }
    Microtuning tuning;
    QTextStream stream(&file);
    // A pitch may come out infinite (a ratio of 0, "inf" in cents); the hub must never get one.
    if (!readScala(tuning, stream) || !microtuningValuesFinite(tuning.values)) {
        showCritical(this, QStringLiteral("Error"),
                     QStringLiteral("Failed parsing contents of %1!").arg(QDir::toNativeSeparators(name)));
        return;
    }
    file.close();

    // The store takes the description as a UTF-8 C string.
    const QByteArray description = tuning.description.toUtf8();
    // If the upload fails, the slot's entry and the view are left as they were.
    if (!m_store->writeMicrotuning(uint8_t(index), tuning.values, description.constData())) {
        showCritical(this, QStringLiteral("Error"), QStringLiteral("Failed uploading to Zentrel!"));
        return;
    }

    // The entry is relabelled from the parsed tuning, while indexChanged reloads the view from the
    // store.
    m_slot->setItemText(index, slotText(index, tuning));
    indexChanged(index);
}
