#include "editorkindcheck.h"
#include "printers.h"

#include "pipecore/records_equalizer.h"
#include "pipes/equalizerpreview.h"

#include <QImage>

#include <gtest/gtest.h>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_equalizerpreview_test {

namespace {

using kindcheck::NamingStyle;

const QColor kBackground(255, 228, 83);

pipe_t equalizer(uint8_t kind, uint8_t low = 64, uint8_t medium = 64, uint8_t high = 64)
{
    pipe_t p;
    equalizer_init(&p);
    equalizer_set_kind(&p, kind);
    equalizer_set_band(&p, 0, low);
    equalizer_set_band(&p, 1, medium);
    equalizer_set_band(&p, 2, high);
    return p;
}

QImage rendered(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    widget.render(&image);
    return image;
}

TEST(EqualizerPreviewCurve, RectangleAndPointCounts)
{
    const QRect area(0, 0, 127, 200);
    struct Case
    {
        const char *name;
        uint8_t kind;
        QRect rect;
        int points;
    };
    const Case cases[] = {
        {"gain over note number fills the area", 0, area, 44},
        {"velocity in a centred square", 1, QRect(0, 36, 127, 127), 44},
        {"controller", 2, QRect(0, 36, 127, 127), 44},
        {"channel pressure", 4, QRect(0, 36, 127, 127), 44},
        {"pitch bend, both halves", 5, QRect(0, 36, 127, 127), 86},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const EqualizerPreviewCurve curve = equalizerPreviewCurve(equalizer(c.kind), area);
        EXPECT_EQ(curve.kind, c.kind);
        EXPECT_EQ(curve.rect, c.rect);
        EXPECT_FLOAT_EQ(curve.sx, float(c.rect.width()) / 127.0f);
        EXPECT_FLOAT_EQ(curve.sy, -float(c.rect.height()) / 127.0f);
        EXPECT_EQ(curve.points.size(), c.points);
    }
    // A wide area centres the square horizontally.
    EXPECT_EQ(equalizerPreviewCurve(equalizer(3), QRect(0, 0, 300, 100)).rect, QRect(100, 0, 100, 100));
}

TEST(EqualizerPreviewCurve, UnityGainsFollowTheGuides)
{
    const QRect area(0, 0, 254, 254);
    const EqualizerPreviewCurve gain = equalizerPreviewCurve(equalizer(0), area);
    EXPECT_DOUBLE_EQ(gain.points.back().x(), 254.0);
    for (const QPointF &point : gain.points)
        EXPECT_NEAR(point.y(), 64.0 * gain.sy, 0.01);

    for (const uint8_t kind : {1, 2, 3, 4}) {
        SCOPED_TRACE(int(kind));
        const EqualizerPreviewCurve transfer = equalizerPreviewCurve(equalizer(kind), area);
        for (const QPointF &point : transfer.points)
            EXPECT_NEAR(point.y(), -point.x(), 0.01); // the diagonal
    }
}

TEST(EqualizerPreviewCurve, PitchBendIsSymmetricAboutTheCentre)
{
    const EqualizerPreviewCurve curve = equalizerPreviewCurve(equalizer(5, 100, 40, 80), QRect(0, 0, 127, 127));
    const QPointF centre(64.0 * curve.sx, 64.0 * curve.sy);
    const int n = int(curve.points.size());
    for (int i = 0; i < n; ++i) {
        const QPointF sum = curve.points[i] + curve.points[n - 1 - i];
        EXPECT_NEAR(sum.x(), 2 * centre.x(), 0.001);
        EXPECT_NEAR(sum.y(), 2 * centre.y(), 0.001);
    }
    // The middle two points are the centre itself (x = 0 on both halves).
    EXPECT_EQ(curve.points[n / 2 - 1], curve.points[n / 2]);
    EXPECT_NEAR(curve.points[n / 2].x(), centre.x(), 0.001);
}

TEST(EqualizerPreviewCurve, ValuesAreLimitedToTheAxis)
{
    // Zero at 24 and 60 and full at 96: the parabola dips below zero between the first two bands
    // and rises past 127 at the top.
    const EqualizerPreviewCurve curve = equalizerPreviewCurve(equalizer(0, 0, 0, 127), QRect(0, 0, 127, 127));
    int onBottom = 0;
    int onTop = 0;
    for (const QPointF &point : curve.points) {
        EXPECT_LE(point.y(), 0.0);
        EXPECT_GE(point.y(), 127.0 * curve.sy - 0.001);
        onBottom += point.y() == 0.0 ? 1 : 0;
        onTop += point.y() <= 127.0 * curve.sy + 0.001 ? 1 : 0;
    }
    EXPECT_GT(onBottom, 5);
    EXPECT_GT(onTop, 0);
}

TEST(EqualizerPreview, RendersDeterministically)
{
    const NamingStyle style(2);
    for (const uint8_t kind : {0, 1, 2, 3, 4, 5}) {
        SCOPED_TRACE(int(kind));
        const pipe_t record = equalizer(kind, 90, 50, 70);
        EqualizerPreview preview(nullptr, &record);
        preview.resize(127, 200);
        EXPECT_EQ(preview.minimumSizeHint(), QSize(127, 200));
        const QImage first = rendered(preview);
        EXPECT_EQ(rendered(preview), first);
        EqualizerPreview other(nullptr, &record);
        other.resize(127, 200);
        EXPECT_EQ(rendered(other), first);
    }
}

TEST(EqualizerPreview, DrawsTheCurveOnTheGuides)
{
    // Kind 0 at unity: a flat white line on the unity guide across the whole width.
    const pipe_t flat = equalizer(0);
    EqualizerPreview gain(nullptr, &flat);
    gain.resize(254, 254);
    const QImage gainImage = rendered(gain);
    EXPECT_EQ(gainImage.pixelColor(60, 254 - 128), QColor(Qt::white));
    EXPECT_EQ(gainImage.pixelColor(60, 254 - 64), kBackground);

    // Kind 1 at unity: the white curve on the diagonal of the centred square; above and below the
    // square the widget shows its background.
    const pipe_t velocity = equalizer(1);
    EqualizerPreview transfer(nullptr, &velocity);
    transfer.resize(254, 354);
    const QImage transferImage = rendered(transfer);
    EXPECT_EQ(transferImage.pixelColor(127, 50 + 127), QColor(Qt::white));
    EXPECT_EQ(transferImage.pixelColor(60, 50 + 60), kBackground);
    EXPECT_EQ(transferImage.pixelColor(20, 20), kBackground);
    EXPECT_EQ(transferImage.pixelColor(20, 340), kBackground);

    // A changed record shows on the next paint.
    pipe_t changing = equalizer(1);
    EqualizerPreview live(nullptr, &changing);
    live.resize(254, 354);
    const QImage before = rendered(live);
    equalizer_set_band(&changing, 1, 120);
    EXPECT_NE(rendered(live), before);
}

} // namespace

} // namespace file_equalizerpreview_test
