#pragma once

// The editor's own display scale. Qt's high-DPI scaling is off; every size in the views and palettes
// is a design size for 96 DPI at 100 % zoom, multiplied by one scale
//     s = logical DPI x UI scale factor,
// where the UI scale factor is zoom percentage / 100 / 96 (1/96 at start). The DPI of "no widget"
// comes from a provider that the application installs with its main window (the window's DPI);
// without one it is the primary screen's logical DPI. Process-wide; GUI thread only, no locks.

#include <QSize>

#include <functional>

class QWidget;

using DpiProvider = std::function<double()>;

// Installs the provider asked for the DPI of no widget; an empty function removes it. Tests install
// one to run at a DPI of their choice.
void setDpiProvider(DpiProvider provider);

// The widget's logical horizontal DPI; for null the provider's answer, else the primary screen's
// logical DPI (96 without a screen).
double widgetLogicalDpi(const QWidget *widget);
// widgetLogicalDpi(widget) x the UI scale factor: 1.0 at 96 DPI and 100 %, 1.25 at 120 DPI and
// 100 %, 1.5 at 96 DPI and 150 %.
double effectiveDpi(const QWidget *widget);

// The zoom's only writer stores percentage / 100 / 96 here.
void setUiScaleFactor(double factor);
double uiScaleFactor();

// Both sides multiplied by factor and rounded to the nearest integer, halves away from zero.
QSize scaleSize(const QSize &size, double factor);
