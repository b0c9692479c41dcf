/*
 * Checks the process-wide UI scale. effectiveDpi is a logical DPI times a global factor, and the
 * default factor 1/96 stands for 100 % zoom. The DPI comes from the given widget, else from a
 * settable provider, else from the primary screen. scaleSize multiplies both sides by a factor and
 * rounds each one. The fixture's TearDown restores the provider and the factor, because both are
 * global and would otherwise leak into the next test.
 */
#include "uicommon/uiscale.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Every test leaves the process-wide scale as the application starts it.
class UiScale : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // An empty provider makes a null widget fall back to the primary screen, and 1/96 is the
        // factor for 100 % zoom.
        setDpiProvider({});
        setUiScaleFactor(1.0 / 96.0);
    }

    // Stores a zoom percentage as a factor over 96 DPI; for example, 150 % becomes 1.5 / 96 =
    // 0.015625.
    static void zoomTo(double percentage) { setUiScaleFactor(percentage / 100.0 / 96.0); }
};

TEST_F(UiScale, StartsAtOneOver96)
{
    EXPECT_DOUBLE_EQ(uiScaleFactor(), 1.0 / 96.0);
}

TEST_F(UiScale, ScaleIsDpiTimesZoomOver96)
{
    struct Case { double dpi; double zoom; double scale; };
    const Case cases[] = {
        {96, 100, 1.0}, {144, 50, 0.75}, {120, 100, 1.25}, {96, 150, 1.5}, {144, 100, 1.5}, {96, 200, 2.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.dpi << " dpi at " << c.zoom << " %");
        setDpiProvider([dpi = c.dpi] { return dpi; });
        zoomTo(c.zoom);
        EXPECT_DOUBLE_EQ(widgetLogicalDpi(nullptr), c.dpi);
        // effectiveDpi multiplies the DPI by the factor; for example, 144 dpi at 50 % gives 144 *
        // 0.5 / 96 = 0.75.
        EXPECT_DOUBLE_EQ(effectiveDpi(nullptr), c.scale);
    }
}

TEST_F(UiScale, AWidgetAnswersItsOwnDpiWhateverTheProvider)
{
    QWidget widget;
    setDpiProvider([] { return 144.0; });
    // A given widget's own logical DPI wins over the provider, which only answers for a null
    // widget.
    EXPECT_DOUBLE_EQ(widgetLogicalDpi(&widget), double(widget.logicalDpiX()));
    zoomTo(150);
    EXPECT_DOUBLE_EQ(effectiveDpi(&widget), widget.logicalDpiX() * 1.5 / 96.0);
}

TEST_F(UiScale, WithoutAProviderNoWidgetIsThePrimaryScreen)
{
    ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
    EXPECT_DOUBLE_EQ(widgetLogicalDpi(nullptr), QGuiApplication::primaryScreen()->logicalDotsPerInch());
    setDpiProvider([] { return 144.0; });
    EXPECT_DOUBLE_EQ(widgetLogicalDpi(nullptr), 144.0);
    setDpiProvider({});
    EXPECT_DOUBLE_EQ(widgetLogicalDpi(nullptr), QGuiApplication::primaryScreen()->logicalDotsPerInch());
}

TEST_F(UiScale, ScaleSizeRoundsEachSide)
{
    struct Case { QSize size; double factor; QSize scaled; };
    const Case cases[] = {
        {{64, 80}, 1.25, {80, 100}},
        {{64, 80}, 1.1, {70, 88}},
        {{64, 80}, 1.0, {64, 80}},
        {{64, 80}, 0.75, {48, 60}},
        {{3, 5}, 0.5, {2, 3}}, // halves round up
        {{0, 0}, 2.0, {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.factor);
        // Each side is multiplied and rounded on its own; for example, 64 * 1.1 = 70.4 gives 70,
        // and 5 * 0.5 = 2.5 gives 3.
        EXPECT_EQ(scaleSize(c.size, c.factor), c.scaled);
    }
}

TEST_F(UiScale, PaletteItemsFollowTheDpi)
{
    // The palette's item size at the two DPIs the editor meets most, at 100 %.
    setDpiProvider([] { return 96.0; });
    EXPECT_EQ(scaleSize(QSize(64, 80), effectiveDpi(nullptr)), QSize(64, 80));
    setDpiProvider([] { return 144.0; });
    EXPECT_EQ(scaleSize(QSize(64, 80), effectiveDpi(nullptr)), QSize(96, 120));
}

} // namespace
