#pragma once

// The application style: the platform's default style with tighter tool bars and no focus-frame
// margins. QApplication::setStyle takes it over. GUI thread only.

#include <QProxyStyle>

class MyProxyStyle : public QProxyStyle
{
    Q_OBJECT

public:
    // Wraps the platform's default style.
    MyProxyStyle();

    // Tool-bar frame 1, item spacing 0, item margin 2, focus-frame margins -1; the wrapped style's
    // value for any other metric.
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
};
