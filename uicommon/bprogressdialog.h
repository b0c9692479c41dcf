#pragma once

// A sized progress dialog for steps that must not be broken off half way (firmware erasing and
// flashing): Escape does nothing, and Cancel only emits `canceled`; the owner decides whether and
// when to stop, and closes the dialog itself. GUI thread only.

#include "uicommon/sizedprogressdialog.h"

class BProgressDialog : public SizedProgressDialog
{
    Q_OBJECT

public:
    BProgressDialog(const QString &labelText, const QString &cancelButtonText, int minimum, int maximum,
                    QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

signals:
    // Emitted at the end of every show event.
    void shown();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
};
