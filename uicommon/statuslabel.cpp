#include "uicommon/statuslabel.h"

#include <QResizeEvent>

StatusLabel::StatusLabel(QWidget *parent, Qt::WindowFlags flags) : QLabel(parent, flags) {}

bool StatusLabel::hasHeightForWidth() const
{
    // As a plain widget answers (by its size policy), not as QLabel, which would have layouts ask
    // it for heights while it fixes its own.
    return QWidget::hasHeightForWidth();
}

int StatusLabel::heightForWidth(int width) const
{
    return QLabel::heightForWidth(width);
}

QSize StatusLabel::minimumSizeHint() const
{
    return QLabel::minimumSizeHint();
}

QSize StatusLabel::sizeHint() const
{
    return QLabel::sizeHint();
}

void StatusLabel::setText(const QString &text)
{
    QLabel::setText(text);
    fitHeight(width());
    updateGeometry();
}

void StatusLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    if (fitHeight(event->size().width()))
        updateGeometry();
}

bool StatusLabel::fitHeight(int width)
{
    // Only the height is fixed; the width stays free for the layout to give.
    const int height = heightForWidth(width);
    if (height < 0 || (minimumHeight() == height && maximumHeight() == height))
        return false;
    setFixedHeight(height);
    return true;
}

void setWrappedLabelText(QLabel *label, const QString &text)
{
    label->setText(text);
    const int height = label->heightForWidth(label->width());
    if (height >= 0)
        label->setFixedHeight(height);
}
