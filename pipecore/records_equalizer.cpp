/*
 * Builds and edits Equalizer records and turns their three gain bytes into a parabola. Init puts
 * every band at unity, then writes the kind and the selection byte. The getters mask byte 3 and
 * byte 4 by kind. equalizer_compute_curve pairs the fixed band centres with the raw gain bytes, so
 * changing a centre note here also moves the curve.
 */
#include "pipecore/records_equalizer.h"

void equalizer_init(pipe_t *p)
{
    pipe_init(p, PIPE_TYPE_EQUALIZER);
    for (unsigned band = 0; band < EQUALIZER_BAND_COUNT; ++band)
        equalizer_set_band(p, band, EQUALIZER_UNITY_GAIN);
    equalizer_set_kind(p, EQUALIZER_KIND_VELOCITY_BY_NOTE);
    // The id is written before anyId. anyId = 1 then clears bit 7 of byte 4, leaving the record
    // set to match every id.
    pipe_set_7bit4(p, 0);
    equalizer_set_any_id(p, 1);
}

uint8_t equalizer_get_band(const pipe_t *p, unsigned band)
{
    // Out-of-range bands return 0 instead of indexing bytes 3 and above, which hold the kind and
    // the id.
    return band < EQUALIZER_BAND_COUNT ? p->bytes[band] : 0;
}

void equalizer_set_band(pipe_t *p, unsigned band, uint8_t value)
{
    if (band < EQUALIZER_BAND_COUNT)
        p->bytes[band] = value;
}

uint8_t equalizer_band_center_note(unsigned band)
{
    switch (band) {
    case 1:
        return 60;
    case 2:
        return 96;
    default:
        return 24;
    }
}

uint8_t equalizer_get_kind(const pipe_t *p)
{
    const uint8_t kind = p->bytes[3] & 0x07;
    // Only values 0-5 are valid kinds, so stray bit patterns fall back to velocity by note.
    return kind > EQUALIZER_KIND_PITCH_BEND ? uint8_t(EQUALIZER_KIND_VELOCITY_BY_NOTE) : kind;
}

void equalizer_set_kind(pipe_t *p, uint8_t kind) { p->bytes[3] = uint8_t((p->bytes[3] & 0xF8) | (kind & 0x07)); }

uint8_t equalizer_get_id(const pipe_t *p)
{
    // The id width depends on the stored kind: channel kinds keep 4 bits, note and controller
    // kinds keep 7 bits, and velocity by note has no id.
    switch (equalizer_get_kind(p)) {
    case EQUALIZER_KIND_VELOCITY_BY_NOTE:
        return 255;
    case EQUALIZER_KIND_CHANNEL_PRESSURE:
    case EQUALIZER_KIND_PITCH_BEND:
        return p->bytes[4] & 0x0F;
    default:
        return p->bytes[4] & 0x7F;
    }
}

bool equalizer_get_any_id(const pipe_t *p) { return !pipe_read_bit(p, 4, 7); }
void equalizer_set_any_id(pipe_t *p, int anyId) { pipe_write_bit(p, 4, 7, !(anyId & 1)); }

equalizer_curve_t equalizer_compute_curve(const pipe_t *p)
{
    const float x0 = float(equalizer_band_center_note(0));
    const float x1 = float(equalizer_band_center_note(1));
    const float x2 = float(equalizer_band_center_note(2));
    // The gains come straight from bytes 0-2, taken as unsigned 0-255.
    const float y0 = float(p->bytes[0]);
    const float y1 = float(p->bytes[1]);
    const float y2 = float(p->bytes[2]);

    // This is the shared denominator of the Lagrange solution. With x = 24, 60, 96 it is
    // (-72)(-36)(-36) = -93312, so d = -1/93312; it is never zero because the centres differ.
    const float d = 1.0f / ((x0 - x2) * (x0 - x1) * (x1 - x2));
    equalizer_curve_t curve;
    curve.a = ((y0 - y2) * x1 + (y1 - y0) * x2 + (y2 - y1) * x0) * d;
    curve.b = ((y0 - y1) * x2 * x2 + (y1 - y2) * x0 * x0 + (y2 - y0) * x1 * x1) * d;
    curve.c = (x1 * x1 * (x2 * y0 - y2 * x0) + (x0 * x0 * y2 - x2 * x2 * y0) * x1 + x2 * x0 * (x2 - x0) * y1) * d;
    return curve;
}
