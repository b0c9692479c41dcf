/*
 * A proxy style that answers fixed values for the tool-bar frame, item spacing and item margin,
 * and -1 for both focus-frame margins; any other metric goes to the wrapped style.
 */
#include "app/myproxystyle.h"

// A null base style makes QProxyStyle wrap the application's default style.
MyProxyStyle::MyProxyStyle() : QProxyStyle(static_cast<QStyle *>(nullptr)) {}

int MyProxyStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    case PM_ToolBarFrameWidth:
        return 1;
    case PM_ToolBarItemSpacing:
        return 0;
    case PM_ToolBarItemMargin:
        return 2;
    case PM_FocusFrameVMargin:
    case PM_FocusFrameHMargin:
        return -1;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}
