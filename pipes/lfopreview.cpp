#include "pipes/lfopreview.h"

#include "pipecore/lfowave.h"
#include "pipecore/midirandom.h"
#include "pipecore/records_lfo.h"
#include "pipes/tempodivision.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

// Candidate windows, longest first: the first one shorter than four cycles is shown.
constexpr float kFreeWindows[] = {32.0f, 16.0f, 8.0f, 4.0f, 2.0f, 1.0f, 0.5f, 0.25f};     // seconds
constexpr float kSyncedWindows[] = {6144, 3072, 1536, 768, 384, 192, 96, 48, 24, 12, 6}; // MIDI clocks

// Noise shows at most this many points, whatever the resolution.
constexpr float kMaxNoisePoints = 200.0f;

const QColor kBackground(255, 228, 83);

// Output samples per second of a resolution.
float samplesPerSecond(uint8_t resolution)
{
    switch (resolution) {
    case 1:
        return 16.0f;
    case 2:
        return 64.0f;
    case 3:
        return 128.0f;
    default:
        return 8.0f;
    }
}

template <size_t N>
float chooseWindow(const float (&windows)[N], float fourCycles)
{
    for (float window : windows) {
        if (window < fourCycles)
            return window;
    }
    return windows[N - 1];
}

} // namespace

LFOPreviewCurve lfoPreviewCurve(const pipe_t &record, bool modifier, const LFOPreviewSeeds &seeds, int width,
                                int height)
{
    LFOPreviewCurve curve;
    curve.synced = lfo_get_sync_to_bpm(&record);
    const uint16_t rate = lfo_get_rate(&record);
    // Cycles per MIDI clock when synced, cycles per second when free running. A synced rate of 0
    // would divide by zero; it stands still like a free-running 0.
    float frequency = 0.0f;
    if (curve.synced)
        frequency = rate == 0 ? 0.0f : 1.0f / float(rate);
    else
        frequency = float(rate) / 1024.0f;
    const float fourCycles = frequency > 0.0f ? 4.0f / frequency : std::numeric_limits<float>::infinity();
    curve.window = curve.synced ? chooseWindow(kSyncedWindows, fourCycles) : chooseWindow(kFreeWindows, fourCycles);

    const uint8_t waveform = lfo_get_waveform(&record);
    const float offset = float(pipe_get_sbyte3(&record)) / 256.0f;
    const float depth = float(pipe_get_sbyte6(&record));
    const float duty = float(pipe_get_sbyte7(&record)) / 255.0f;
    float scale = depth / 64.0f;
    if (modifier && waveform == LFO_WAVE_SAMPLE_AND_HOLD)
        scale = lfo_get_mode(&record) == LFO_MODE_FREE_RUNNING ? 1.0f : depth / 128.0f;

    // One point per output sample; the synced window counts clocks, with the same formula.
    float dx = 1.0f / (samplesPerSecond(lfo_get_resolution(&record)) * curve.window);
    if (waveform == LFO_WAVE_NOISE) {
        while (1.0f / dx > kMaxNoisePoints)
            dx *= 2.0f;
    }

    Xoshiro128StarStarRNG random;
    uint8_t state[16];
    for (int i = 0; i < 4; ++i) {
        for (int b = 0; b < 4; ++b)
            state[i * 4 + b] = uint8_t(seeds[size_t(i)] >> (8 * b));
    }
    random.setState(state);

    const float w = float(width);
    const float h = float(height);
    // A synced window has up to 128 x 6144 points. The running sum of the step drifts by a few in
    // a thousand, so the points are counted by the same sum first; then they are sized at once and
    // written in place rather than appended one by one.
    int count = 0;
    for (float x = 0.0f; x <= 1.0f; x += dx)
        ++count;
    curve.points.resize(count);
    QPoint *point = curve.points.data();
    float previous = 0.0f;
    float previousX = -dx;
    for (float x = 0.0f; x <= 1.0f && count > 0; x += dx, --count) {
        const float s = x * curve.window * frequency + offset;
        float v = 0.0f;
        if (waveform == LFO_WAVE_NOISE) {
            v = lfo_wave_shape(LFO_WAVE_NOISE, s, duty, uint16_t(random.next()));
        } else if (waveform == LFO_WAVE_SAMPLE_AND_HOLD) {
            // A new random value where the PWM gate changes sign, else the held one.
            const float sPrevious = previousX * curve.window * frequency + offset;
            const bool gate = lfo_wave_shape(LFO_WAVE_PWM, s, duty, 0) > 0.0f;
            const bool gatePrevious = lfo_wave_shape(LFO_WAVE_PWM, sPrevious, duty, 0) > 0.0f;
            v = gate == gatePrevious ? previous : lfo_wave_shape(LFO_WAVE_NOISE, s, duty, uint16_t(random.next()));
        } else {
            v = lfo_wave_shape(waveform, s, duty, 0);
        }
        v = std::clamp(v, -1.0f, 1.0f);
        *point++ = QPoint(int(x * w), int(-(v * scale + 1.0f) * 0.5f * h));
        previous = v;
        previousX = x;
    }
    return curve;
}

QString lfoPreviewWindowText(const LFOPreviewCurve &curve)
{
    if (curve.synced)
        return tempoDivisionText(uint16_t(curve.window));
    return QString::number(curve.window, 'g', 6) + QLatin1Char('s');
}

LFOPreview::LFOPreview(QWidget *parent, const pipe_t *record, bool modifier)
    : QWidget(parent), m_record(record), m_modifier(modifier)
{
    drawSeeds();
}

QSize LFOPreview::minimumSizeHint() const
{
    return QSize(127, 200);
}

void LFOPreview::reset()
{
    drawSeeds();
    update();
}

void LFOPreview::drawSeeds()
{
    for (uint32_t &seed : m_seeds)
        seed = uint32_t(std::rand());
}

void LFOPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int w = width();
    const int h = height();
    painter.fillRect(rect(), kBackground);
    if (!m_record)
        return;
    const LFOPreviewCurve curve = lfoPreviewCurve(*m_record, m_modifier, m_seeds, w, h);

    painter.translate(0, h);
    painter.setPen(QPen(Qt::gray, 2, Qt::DashLine));
    const int centre = int(-float(h) / 2.0f);
    painter.drawLine(0, centre, w, centre);

    // Qt 5.15 draws its best antialiasing under this hint (the older high-quality hint is obsolete).
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(Qt::white, 4, Qt::SolidLine));
    painter.drawPolyline(curve.points);

    painter.resetTransform();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::black);
    const QRect area = rect();
    painter.drawText(area, Qt::AlignTop | Qt::AlignHCenter, QStringLiteral("LFO Waveform"));
    painter.drawText(area, Qt::AlignBottom | Qt::AlignLeft, curve.synced ? QStringLiteral("0") : QStringLiteral("0s"));
    painter.drawText(area, Qt::AlignBottom | Qt::AlignRight, lfoPreviewWindowText(curve));
    painter.drawText(area, Qt::AlignVCenter | Qt::AlignRight,
                     pipe_get_bit8_1(m_record) ? QStringLiteral("8192") : QStringLiteral("64"));
}
