#include "uicommon/screenfit.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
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

// Set while fitWindowToScreen resizes and moves a window, so that the resize it causes is not
// taken for one of the program's.
bool g_fitting = false;

const char kScrollableProperty[] = "ztScrollable";
const char kFitPendingProperty[] = "ztFitPending";

// The room the frame takes around the window: known once the window has a native window (the
// platform reports it), none before.
QSize frameExtra(const QWidget *window)
{
    const QSize extra = window->frameGeometry().size() - window->geometry().size();
    return QSize(std::max(0, extra.width()), std::max(0, extra.height()));
}

// What the window's size may be at most in `area`, its frame left aside.
QSize sizeLimit(const QWidget *window, const QRect &area)
{
    const QSize extra = frameExtra(window);
    return QSize(std::max(1, area.width() - extra.width()), std::max(1, area.height() - extra.height()));
}

// The least size the window's layout (or its own code) lets it take.
QSize neededSize(const QWidget *window)
{
    return window->minimumSizeHint().expandedTo(window->minimumSize());
}

bool exceedsScreen(const QWidget *window)
{
    const QRect area = availableScreenArea(window);
    if (area.isEmpty())
        return false;
    const QSize limit = sizeLimit(window, area);
    return window->width() > limit.width() || window->height() > limit.height();
}

// Fits the window once the events already queued (its own show handling, its first layout) have
// run; several requests before then fit it once.
void fitLater(QWidget *window)
{
    if (window->property(kFitPendingProperty).toBool())
        return;
    window->setProperty(kFitPendingProperty, true);
    QPointer<QWidget> guarded(window);
    QMetaObject::invokeMethod(
        window,
        [guarded] {
            if (!guarded)
                return;
            guarded->setProperty(kFitPendingProperty, QVariant());
            if (guarded->isVisible())
                fitWindowToScreen(guarded);
        },
        Qt::QueuedConnection);
}

class WindowFitter final : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Spontaneous events come from the platform: a window shown again (de-iconified) or
        // resized by the user keeps what the user made of it.
        if (!event->spontaneous() && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (event->type() == QEvent::Show && isFittedWindow(widget)) {
                fitWindowToScreen(widget);
                fitLater(widget);
            } else if (event->type() == QEvent::Resize && !g_fitting && widget->isVisible() &&
                       isFittedWindow(widget) && exceedsScreen(widget)) {
                fitLater(widget);
            }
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
    const bool wasFitting = std::exchange(g_fitting, true);

    // The frame's share (title bar, borders) is known once the window has a native window; before
    // that it counts as none.
    const QSize extra = frameExtra(window);
    const QSize limit = sizeLimit(window, area);
    const QSize needed = neededSize(window);
    if ((needed.width() > limit.width() || needed.height() > limit.height()) && makeScrollable(window)) {
        if (QLayout *layout = window->layout())
            layout->activate();
    }
    const QSize before = window->size();
    if (before.width() > limit.width() || before.height() > limit.height())
        window->resize(before.boundedTo(limit)); // the window's minimum size still holds

    const QSize after = window->size();
    QPoint position = window->pos() + QPoint((before.width() - after.width()) / 2, (before.height() - after.height()) / 2);
    const QSize frame = after + extra;
    position.setX(placed(position.x(), frame.width(), area.left(), area.width()));
    position.setY(placed(position.y(), frame.height(), area.top(), area.height()));
    if (position != window->pos())
        window->move(position);
    g_fitting = wasFitting;
}

bool makeScrollable(QWidget *window)
{
    // A message box sizes itself from its own layout whenever its texts change: it keeps Qt's rule.
    if (!window || window->property(kScrollableProperty).toBool() || qobject_cast<QMessageBox *>(window))
        return false;
    auto *main = qobject_cast<QMainWindow *>(window);
    if (main ? !main->centralWidget() : !window->layout())
        return false;
    auto *area = new QScrollArea;
    area->setObjectName(QStringLiteral("ztScrollableArea"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    if (main) {
        area->setWidget(main->takeCentralWidget());
        main->setCentralWidget(area);
    } else {
        // The layout moves with every widget it manages; widgets outside it stay where they are.
        auto *contents = new QWidget;
        contents->setObjectName(QStringLiteral("ztScrollableContents"));
        contents->setLayout(window->layout());
        area->setWidget(contents);
        auto *outer = new QVBoxLayout(window);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(area);
    }
    window->setProperty(kScrollableProperty, true);
    return true;
}

void installWindowFitting()
{
    static QPointer<WindowFitter> fitter;
    if (fitter || !qApp)
        return;
    fitter = new WindowFitter(qApp);
    qApp->installEventFilter(fitter);
}
