#pragma once

// Progress dialogs that size themselves to the window they belong to: never wider than that window
// (or the primary screen's available width without a parent), at least min(that width, 360) x 120,
// with a plain-text message that wraps instead of widening the dialog. They follow the window as it
// is resized. Owned by their Qt parent; GUI thread only.

#include <QProgressDialog>

// The width a dialog may take: that of the outermost ancestor of its parent widget, else that of
// the primary screen's available geometry, else 640.
int availableWidth(const QWidget *widget);
// Minimum size (min(available, 360), 120), maximum width the available width, then the widget's
// size hint as its size.
void fitToAvailableWidth(QWidget *widget);

class SizedProgressDialog : public QProgressDialog
{
    Q_OBJECT

public:
    SizedProgressDialog(const QString &labelText, const QString &cancelButtonText, int minimum, int maximum,
                        QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    // Refits the dialog when the window it follows is resized.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *m_watchedWindow = nullptr;
};
