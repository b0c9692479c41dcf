#pragma once

// The colours of a list item as the editor's own item delegates draw it (the parameter picker, the
// patch-sharing list): a green selection, the same green half transparent under the mouse with
// black or white text chosen for contrast. Pure functions.

#include <QColor>

class QStyleOptionViewItem;

struct ItemColors
{
    QColor background;
    QColor text;
    QColor secondaryText; // the text colour at 75 % opacity
};

ItemColors itemPaletteColors(const QStyleOptionViewItem &option);

// The sRGB transfer function: a channel (0..1) to linear light.
double srgbToLinear(double channel);
