#pragma once

// The microtunings dialog: the hub's microtuning slots shown as Scala text, a slot exported to a
// Scala file, a Scala file imported into a slot (written to the hub at once). The window opens it
// modally over its hub link and relayouts its rows after it closes. GUI thread only.
//
// File choosers and error boxes go through the protected virtual hooks below, which tests override
// so that nothing waits on a modal window.

#include "pipes/microtuning.h"

#include <QDialog>

class IMicrotuningSlots;
class QComboBox;
class QPlainTextEdit;
class QPushButton;

class MicrotuningsDialog : public QDialog
{
    Q_OBJECT

public:
    // `store` is not owned and may be null (the dialog then shows no slot and does nothing).
    MicrotuningsDialog(QWidget *parent, IMicrotuningSlots *store);

private slots:
    void indexChanged(int index);
    void importScala();
    void exportScala();

private:
    void buildForm();
    static QString slotText(int index, const Microtuning &tuning);

    IMicrotuningSlots *m_store;
    QComboBox *m_slot = nullptr;
    QPlainTextEdit *m_contents = nullptr;
    QPushButton *m_import = nullptr;
    QPushButton *m_export = nullptr;
    QPushButton *m_close = nullptr;
};
