/*
 * Evaluates the LFO waveforms in single precision, and lfo_wave_value scales a shape by depth *
 * 128 around the centre 8192 and limits it to 14 bits.
 */
#include "pipecore/lfowave.h"

#include "pipecore/records_lfo.h"

#include <cmath>

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;

float fraction(float s) { return s - std::floor(s); }

} // namespace

float lfo_wave_shape(uint8_t waveform, float position, float duty, uint16_t noise)
{
    const float s = position;
    switch (waveform) {
    case LFO_WAVE_SAW_UP:
        // Example: s = 0.25 gives 2 * (0.25 - 0) = 0.5; s = 0.75 gives 2 * (0.75 - 1) = -0.5, so
        // the ramp jumps from +1 to -1 at each half cycle.
        return 2.0f * (s - std::floor(s + 0.5f));
    case LFO_WAVE_SAW_DOWN:
        return -(2.0f * (s - std::floor(s + 0.5f)));
    case LFO_WAVE_SINE:
        return std::sin(kTwoPi * s);
    case LFO_WAVE_SQUARE:
        return fraction(s) < 0.5f ? 1.0f : -1.0f;
    case LFO_WAVE_PWM:
    case LFO_WAVE_SAMPLE_AND_HOLD:
        return duty > fraction(s) ? 1.0f : -1.0f;
    case LFO_WAVE_TRIANGLE:
        // Example: s = 0 gives 1 - 4 * |0.5 - 0.25| = 0, and s = 0.25 gives 1.
        return 1.0f - 4.0f * std::fabs(0.5f - fraction(s + 0.25f));
    case LFO_WAVE_NOISE:
        // noise 0 gives -1 and 32767 gives +1.
        return (float(noise & 0x7FFF) / 32767.0f - 0.5f) * 2.0f;
    default:
        return 0.0f;
    }
}

uint16_t lfo_wave_value(uint8_t waveform, float position, uint8_t depth, uint8_t duty, uint16_t noise)
{
    const float amplitude = float(depth) * 128.0f; // 0-32640
    const float shape = lfo_wave_shape(waveform, position, float(duty) / 255.0f, noise);
    // |shape| <= 1, so the rounded value fits a signed 16-bit number.
    const int value = int(int16_t(std::lround(shape * amplitude))) + 8192;
    // Example: depth 255 gives amplitude 32640; shape 1 gives 32640 + 8192 = 40832, which is
    // limited to 16383.
    return uint16_t(value < 0 ? 0 : value > 16383 ? 16383 : value);
}
