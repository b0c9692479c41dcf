/*
 * Checks how itemPaletteColors picks a view item's background, text and secondary text from its
 * style option. On hover it uses a half-transparent accent and chooses black or white text by the
 * luminance of that accent blended over the base. A selected item gets the opaque accent and dark
 * text, and a plain item gets a transparent background and the text colour of its colour group.
 * srgbToLinear is also checked against the sRGB transfer curve.
 */
#include "uicommon/itempalettecolors.h"

#include <QStyle>
#include <QStyleOptionViewItem>

#include <gtest/gtest.h>

namespace {

// Base and text are first set alike in every colour group, then Disabled and Inactive text get
// colours of their own, so each test can tell which group was read.
QStyleOptionViewItem optionOver(const QColor &base, const QColor &text, QStyle::State state)
{
    QStyleOptionViewItem option;
    QPalette palette;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::Text, text);
    }
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(128, 128, 128));
    palette.setColor(QPalette::Inactive, QPalette::Text, QColor(10, 20, 30));
    option.palette = palette;
    option.state = state;
    return option;
}

TEST(ItemPaletteColors, HoverPicksTheTextByLuminance)
{
    // mix is the hover accent (133, 224, 189) blended about half-way over the base: over white,
    // (133+255)/2 gives roughly 194, 239 and 222; over black it gives about 66, 112 and 94.
    struct Case { const char *name; QColor base; QColor mix; double luminance; QColor text; };
    const Case cases[] = {
        {"white base", Qt::white, QColor(194, 239, 222), 0.78, Qt::black},
        {"black base", Qt::black, QColor(66, 112, 94), 0.14, Qt::white},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Rec. 709 weights applied to linearised channels give the luminance: 0.78 over white
        // selects black text, 0.14 over black selects white.
        const double luminance = 0.2126 * srgbToLinear(c.mix.redF()) + 0.7152 * srgbToLinear(c.mix.greenF()) +
                                 0.0722 * srgbToLinear(c.mix.blueF());
        EXPECT_NEAR(luminance, c.luminance, 0.01);

        const ItemColors colors = itemPaletteColors(
            optionOver(c.base, QColor(40, 40, 40), QStyle::State_Enabled | QStyle::State_Active | QStyle::State_MouseOver));
        EXPECT_EQ(colors.background, QColor(133, 224, 189, 128));
        EXPECT_EQ(colors.text, c.text);
        QColor secondary = c.text;
        secondary.setAlphaF(0.75);
        // Secondary text is the chosen text colour at 75% opacity.
        EXPECT_EQ(colors.secondaryText, secondary);
    }
}

TEST(ItemPaletteColors, SelectionWinsOverHover)
{
    const ItemColors colors = itemPaletteColors(optionOver(
        Qt::black, Qt::white, QStyle::State_Enabled | QStyle::State_Active | QStyle::State_Selected | QStyle::State_MouseOver));
    EXPECT_EQ(colors.background, QColor(133, 224, 189));
    // Selection ignores the palette's white text and always uses (22, 22, 22).
    EXPECT_EQ(colors.text, QColor(22, 22, 22));
    EXPECT_EQ(colors.secondaryText.rgb(), QColor(22, 22, 22).rgb());
    // Alpha is compared within a tolerance because 0.75 of 255 is 191.25, which cannot be stored
    // exactly.
    EXPECT_NEAR(colors.secondaryText.alphaF(), 0.75, 0.005);
}

TEST(ItemPaletteColors, PlainItemsTakeTheTextOfTheirColourGroup)
{
    struct Case { const char *name; QStyle::State state; QColor text; };
    // Without State_Active the Inactive group is used; without State_Enabled the Disabled group
    // wins, even when the item is active.
    const Case cases[] = {
        {"active", QStyle::State_Enabled | QStyle::State_Active, QColor(200, 100, 50)},
        {"inactive", QStyle::State_Enabled, QColor(10, 20, 30)},
        {"disabled", QStyle::State_Active, QColor(128, 128, 128)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ItemColors colors = itemPaletteColors(optionOver(Qt::white, QColor(200, 100, 50), c.state));
        EXPECT_EQ(colors.background, QColor(Qt::transparent));
        EXPECT_EQ(colors.text, c.text);
    }
}

TEST(ItemPaletteColors, SrgbTransfer)
{
    EXPECT_DOUBLE_EQ(srgbToLinear(0.0), 0.0);
    // At and below 0.04045 the curve is linear, dividing by 12.92; above it the power segment maps
    // 0.5 to about 0.214.
    EXPECT_DOUBLE_EQ(srgbToLinear(0.04045), 0.04045 / 12.92);
    EXPECT_NEAR(srgbToLinear(0.5), 0.2140, 0.0001);
    EXPECT_DOUBLE_EQ(srgbToLinear(1.0), 1.0);
}

} // namespace
