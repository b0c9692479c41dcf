/*
 * Builds the port selection dialog in code and runs it. The constructor lays out a form with a
 * combo of 16 default port names and OK and Cancel buttons, with a note below. setPorts then
 * replaces the combo's items with the caller's names and greys out the ports that are not allowed.
 * runPortSelectionDialog runs a dialog on the stack through the dialogs() seam. It turns the
 * accepted combo index into a port number, since each item's row is its port.
 */
#include "document/portselectiondialog.h"

#include "uicommon/dialogs.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

PortSelectionDialog::PortSelectionDialog()
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("PortSelection"));
    setWindowTitle(QStringLiteral("Port Selection"));
    setWindowModality(Qt::ApplicationModal);
    resize(253, 88);

    auto *outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout"));
    // SetFixedSize sizes the dialog to the layout's size hint and stops the user from resizing it.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    QMargins margins = outer->contentsMargins();
    margins.setBottom(9);
    outer->setContentsMargins(margins);

    auto *form = new QFormLayout;
    form->setObjectName(QStringLiteral("formLayout_2"));
    form->setSizeConstraint(QLayout::SetDefaultConstraint);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    margins = form->contentsMargins();
    margins.setLeft(74);
    form->setContentsMargins(margins);

    auto *label = new QLabel(QStringLiteral("Port:"), this);
    label->setObjectName(QStringLiteral("label"));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setWidget(0, QFormLayout::LabelRole, label);

    m_selection = new QComboBox(this);
    m_selection->setObjectName(QStringLiteral("selection"));
    // Row order is port order: 0-3 are MIDI, 4-7 USB and 8-15 Virtual; setPorts replaces these
    // items.
    m_selection->addItems({QStringLiteral("MIDI A"), QStringLiteral("MIDI B"), QStringLiteral("MIDI C"),
                           QStringLiteral("MIDI D"), QStringLiteral("USB A"), QStringLiteral("USB B"),
                           QStringLiteral("USB C"), QStringLiteral("USB D"), QStringLiteral("Virtual A"),
                           QStringLiteral("Virtual B"), QStringLiteral("Virtual C"), QStringLiteral("Virtual D"),
                           QStringLiteral("Virtual E"), QStringLiteral("Virtual F"), QStringLiteral("Virtual G"),
                           QStringLiteral("Virtual H")});
    m_selection->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    form->setWidget(0, QFormLayout::FieldRole, m_selection);

    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    // OK sits in the label column and Cancel in the field column of the second form row.
    form->setWidget(1, QFormLayout::LabelRole, ok);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    form->setWidget(1, QFormLayout::FieldRole, cancel);
    outer->addLayout(form);

    auto *note = new QLabel(QStringLiteral("* Virtual ports may be greyed out to avoid loops."), this);
    note->setObjectName(QStringLiteral("label_2"));
    note->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    outer->addWidget(note);

    // accept and reject end exec with Accepted or Rejected, which runPortSelectionDialog checks.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void PortSelectionDialog::setPorts(int current, const bool allowed[16], const QString names[16])
{
    // The new model is parented to the combo, so it is destroyed with the combo; the row number is
    // the port number.
    auto *model = new QStandardItemModel(16, 1, m_selection);
    for (int port = 0; port < 16; ++port) {
        auto *item = new QStandardItem(names[port]);
        if (!allowed[port])
            item->setFlags(Qt::NoItemFlags);
        model->setItem(port, 0, item);
    }
    m_selection->setModel(model); // the combo's own model goes with it
    // For example, a current of 20 selects row 4 and a current of 16 selects row 0.
    m_selection->setCurrentIndex(current % 16);
}

bool runPortSelectionDialog(uint8_t &port, int current, const bool allowed[16], const QString names[16])
{
    PortSelectionDialog dialog;
    dialog.setPorts(current, allowed, names);
    // Cancelling or closing the window leaves port unchanged.
    if (dialogs().exec(&dialog) != QDialog::Accepted)
        return false;
    const int chosen = dialog.selection()->currentIndex();
    // currentIndex is -1 when no item is selected, and the range check turns that into false.
    if (chosen < 0 || chosen > 15)
        return false;
    port = uint8_t(chosen);
    return true;
}
