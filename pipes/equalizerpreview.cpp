/*
 * Builds and paints the Equalizer preview. equalizerPreviewCurve turns a record and a widget area
 * into a drawing rectangle, pixel scales and a polyline. paintEvent recomputes that result on
 * every paint, then adds dashed guides, a title and axis labels. Curve values are a x² + b x + c
 * from equalizer_compute_curve, sampled every 3 axis units and clamped to 0..127. Points are
 * relative to the rectangle's bottom-left corner, so the painter is translated there for the lines
 * and reset before the text.
 */
#include "pipes/equalizerpreview.h"

#include "pipecore/records_equalizer.h"
#include "pipes/valuetypes.h"
#include "uicommon/displayflags.h"

#include <QPainter>
#include <QPen>

#include <algorithm>

namespace {

const QColor kBackground(255, 228, 83);

// Curve points every 3 units of the 0-127 axis.
constexpr int kStep = 3;

float curveAt(const equalizer_curve_t &curve, float x)
{
    return curve.a * x * x + curve.b * x + curve.c;
}

float limited(float y)
{
    return std::clamp(y, 0.0f, 127.0f);
}

QString titleOf(uint8_t kind)
{
    switch (kind) {
    case EQUALIZER_KIND_VELOCITY:
        return QStringLiteral("Velocity Graph");
    case EQUALIZER_KIND_CONTROL_CHANGE:
        return QStringLiteral("Control Change Graph");
    case EQUALIZER_KIND_POLY_AFTERTOUCH:
        return QStringLiteral("Poly Aftertouch Graph");
    case EQUALIZER_KIND_CHANNEL_PRESSURE:
        return QStringLiteral("Channel Pressure Graph");
    case EQUALIZER_KIND_PITCH_BEND:
        return QStringLiteral("Pitch Bend Graph");
    default:
        return QStringLiteral("Equalizer Curve");
    }
}

// The text of a note at an end of the axis of Velocity (Note #).
QString axisNoteText(int32_t note)
{
    // Under the note-number style the label is the plain number; otherwise it is the note name
    // with the number in brackets.
    if (noteNamingStyle() == NoteValue::NoteNumber)
        return QString::number(note);
    return QStringLiteral("%1 (%2)").arg(NoteValue(note, 0, 127).toString()).arg(note);
}

} // namespace

EqualizerPreviewCurve equalizerPreviewCurve(const pipe_t &record, const QRect &area)
{
    EqualizerPreviewCurve result;
    result.kind = equalizer_get_kind(&record);
    result.rect = area;
    // Every kind but Velocity (Note #) is drawn in the largest centred square, so both axes share
    // one scale. For example, a 200 x 300 area at (0, 0) gives the square (0, 50, 200, 200).
    if (result.kind != EQUALIZER_KIND_VELOCITY_BY_NOTE) {
        const int side = std::min(area.width(), area.height());
        result.rect = QRect(area.left() + (area.width() - side) / 2, area.top() + (area.height() - side) / 2, side, side);
    }
    const float sx = float(result.rect.width()) / 127.0f;
    // This is negative because widget y grows downwards, so once the origin sits at the
    // bottom-left corner a value of 127 lands on the top edge.
    const float sy = -float(result.rect.height()) / 127.0f;
    result.sx = sx;
    result.sy = sy;

    const equalizer_curve_t curve = equalizer_compute_curve(&record);
    switch (result.kind) {
    // Here and in the default loop, the step rule visits 0, 3, ..., 126 and then 127, so both axis
    // ends are plotted, 44 points in all.
    case EQUALIZER_KIND_VELOCITY_BY_NOTE:
        // The gain over the note number, 64 meaning unity.
        for (int i = 0; i <= 127; i = i < 126 ? i + kStep : i + 1) {
            const float x = float(i);
            result.points.append(QPointF(x * sx, limited(curveAt(curve, x)) * sy));
        }
        break;
    case EQUALIZER_KIND_PITCH_BEND: {
        // Symmetric about the centre: each half of the bend range is shaped alike.
        const QPointF centre(64.0f * sx, 64.0f * sy);
        for (int i = 0; i <= 126; i += kStep) {
            const float x = float(i);
            const float y = limited(curveAt(curve, x) / 64.0f * x);
            // Halving makes each half of the bend range span half the rectangle from the centre.
            // At unity, x = 126 lands at 64 + 63 = 127 units on both axes.
            const QPointF d(x * sx / 2.0f, y * sy / 2.0f);
            // Appending the upper half and prepending its mirror keeps the points ordered from
            // left to right; x = 0 adds the centre twice.
            result.points.append(centre + d);
            result.points.prepend(centre - d);
        }
        break;
    }
    default:
        // The transfer from input value to output value.
        for (int i = 0; i <= 127; i = i < 126 ? i + kStep : i + 1) {
            const float x = float(i);
            // Output is input x gain / 64. A gain of 32 at input 100 plots 50, while a gain of 128
            // at 100 gives 200, which is clamped to 127.
            result.points.append(QPointF(x * sx, limited(curveAt(curve, x) / 64.0f * x) * sy));
        }
        break;
    }
    return result;
}

EqualizerPreview::EqualizerPreview(QWidget *parent, const pipe_t *record) : QWidget(parent), m_record(record) {}

QSize EqualizerPreview::minimumSizeHint() const
{
    return QSize(127, 200);
}

void EqualizerPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    if (!m_record)
        return;
    const EqualizerPreviewCurve curve = equalizerPreviewCurve(*m_record, rect());
    const float sx = curve.sx;
    const float sy = curve.sy;
    const bool bend = curve.kind == EQUALIZER_KIND_PITCH_BEND;

    painter.translate(curve.rect.left(), curve.rect.top() + curve.rect.height());
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(Qt::gray, 2, Qt::DashLine));
    // The dashed guide shows where the curve lies at unity: a level line at 64 for the gain graph,
    // the diagonal for transfer graphs, and also the centre cross for Pitch Bend.
    if (curve.kind == EQUALIZER_KIND_VELOCITY_BY_NOTE) {
        painter.drawLine(QPointF(0, 64 * sy), QPointF(127 * sx, 64 * sy));
    } else {
        painter.drawLine(QPointF(0, 0), QPointF(127 * sx, 127 * sy));
        if (bend) {
            painter.drawLine(QPointF(64 * sx, 0), QPointF(64 * sx, 127 * sy));
            painter.drawLine(QPointF(0, 64 * sy), QPointF(127 * sx, 64 * sy));
        }
    }
    painter.setPen(QPen(Qt::white, 4, Qt::SolidLine));
    painter.drawPolyline(curve.points);

    painter.resetTransform();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::black);
    const QRect area = curve.rect;
    painter.drawText(area, Qt::AlignTop | Qt::AlignHCenter, titleOf(curve.kind));
    QString low;
    QString high;
    if (bend) {
        low = QStringLiteral("-8192");
        high = QStringLiteral("8191");
    } else if (curve.kind != EQUALIZER_KIND_VELOCITY_BY_NOTE) {
        low = QStringLiteral("0");
        high = QStringLiteral("127");
    } else {
        low = axisNoteText(0);
        high = axisNoteText(127);
    }
    painter.drawText(area, Qt::AlignBottom | Qt::AlignLeft, low);
    painter.drawText(area, Qt::AlignBottom | Qt::AlignRight, high);
    // The right-hand label marks the top of the y axis: 100% (unity) halfway up for the gain
    // graph, otherwise the same maximum as the x axis.
    if (curve.kind == EQUALIZER_KIND_VELOCITY_BY_NOTE)
        painter.drawText(area, Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("100%"));
    else
        painter.drawText(area, Qt::AlignTop | Qt::AlignRight, high);
}
