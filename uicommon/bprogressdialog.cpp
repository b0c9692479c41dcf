#include "uicommon/bprogressdialog.h"

#include <QKeyEvent>

BProgressDialog::BProgressDialog(const QString &labelText, const QString &cancelButtonText, int minimum,
                                 int maximum, QWidget *parent, Qt::WindowFlags flags)
    : SizedProgressDialog(labelText, cancelButtonText, minimum, maximum, parent, flags)
{
    // QProgressDialog cancels and hides itself on its own canceled(); that connection is made
    // with the string syntax, so it is undone the same way.
    disconnect(this, SIGNAL(canceled()), this, SLOT(cancel()));
}

bool BProgressDialog::event(QEvent *event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    return SizedProgressDialog::event(event);
}

void BProgressDialog::showEvent(QShowEvent *event)
{
    SizedProgressDialog::showEvent(event);
    emit shown();
}
