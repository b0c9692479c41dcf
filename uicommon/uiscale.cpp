/*
 * Holds the process-wide UI scale factor and DPI provider, which effectiveDpi multiplies together;
 * the factor starts at 1/96, so 96 DPI gives 1.0.
 */
#include "uicommon/uiscale.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

constexpr double kDesignDpi = 96.0;

double g_uiScaleFactor = 1.0 / kDesignDpi;

DpiProvider &provider()
{
    static DpiProvider installed;
    return installed;
}

} // namespace

void setDpiProvider(DpiProvider dpiProvider)
{
    provider() = std::move(dpiProvider);
}

double widgetLogicalDpi(const QWidget *widget)
{
    // A widget's own DPI comes first; the provider only answers for null.
    if (widget)
        return double(widget->logicalDpiX());
    if (provider())
        return provider()();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return screen->logicalDotsPerInch();
    return kDesignDpi;
}

double effectiveDpi(const QWidget *widget)
{
    return widgetLogicalDpi(widget) * g_uiScaleFactor;
}

void setUiScaleFactor(double factor)
{
    g_uiScaleFactor = factor;
}

double uiScaleFactor()
{
    return g_uiScaleFactor;
}

QSize scaleSize(const QSize &size, double factor)
{
    // For example, 15 x 1.25 = 18.75 gives 19.
    return QSize(qRound(size.width() * factor), qRound(size.height() * factor));
}
