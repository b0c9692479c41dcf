#pragma once

// The CC LFO's waveform shapes as pure functions, shared by the engine (which samples them at its
// output rate) and by anything that draws a waveform from a record. Single-precision arithmetic
// throughout, so every caller gets the values the hub computes.

#include <cstdint>

// Shape of a waveform at cycle position `position` (cycles; any real value, only the fractional
// part matters for the periodic shapes), -1..1:
//   Saw Up 2(s - floor(s + 0.5)), Saw Down its negation, Sine sin(2 pi s), Square +1 in the first
//   half cycle, PWM +1 while duty > frac(s), Triangle 1 - 4|0.5 - frac(s + 0.25)|,
//   Noise (noise / 32767 - 0.5) * 2 with `noise` a uniform random value 0-32767,
//   Sample & Hold its PWM gate (when to take a new value; the held value is the caller's).
// Waveform numbers 8-15 (and above) are flat: 0.
// `duty` is the duty-cycle byte / 255.
float lfo_wave_shape(uint8_t waveform, float position, float duty, uint16_t noise);

// The 14-bit controller value (0-16383, centre 8192) of a waveform at `position` with the
// amplitude depth * 128: nearest(shape * amplitude), halves away from zero, plus 8192, limited.
uint16_t lfo_wave_value(uint8_t waveform, float position, uint8_t depth, uint8_t duty, uint16_t noise);
