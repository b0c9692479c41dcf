#pragma once

// The USB vendor and product ids a hub announces, edited as hexadecimal text. OK is enabled only
// while both fields hold a whole id. GUI thread; opened modally by the Button settings dialog.

#include <QDialog>

#include <cstdint>

class HexValidator;
class QLabel;
class QLineEdit;
class QPushButton;

class UsbOverridesDialog : public QDialog
{
    Q_OBJECT

public:
    UsbOverridesDialog(QWidget *parent, uint16_t vendorId, uint16_t productId);

    // The fields' texts as hexadecimal numbers ("0x" optional); 0 when a text does not parse.
    uint16_t vendorId() const;
    uint16_t productId() const;

    QLineEdit *vidField() const { return m_vid; }
    QLineEdit *pidField() const { return m_pid; }
    QPushButton *okButton() const { return m_ok; }

private:
    void updateOkButton();

    HexValidator *m_validator = nullptr;
    QLineEdit *m_vid = nullptr;
    QLineEdit *m_pid = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
};
