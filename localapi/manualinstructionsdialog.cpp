/*
 * Fills a modal dialog's read-only fields with each server's command and its space-joined
 * arguments, and wires every Copy button to put its field's text on the clipboard. Links in the
 * label go through openWebUrlOrReport. Sizing happens in two steps: on the first show only,
 * showEvent activates the layout, sets the minimum height and resizes to the layout's height.
 * After that, each resizeEvent recomputes the minimum height through fitHeight, so wrapped text
 * keeps its room as the width changes.
 */
#include "localapi/manualinstructionsdialog.h"

#include "ui_manualinstructionsdialog.h"

#include "uicommon/urlopener.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLayout>
#include <QLineEdit>
#include <QUrl>

#include <algorithm>

namespace {

void copyToClipboard(const QLineEdit *edit)
{
    QGuiApplication::clipboard()->setText(edit->text());
}

} // namespace

ManualInstructionsDialog::ManualInstructionsDialog(const QString &mcpCommand, const QStringList &mcpArguments,
                                                   const QString &seerixCommand, const QStringList &seerixArguments,
                                                   const QStringList &seerixPassthroughEnvironment, QWidget *parent)
    : QDialog(parent), m_form(std::make_unique<Ui::ManualInstructionsDialog>())
{
    Q_UNUSED(seerixPassthroughEnvironment)
    Ui::ManualInstructionsDialog &f = *m_form;
    f.setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowModality(Qt::WindowModal);

    // The environment group stays hidden whatever the passthrough list holds.
    f.seerixEnvironmentGroup->hide();

    f.mcpValueEdit->setText(mcpCommand);
    f.seerixValueEdit->setText(seerixCommand);
    // Arguments are joined with single spaces and no quoting; an empty list gives an empty field,
    // whose row is hidden below.
    f.mcpArgEdit->setText(mcpArguments.join(QLatin1Char(' ')));
    f.seerixArgEdit->setText(seerixArguments.join(QLatin1Char(' ')));
    // The label, field and Copy button of an arguments row are shown or hidden together.
    for (QWidget *widget : {static_cast<QWidget *>(f.mcpArgLabel), static_cast<QWidget *>(f.mcpArgEdit),
                            static_cast<QWidget *>(f.copyMcpArgButton)})
        widget->setVisible(!mcpArguments.isEmpty());
    for (QWidget *widget : {static_cast<QWidget *>(f.seerixArgLabel), static_cast<QWidget *>(f.seerixArgEdit),
                            static_cast<QWidget *>(f.copySeerixArgButton)})
        widget->setVisible(!seerixArguments.isEmpty());

    // Read-only, but reachable by Tab and click for selecting and copying.
    for (QLineEdit *edit : {f.mcpValueEdit, f.mcpArgEdit, f.seerixValueEdit, f.seerixArgEdit})
        edit->setFocusPolicy(Qt::StrongFocus);

    // Each lambda reads its field through m_form at click time, so it copies whatever the field
    // holds then.
    connect(f.copyMcpButton, &QPushButton::clicked, this, [this] { copyToClipboard(m_form->mcpValueEdit); });
    connect(f.copyMcpArgButton, &QPushButton::clicked, this, [this] { copyToClipboard(m_form->mcpArgEdit); });
    connect(f.copySeerixButton, &QPushButton::clicked, this, [this] { copyToClipboard(m_form->seerixValueEdit); });
    connect(f.copySeerixArgButton, &QPushButton::clicked, this, [this] { copyToClipboard(m_form->seerixArgEdit); });

    // The documentation link goes through the editor's URL opener, not straight to the desktop.
    connect(f.label, &QLabel::linkActivated, this,
            [this](const QString &link) { openWebUrlOrReport(this, QUrl(link)); });
}

ManualInstructionsDialog::~ManualInstructionsDialog() = default;

void ManualInstructionsDialog::fitHeight()
{
    QLayout *box = layout();
    if (!box)
        return;
    // A layout's height for a width is asked with the width it is given, margins included, and
    // answers with its margins included.
    const int needed = box->hasHeightForWidth() ? box->heightForWidth(width()) : box->totalMinimumSize().height();
    // Setting the value only when it changes avoids repeated work when resizeEvent calls this
    // again for a height already set.
    if (needed != minimumHeight())
        setMinimumHeight(needed);
}

void ManualInstructionsDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The first-show sizing runs once; later shows keep whatever size the dialog has.
    if (m_firstShowDone)
        return;
    m_firstShowDone = true;
    if (QLayout *box = layout()) {
        // activate applies the layout now, so the heights asked below match the widgets as they
        // were set up.
        box->activate();
        fitHeight();
        // Without height-for-width, the size hint's height is used instead. The max keeps the new
        // height at or above the minimum just set; for example, a minimum of 300 and a layout
        // height of 280 resize to 300.
        const int layoutHeight = box->hasHeightForWidth() ? box->heightForWidth(width()) : sizeHint().height();
        resize(width(), std::max(minimumHeight(), layoutHeight));
    }
    // Long commands show their beginning.
    for (QLineEdit *edit : findChildren<QLineEdit *>())
        edit->setCursorPosition(0);
}

void ManualInstructionsDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    fitHeight();
}
