#include "uicommon/screenfit.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace {

ScreenAreaProvider &provider()
{
    static ScreenAreaProvider installed;
    return installed;
}

bool isFittedWindow(const QWidget *widget)
{
    if (!widget->isWindow())
        return false;
    const Qt::WindowType type = widget->windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Tool;
}

// The left or top edge of a span of `length` inside [low, low + extent): where it is when it fits,
// else as close as it can be, and at `low` when it is longer than the extent.
int placed(int position, int length, int low, int extent)
{
    return std::max(low, std::min(position, low + extent - length));
}

class WindowFitter final : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A window the platform shows again (de-iconified) keeps what the user made of it.
        if (event->type() == QEvent::Show && !event->spontaneous() && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (isFittedWindow(widget))
                fitWindowToScreen(widget);
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

ScreenAreaProvider setScreenAreaProvider(ScreenAreaProvider next)
{
    return std::exchange(provider(), std::move(next));
}

QRect availableScreenArea(const QWidget *widget)
{
    if (provider())
        return provider()(widget);
    QScreen *screen = widget ? widget->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void fitWindowToScreen(QWidget *window)
{
    if (!window || !window->isWindow())
        return;
    if (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return;
    const QRect area = availableScreenArea(window);
    if (area.isEmpty())
        return;

    // The frame's share (title bar, borders) is known once the window was shown; before that it
    // counts as none.
    const QSize frameExtra = window->frameGeometry().size() - window->geometry().size();
    const QSize extra(std::max(0, frameExtra.width()), std::max(0, frameExtra.height()));
    const QSize before = window->size();
    const QSize limit(std::max(1, area.width() - extra.width()), std::max(1, area.height() - extra.height()));
    if (before.width() > limit.width() || before.height() > limit.height())
        window->resize(before.boundedTo(limit)); // the window's minimum size still holds

    const QSize after = window->size();
    QPoint position = window->pos() + QPoint((before.width() - after.width()) / 2, (before.height() - after.height()) / 2);
    const QSize frame = after + extra;
    position.setX(placed(position.x(), frame.width(), area.left(), area.width()));
    position.setY(placed(position.y(), frame.height(), area.top(), area.height()));
    if (position != window->pos())
        window->move(position);
}

void installWindowFitting()
{
    static QPointer<WindowFitter> fitter;
    if (fitter || !qApp)
        return;
    fitter = new WindowFitter(qApp);
    qApp->installEventFilter(fitter);
}
