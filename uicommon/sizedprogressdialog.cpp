/*
 * Sizes progress dialogs to the window they belong to. availableWidth finds the width of the
 * parent's outermost ancestor, and fitToAvailableWidth turns that width into the minimum and
 * maximum sizes, then resizes to the size hint. SizedProgressDialog calls fitToAvailableWidth when
 * it is built, on each layout request, when it is shown and whenever that ancestor window is
 * resized. Its wrapping label keeps its own hint within the same width.
 */
#include "uicommon/sizedprogressdialog.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include <algorithm>

namespace {

constexpr int kPreferredWidth = 360;
constexpr int kMinimumHeight = 120;
// Room the dialog keeps beside its message: its margins and the space of its frame.
constexpr int kLabelAllowance = 64;

QWidget *outermostAncestor(QWidget *widget)
{
    while (widget->parentWidget())
        widget = widget->parentWidget();
    return widget;
}

// The message of a sized progress dialog: its preferred width is its text's, but never more than
// the dialog may take, so a long message wraps.
class ProgressMessageLabel final : public QLabel
{
public:
    explicit ProgressMessageLabel(QWidget *dialog) : QLabel(dialog), m_dialog(dialog) {}

    QSize sizeHint() const override
    {
        const QFontMetrics metrics = fontMetrics();
        int width = metrics.size(Qt::TextExpandTabs, text()).width() + 2 * margin();
        // Capped at the dialog's available width less the allowance, so a long text wraps: a
        // 700-pixel text in a 500-pixel window is given 436.
        width = std::min(width, availableWidth(m_dialog) - kLabelAllowance);
        // A width of zero or less, from a window narrower than the allowance, becomes 1.
        if (width < 2)
            width = 1;
        return QSize(width, std::max(metrics.height(), heightForWidth(width)));
    }

private:
    QWidget *m_dialog; // the dialog that owns the label
};

} // namespace

int availableWidth(const QWidget *widget)
{
    // With a parent, the measure is the outermost ancestor of that parent, not the dialog, which
    // is a window of its own.
    if (widget && widget->parentWidget())
        return outermostAncestor(widget->parentWidget())->width();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return screen->availableGeometry().width();
    return 640;
}

void fitToAvailableWidth(QWidget *widget)
{
    const int available = availableWidth(widget);
    // The minimum width is never more than the available width, so minimum and maximum cannot
    // conflict: with 300 available, the minimum is 300 x 120 and the maximum width is 300.
    widget->setMinimumSize(std::min(available, kPreferredWidth), kMinimumHeight);
    widget->setMaximumWidth(available);
    widget->resize(widget->sizeHint());
}

SizedProgressDialog::SizedProgressDialog(const QString &labelText, const QString &cancelButtonText, int minimum,
                                         int maximum, QWidget *parent, Qt::WindowFlags flags)
    : QProgressDialog(labelText, cancelButtonText, minimum, maximum, parent, flags)
{
    if (parent) {
        m_watchedWindow = outermostAncestor(parent);
        // The filter lets eventFilter refit the dialog whenever this window is resized.
        m_watchedWindow->installEventFilter(this);
    }
    auto *label = new ProgressMessageLabel(this);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(labelText);
    setLabel(label);
    fitToAvailableWidth(this);
}

QSize SizedProgressDialog::sizeHint() const
{
    const QSize base = QProgressDialog::sizeHint();
    return QSize(std::min(availableWidth(this), std::max(base.width(), kPreferredWidth)),
                 std::max(base.height(), kMinimumHeight));
}

bool SizedProgressDialog::event(QEvent *event)
{
    const bool handled = QProgressDialog::event(event);
    if (event->type() == QEvent::LayoutRequest)
        fitToAvailableWidth(this);
    return handled;
}

bool SizedProgressDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::Resize)
        fitToAvailableWidth(this);
    return QDialog::eventFilter(watched, event);
}

void SizedProgressDialog::showEvent(QShowEvent *event)
{
    fitToAvailableWidth(this);
    QProgressDialog::showEvent(event);
}
