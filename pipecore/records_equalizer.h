#pragma once

// Record of the Equalizer kind (type 24): a curve through three band gains at x = 24, 60 and 96 of the
// 0-127 axis reshapes one value of the messages that pass.
//
// Layout: bytes 0-2 low, medium, high gain (64 = unity, gain = value / 64), byte 3 bits 0-2 kind,
// byte 4 bits 0-6 id (`pipe_set_7bit4`), byte 4 bit 7 idOnly, the inverse of anyId (the limiter and
// rescale records keep anyId itself in the same bit).

#include "pipecore/pipe.h"

enum : uint8_t {
    EQUALIZER_KIND_VELOCITY_BY_NOTE = 0, // velocity scaled by note number; no id
    EQUALIZER_KIND_VELOCITY = 1,         // id: note number
    EQUALIZER_KIND_CONTROL_CHANGE = 2,   // id: controller number
    EQUALIZER_KIND_POLY_AFTERTOUCH = 3,  // id: note number
    EQUALIZER_KIND_CHANNEL_PRESSURE = 4, // id: channel 0-15
    EQUALIZER_KIND_PITCH_BEND = 5,       // id: channel 0-15
};
constexpr uint8_t EQUALIZER_BAND_COUNT = 3;
constexpr uint8_t EQUALIZER_UNITY_GAIN = 64;

// All gains at unity, velocity by note number, any id.
void equalizer_init(pipe_t *p);

// Gain byte of band 0-2 (low, medium, high), the whole byte. Bands outside 0-2 read 0 and are not
// written: they would reach the kind and id bytes or run past the record.
uint8_t equalizer_get_band(const pipe_t *p, unsigned band);
void equalizer_set_band(pipe_t *p, unsigned band, uint8_t value);
uint8_t equalizer_band_center_note(unsigned band); // 60 for band 1, 96 for band 2, else 24

uint8_t equalizer_get_kind(const pipe_t *p);         // 0-5; a stored 6 or 7 reads 0
void equalizer_set_kind(pipe_t *p, uint8_t kind);    // bits 0-2 = kind & 7, bits 3-7 kept
uint8_t equalizer_get_id(const pipe_t *p);           // 255 under kind 0, 4 bits under kinds 4-5, else 7 bits
bool equalizer_get_any_id(const pipe_t *p);          // byte 4 bit 7 clear
void equalizer_set_any_id(pipe_t *p, int anyId);     // byte 4 bit 7 = not bit 0 of the argument

// The parabola curve(x) = a x^2 + b x + c through (24, low), (60, medium), (96, high), in single
// precision exactly as the hub computes it; all gains 64 give curve(x) = 64.
struct equalizer_curve_t
{
    float a;
    float b;
    float c;
};
equalizer_curve_t equalizer_compute_curve(const pipe_t *p);
