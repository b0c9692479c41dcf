#pragma once

// The small graph of an Equalizer's curve (type 24) under the pipe in the properties panel: the gain
// over the note number for Velocity (Note #), else the transfer from input to output value (for
// Pitch Bend symmetric about the centre). The curve is the engine's parabola through the three band
// gains (pipecore/records_equalizer.h). GUI thread only.

#include "pipecore/pipe.h"

#include <QPolygonF>
#include <QRect>
#include <QWidget>

#include <cstdint>

// The curve of a record drawn in an area.
struct EqualizerPreviewCurve
{
    // The drawing rectangle: the area, or for kinds 1-5 the largest square centred in it.
    QRect rect;
    uint8_t kind = 0; // 0-5 (a stored 6 or 7 reads 0)
    // Pixels per curve unit: sx = rect width / 127, sy = -(rect height) / 127 (y grows upwards).
    float sx = 0.0f;
    float sy = 0.0f;
    // With the origin at the rectangle's bottom-left corner; curve values limited to 0..127.
    QPolygonF points;
};

EqualizerPreviewCurve equalizerPreviewCurve(const pipe_t &record, const QRect &area);

class EqualizerPreview : public QWidget
{
    Q_OBJECT

public:
    // `record` is the properties model's current copy of the pipe, read at every paint and never
    // written; it outlives the widget.
    EqualizerPreview(QWidget *parent, const pipe_t *record);

    QSize minimumSizeHint() const override; // 127 x 200

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const pipe_t *m_record;
};
