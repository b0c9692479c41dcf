#pragma once

// The small graph under a CC LFO pipe (types 14 and 15) in the properties panel: a few cycles of the
// record's waveform with its phase, depth, duty cycle and output resolution, sampled the way the hub
// samples it, over a time window chosen from the rate. The shapes are the engine's own
// (pipecore/lfowave.h). The random waveforms (Noise, Sample & Hold) draw from four seeds kept by the
// widget, so every paint shows the same curve until reset() draws new seeds. GUI thread only.

#include "pipecore/pipe.h"

#include <QPolygon>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>

using LFOPreviewSeeds = std::array<uint32_t, 4>;

// The sampled curve of a record in a width x height area.
struct LFOPreviewCurve
{
    // One point per output sample (at most about 200 for Noise), x from 0 to the width; y with the
    // origin at the bottom edge, so the centre line lies at -height / 2 and a full-depth curve
    // between -height and 0.
    QPolygon points;
    // The window shown: seconds when free running, MIDI clocks when synced.
    float window = 0.0f;
    bool synced = false;
};

// Single precision throughout, as the hub computes. A rate of 0 (free running or synced; a synced 0
// comes only from file or hub data) stands still: every periodic waveform is a flat line at the
// value of its phase offset.
LFOPreviewCurve lfoPreviewCurve(const pipe_t &record, bool modifier, const LFOPreviewSeeds &seeds, int width,
                                int height);
// The text under the window's right end: the clock-count text of a synced window ("1 bar"), else the
// seconds with up to 6 significant digits and "s" ("2s").
QString lfoPreviewWindowText(const LFOPreviewCurve &curve);

class LFOPreview : public QWidget
{
    Q_OBJECT

public:
    // `record` is the properties model's current copy of the pipe, read at every paint and never
    // written; it outlives the widget. `modifier` is true for type 15. Draws the first seeds from
    // the standard library's rand.
    LFOPreview(QWidget *parent, const pipe_t *record, bool modifier);

    QSize minimumSizeHint() const override; // 127 x 200
    const LFOPreviewSeeds &seeds() const { return m_seeds; }

public slots:
    // New seeds (a new Noise or Sample & Hold curve) and a repaint.
    void reset();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void drawSeeds();

    const pipe_t *m_record;
    bool m_modifier;
    LFOPreviewSeeds m_seeds{};
};
