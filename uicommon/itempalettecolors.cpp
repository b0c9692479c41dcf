/*
 * Derives an item's background and text colours from its style state. Selection gets the fixed
 * accent with dark text. Hover gets the accent at half alpha, with black or white text chosen by
 * sRGB relative luminance.
 */
#include "uicommon/itempalettecolors.h"

#include <QStyle>
#include <QStyleOptionViewItem>

#include <cmath>

namespace {

const QColor kAccent(133, 224, 189);
const QColor kSelectedText(22, 22, 22);
// Above this relative luminance black text reads better than white.
constexpr double kLuminanceThreshold = 0.179;

QPalette::ColorGroup colorGroup(const QStyleOptionViewItem &option)
{
    if (!(option.state & QStyle::State_Enabled))
        return QPalette::Disabled;
    return (option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
}

double relativeLuminance(const QColor &color)
{
    return 0.2126 * srgbToLinear(color.red() / 255.0) + 0.7152 * srgbToLinear(color.green() / 255.0) +
           0.0722 * srgbToLinear(color.blue() / 255.0);
}

} // namespace

double srgbToLinear(double channel)
{
    // The sRGB decoding curve: linear below 0.04045, a 2.4 power above it. For example, 0.5 gives
    // about 0.214.
    if (channel <= 0.04045)
        return channel / 12.92;
    return std::pow((channel + 0.055) / 1.055, 2.4);
}

ItemColors itemPaletteColors(const QStyleOptionViewItem &option)
{
    const QPalette::ColorGroup group = colorGroup(option);
    ItemColors colors;
    colors.background = QColor(Qt::transparent);
    colors.text = option.palette.color(group, QPalette::Text);

    // Selection is tested first, so a selected item under the mouse is drawn as selected.
    if (option.state & QStyle::State_Selected) {
        colors.background = kAccent;
        colors.text = kSelectedText;
    } else if (option.state & QStyle::State_MouseOver) {
        colors.background = kAccent;
        colors.background.setAlpha(128);
        const QColor base = option.palette.color(group, QPalette::Base);
        // The text is judged against the even blend of base and accent, which stands in for the
        // half-transparent accent. For example, a white base gives (194, 239, 222), well above the
        // threshold, so the text is black.
        const QColor mix((base.red() + kAccent.red()) / 2, (base.green() + kAccent.green()) / 2,
                         (base.blue() + kAccent.blue()) / 2);
        colors.text = relativeLuminance(mix) > kLuminanceThreshold ? QColor(Qt::black) : QColor(Qt::white);
    }

    colors.secondaryText = colors.text;
    colors.secondaryText.setAlphaF(0.75);
    return colors;
}
