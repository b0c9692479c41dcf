#pragma once

// Record of the CC LFO kinds: type 14 (source, starts a row) and type 15 (modifier inside a chain)
// share one layout.
//
// Layout: byte 0 bits 0-6 controller (`pipe_get_7bit0` / `pipe_set_7bit0`), byte 0 bit 7 output
// enabled, byte 3 phase offset in 1/256 cycle (`pipe_get_sbyte3` / `pipe_set_byte3`), word at 4 bits
// 0-14 rate and bit 15 started, byte 6 depth (`pipe_get_sbyte6` / `pipe_set_byte6`), byte 7 duty
// cycle (`pipe_get_sbyte7` / `pipe_set_byte7`); the word at bytes 8-9 holds the flags and small fields:
//   bit 1 14-bit (`pipe_get_bit8_1`), bit 2 one shot (`pipe_get_bit8_2`), bit 3 start on system
//   common (`pipe_get_bit8_3`), bit 4 retrigger on system common (`pipe_get_bit8_4`), bit 5 sync to
//   BPM, bits 6-7 retrigger, bits 8-9 mode, bits 10-11 resolution, bits 12-15 waveform.
// Phase, depth and duty cycle are unsigned bytes 0-255.

#include "pipecore/pipe.h"

enum : uint8_t {
    LFO_WAVE_SAW_UP = 0,
    LFO_WAVE_SAW_DOWN = 1,
    LFO_WAVE_SINE = 2,
    LFO_WAVE_SQUARE = 3,
    LFO_WAVE_PWM = 4,
    LFO_WAVE_TRIANGLE = 5,
    LFO_WAVE_NOISE = 6,
    LFO_WAVE_SAMPLE_AND_HOLD = 7,
};

enum : uint8_t {
    LFO_MODE_FREE_RUNNING = 0,
    LFO_MODE_ACTIVE_MODULATION = 1,
    LFO_MODE_PASSIVE_MODULATION = 2,
};

enum : uint8_t {
    LFO_RETRIGGER_NONE = 0,
    LFO_RETRIGGER_EVERY_NOTE = 1,
    LFO_RETRIGGER_FIRST_NOTE = 2, // first note of a chord
};

// Resolution 0-3: 8, 16, 64, 128 output samples per second.
// Sample period in 1/1024 engine time units (0.32 ms each) and sample step in seconds.
constexpr uint32_t lfo_sample_period[4] = {400000, 200000, 50000, 25000};
constexpr float lfo_sample_step[4] = {0.125f, 0.0625f, 0.015625f, 0.0078125f};

// Rate when free running: cycles per second x 1024 (1024 = 1 Hz); when synced: MIDI clocks per cycle.
constexpr uint16_t LFO_RATE_FREE_DEFAULT = 1024;
constexpr uint16_t LFO_RATE_SYNCED_DEFAULT = 96; // one 4/4 bar

// Source record (type 14): controller 3, output on, rate 1 Hz, started, depth 64, duty cycle 40,
// start and retrigger on system common, 16 Hz resolution, sine.
void lfo_init(pipe_t *p);

uint8_t lfo_get_mode(const pipe_t *p);       // 0-3
uint16_t lfo_get_rate(const pipe_t *p);      // 0-32767
uint8_t lfo_get_resolution(const pipe_t *p); // 0-3
uint8_t lfo_get_retrigger(const pipe_t *p);  // 0-3
uint8_t lfo_get_waveform(const pipe_t *p);   // 0-15; 8-15 give a flat output
bool lfo_get_output_enabled(const pipe_t *p);
bool lfo_get_started(const pipe_t *p);
bool lfo_get_sync_to_bpm(const pipe_t *p);

// Flag setters store 1 for any nonzero value; field setters keep only the field's width of the value
// and leave the neighbouring bits alone.
void lfo_set_14bit(pipe_t *p, int on);
void lfo_set_mode(pipe_t *p, uint8_t mode);             // 2 bits
void lfo_set_one_shot(pipe_t *p, int on);
void lfo_set_output_enabled(pipe_t *p, int on);
void lfo_set_rate(pipe_t *p, uint16_t rate);            // 15 bits, started bit kept
void lfo_set_resolution(pipe_t *p, uint8_t resolution); // 2 bits
void lfo_set_retrigger(pipe_t *p, uint8_t retrigger);   // 2 bits
void lfo_set_retrigger_on_sys_common(pipe_t *p, int on);
void lfo_set_started(pipe_t *p, int on);
void lfo_set_start_on_sys_common(pipe_t *p, int on);
void lfo_set_sync_to_bpm(pipe_t *p, int on);
void lfo_set_waveform(pipe_t *p, uint8_t waveform);     // 4 bits
