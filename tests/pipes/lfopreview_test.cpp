#include "printers.h"

#include "pipecore/lfowave.h"
#include "pipecore/records_lfo.h"
#include "pipes/lfopreview.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_lfopreview_test {

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 200;
const LFOPreviewSeeds kSeeds = {0x12345678u, 0x9abcdef0u, 0x0badf00du, 0xfeedfaceu};

struct Lfo
{
    uint16_t rate = LFO_RATE_FREE_DEFAULT;
    bool synced = false;
    uint8_t resolution = 1;
    uint8_t waveform = LFO_WAVE_SINE;
    uint8_t phase = 0;
    uint8_t depth = 64;
    uint8_t mode = LFO_MODE_FREE_RUNNING;
    bool fourteenBit = false;
};

pipe_t lfoRecord(const Lfo &l, bool modifier = false)
{
    pipe_t p;
    lfo_init(&p);
    if (modifier)
        pipe_set_type(&p, PIPE_TYPE_LFO_MODIFIER);
    lfo_set_sync_to_bpm(&p, l.synced);
    lfo_set_rate(&p, l.rate);
    lfo_set_resolution(&p, l.resolution);
    lfo_set_waveform(&p, l.waveform);
    pipe_set_byte3(&p, l.phase);
    pipe_set_byte6(&p, l.depth);
    lfo_set_mode(&p, l.mode);
    lfo_set_14bit(&p, l.fourteenBit);
    return p;
}

LFOPreviewCurve curveOf(const Lfo &l, bool modifier = false, const LFOPreviewSeeds &seeds = kSeeds)
{
    return lfoPreviewCurve(lfoRecord(l, modifier), modifier, seeds, kWidth, kHeight);
}

int yOf(float shape, float scale = 1.0f)
{
    return int(-(shape * scale + 1.0f) * 0.5f * float(kHeight));
}

TEST(LFOPreviewCurve, WindowAndPointCounts)
{
    struct Case
    {
        const char *name;
        Lfo lfo;
        float window;
        int points;
        const char *windowText;
    };
    const Case cases[] = {
        {"1 Hz at 16 per second", {}, 2.0f, 33, "2s"},
        {"4 Hz at 64 per second", {.rate = 4096, .resolution = 2}, 0.5f, 33, "0.5s"},
        {"fastest falls back to the shortest", {.rate = 32767, .resolution = 3}, 0.25f, 33, "0.25s"},
        {"slow at 8 per second", {.rate = 64, .resolution = 0}, 32.0f, 257, "32s"},
        {"zero at 8 per second", {.rate = 0, .resolution = 0}, 32.0f, 257, "32s"},
        {"resolution field 0 is 8 per second", {.rate = 2048, .resolution = 0}, 1.0f, 9, "1s"},
        {"noise at most 200 points", {.resolution = 3, .waveform = LFO_WAVE_NOISE}, 2.0f, 129, "2s"},
        {"noise below the limit", {.resolution = 2, .waveform = LFO_WAVE_NOISE}, 2.0f, 129, "2s"},
        {"noise at 16 per second", {.waveform = LFO_WAVE_NOISE}, 2.0f, 33, "2s"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const LFOPreviewCurve curve = curveOf(c.lfo);
        EXPECT_FALSE(curve.synced);
        EXPECT_EQ(curve.window, c.window);
        EXPECT_EQ(curve.points.size(), c.points);
        EXPECT_EQ(lfoPreviewWindowText(curve), QString::fromLatin1(c.windowText));
        EXPECT_EQ(curve.points.front().x(), 0);
        EXPECT_EQ(curve.points.back().x(), kWidth);
    }
}

TEST(LFOPreviewCurve, SyncedWindowsCountClocks)
{
    struct Case
    {
        const char *name;
        uint16_t rate;
        uint8_t resolution;
        float window;
        const char *windowText;
    };
    const Case cases[] = {
        {"a bar per cycle", 96, 1, 192.0f, "2 bars"},
        {"half a bar per cycle", 48, 0, 96.0f, "1 bar"},
        {"fast falls back to the shortest", 1, 1, 6.0f, "1/16"},
        {"slowest window", 1537, 0, 6144.0f, "64 bars"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const LFOPreviewCurve curve = curveOf({.rate = c.rate, .synced = true, .resolution = c.resolution});
        EXPECT_TRUE(curve.synced);
        EXPECT_EQ(curve.window, c.window);
        EXPECT_EQ(lfoPreviewWindowText(curve), QString::fromUtf8(c.windowText));
        // One point per sample of the window and one at its end. The step 1 / (S x T) of a synced
        // window is not exact in single precision, so its running sum drifts by a few points in a
        // thousand.
        const int samples = int(c.window) * (c.resolution == 1 ? 16 : 8);
        EXPECT_NEAR(curve.points.size(), samples + 1, samples / 1000 + 1);
        EXPECT_LE(curve.points.back().x(), kWidth);
    }
}

TEST(LFOPreviewCurve, DrawsTheEngineShapes)
{
    // 1 Hz over 2 s at 16 samples per second: point i lies at cycle position i / 16.
    const LFOPreviewCurve triangle = curveOf({.waveform = LFO_WAVE_TRIANGLE});
    ASSERT_EQ(triangle.points.size(), 33);
    EXPECT_EQ(triangle.points[0], QPoint(0, yOf(0.0f)));
    EXPECT_EQ(triangle.points[4], QPoint(kWidth * 4 / 32, -kHeight));
    EXPECT_EQ(triangle.points[12], QPoint(kWidth * 12 / 32, 0));
    for (int i = 0; i < triangle.points.size(); ++i)
        EXPECT_EQ(triangle.points[i].y(), yOf(lfo_wave_shape(LFO_WAVE_TRIANGLE, float(i) / 16.0f, 0.0f, 0)));

    // The phase offset shifts the cycle; half depth halves the swing.
    const LFOPreviewCurve square = curveOf({.waveform = LFO_WAVE_SQUARE, .phase = 128, .depth = 32});
    EXPECT_EQ(square.points[0].y(), yOf(-1.0f, 0.5f));
    EXPECT_EQ(square.points[8].y(), yOf(1.0f, 0.5f));
}

TEST(LFOPreviewCurve, RateZeroDrawsAFlatLine)
{
    // Free running and synced (a synced 0 comes only from file or hub data): the curve stands at
    // the value of its phase offset, never at a position computed from a division by zero.
    for (const bool synced : {false, true}) {
        SCOPED_TRACE(synced ? "synced" : "free running");
        const LFOPreviewCurve curve = curveOf({.rate = 0, .synced = synced, .resolution = 0, .phase = 64});
        EXPECT_EQ(curve.window, synced ? 6144.0f : 32.0f);
        ASSERT_GT(curve.points.size(), 1);
        for (const QPoint &point : curve.points) {
            ASSERT_EQ(point.y(), -kHeight); // sine at a quarter cycle: the top
            ASSERT_GE(point.x(), 0);
            ASSERT_LE(point.x(), kWidth);
        }
    }
}

TEST(LFOPreviewCurve, RandomCurvesFollowTheSeeds)
{
    for (const uint8_t waveform : {LFO_WAVE_NOISE, LFO_WAVE_SAMPLE_AND_HOLD}) {
        SCOPED_TRACE(int(waveform));
        const Lfo lfo{.waveform = waveform};
        EXPECT_EQ(curveOf(lfo).points, curveOf(lfo).points);
        const LFOPreviewSeeds other = {1, 2, 3, 4};
        EXPECT_NE(curveOf(lfo).points, curveOf(lfo, false, other).points);
    }
}

TEST(LFOPreviewCurve, SampleAndHoldHoldsBetweenGateChanges)
{
    // 50% duty cycle, 1 Hz over 2 s at 16 per second: the gate changes sign every 8 samples.
    Lfo lfo{.waveform = LFO_WAVE_SAMPLE_AND_HOLD};
    pipe_t record = lfoRecord(lfo);
    pipe_set_byte7(&record, 128);
    const LFOPreviewCurve curve = lfoPreviewCurve(record, false, kSeeds, kWidth, kHeight);
    ASSERT_EQ(curve.points.size(), 33);
    // The first point follows a change from the sample before it (at -1/16 cycle, gate low); the
    // gate then stays high through point 8, low from 9 to 15 and high again at 16.
    for (int i = 1; i <= 8; ++i)
        EXPECT_EQ(curve.points[i].y(), curve.points[0].y()) << i;
    for (int i = 10; i <= 15; ++i)
        EXPECT_EQ(curve.points[i].y(), curve.points[9].y()) << i;
    EXPECT_NE(curve.points[9].y(), curve.points[8].y());
}

TEST(LFOPreviewCurve, ModifierSampleAndHoldScale)
{
    // The source scales by depth / 64: depth 0 is flat.
    const Lfo flat{.waveform = LFO_WAVE_NOISE, .depth = 0};
    for (const QPoint &point : curveOf(flat).points)
        EXPECT_EQ(point.y(), yOf(0.0f));

    // A modifier's Sample & Hold: full scale when free running, depth / 128 in a modulation mode.
    Lfo hold{.waveform = LFO_WAVE_SAMPLE_AND_HOLD, .depth = 0};
    const LFOPreviewCurve free = curveOf(hold, true);
    EXPECT_TRUE(std::any_of(free.points.begin(), free.points.end(), [](const QPoint &p) { return p.y() != yOf(0.0f); }));
    hold.mode = LFO_MODE_ACTIVE_MODULATION;
    for (const QPoint &point : curveOf(hold, true).points)
        EXPECT_EQ(point.y(), yOf(0.0f));
    hold.depth = 128;
    const LFOPreviewCurve modulated = curveOf(hold, true);
    EXPECT_EQ(modulated.points, free.points);
}

QImage rendered(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    widget.render(&image);
    return image;
}

TEST(LFOPreview, RendersDeterministically)
{
    std::srand(7);
    const pipe_t record = lfoRecord({.waveform = LFO_WAVE_NOISE});
    LFOPreview preview(nullptr, &record, false);
    preview.resize(kWidth, kHeight);
    EXPECT_EQ(preview.minimumSizeHint(), QSize(127, 200));

    const QImage first = rendered(preview);
    EXPECT_EQ(rendered(preview), first);

    const LFOPreviewSeeds before = preview.seeds();
    preview.reset();
    EXPECT_NE(preview.seeds(), before);
    EXPECT_NE(rendered(preview), first);

    // The same seeds draw the same picture in another widget.
    std::srand(7);
    LFOPreview again(nullptr, &record, false);
    again.resize(kWidth, kHeight);
    EXPECT_EQ(rendered(again), first);
}

TEST(LFOPreview, DrawsBackgroundCentreLineAndCurve)
{
    // Square at half depth, phase 0: the first half cycle lies a quarter of the height from the top.
    const pipe_t record = lfoRecord({.waveform = LFO_WAVE_SQUARE, .depth = 32});
    LFOPreview preview(nullptr, &record, false);
    preview.resize(kWidth, kHeight);
    const QImage image = rendered(preview);

    EXPECT_EQ(image.pixelColor(kWidth / 8, kHeight * 3 / 8), QColor(255, 228, 83));
    EXPECT_EQ(image.pixelColor(kWidth / 8, kHeight / 4), QColor(Qt::white));
    int grey = 0;
    for (int x = 0; x < kWidth; ++x)
        grey += image.pixelColor(x, kHeight / 2) == QColor(Qt::gray) ? 1 : 0;
    EXPECT_GT(grey, kWidth / 4);
}

TEST(LFOPreview, SyncedRateZeroRenders)
{
    const pipe_t record = lfoRecord({.rate = 0, .synced = true, .resolution = 0, .depth = 32});
    LFOPreview preview(nullptr, &record, true);
    preview.resize(kWidth, kHeight);
    const QImage image = rendered(preview);
    // Sine at phase 0: a flat line on the centre line.
    EXPECT_EQ(image.pixelColor(kWidth / 3, kHeight / 2), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(kWidth / 3, kHeight / 4), QColor(255, 228, 83));
}

} // namespace

} // namespace file_lfopreview_test
