#pragma once

// Labels whose height follows their text: a status or hint line takes the width its layout gives
// and exactly the height its (wrapped) text needs at that width. GUI thread only.

#include <QLabel>

class StatusLabel : public QLabel
{
    Q_OBJECT

public:
    explicit StatusLabel(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

public slots:
    // QLabel::setText, then the height fixed to the text's height at the current width.
    void setText(const QString &text);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Fixes the height to the text's height at `width`; whether it changed.
    bool fitHeight(int width);
};

// Sets the label's text and fixes its height to its height for its current width.
void setWrappedLabelText(QLabel *label, const QString &text);
