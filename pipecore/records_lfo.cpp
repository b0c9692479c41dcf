/*
 * Builds and edits LFO records. Flags and small fields share one 16-bit word at bytes 8-9, and
 * they are read and written through masked, shifted helpers. The rate and the started flag share
 * the word at byte 4, and the output flag shares byte 0 with the controller. Each setter masks its
 * field, so setters can run in any order.
 */
#include "pipecore/records_lfo.h"

namespace {

// The flags and small fields live in one little-endian word at bytes 8-9.
uint16_t flagsWord(const pipe_t *p) { return pipe_read_u16(p, 8); }

// The mask is applied after the shift, so a field's width is set by the mask alone. For example,
// the waveform is (word >> 12) & 0xF.
uint8_t readField(const pipe_t *p, int shift, uint16_t mask) { return uint8_t((flagsWord(p) >> shift) & mask); }

void writeField(pipe_t *p, int shift, uint16_t mask, unsigned value)
{
    // The value is masked before shifting, so an oversized value cannot spill into a neighbouring
    // field. Setting mode 5 stores 1.
    const uint16_t keep = uint16_t(flagsWord(p) & ~(mask << shift));
    pipe_write_u16(p, 8, uint16_t(keep | ((value & mask) << shift)));
}

// Any nonzero value becomes 1, because a raw int masked to one bit would turn 2 into 0.
void writeFlag(pipe_t *p, int bit, int on) { writeField(p, bit, 1, on ? 1u : 0u); }

constexpr int kBit14Bit = 1;
constexpr int kBitOneShot = 2;
constexpr int kBitStartOnSysCommon = 3;
constexpr int kBitRetriggerOnSysCommon = 4;
constexpr int kBitSyncToBpm = 5;
constexpr int kShiftRetrigger = 6;
constexpr int kShiftMode = 8;
constexpr int kShiftResolution = 10;
constexpr int kShiftWaveform = 12;

constexpr uint16_t kStartedBit = 0x8000; // bit 15 of the word at 4, above the 15-bit rate

} // namespace

void lfo_init(pipe_t *p)
{
    pipe_init(p, PIPE_TYPE_LFO_SOURCE);
    pipe_set_7bit0(p, 3);
    lfo_set_output_enabled(p, 1);
    pipe_set_byte3(p, 0);
    // The rate and the started setters each keep the other's bits. After both calls the word at 4
    // is 0x8000 | 1024 = 0x8400.
    lfo_set_rate(p, LFO_RATE_FREE_DEFAULT);
    lfo_set_started(p, 1);
    pipe_set_byte6(p, 64);
    pipe_set_byte7(p, 40);
    lfo_set_start_on_sys_common(p, 1);
    lfo_set_retrigger_on_sys_common(p, 1);
    // Resolution 1 selects the second entry of lfo_sample_period and lfo_sample_step.
    lfo_set_resolution(p, 1);
    lfo_set_waveform(p, LFO_WAVE_SINE);
}

uint8_t lfo_get_mode(const pipe_t *p) { return readField(p, kShiftMode, 0x3); }
// Bit 15 is the started flag, so it is masked off the rate.
uint16_t lfo_get_rate(const pipe_t *p) { return uint16_t(pipe_get_word4(p) & 0x7FFF); }
uint8_t lfo_get_resolution(const pipe_t *p) { return readField(p, kShiftResolution, 0x3); }
uint8_t lfo_get_retrigger(const pipe_t *p) { return readField(p, kShiftRetrigger, 0x3); }
uint8_t lfo_get_waveform(const pipe_t *p) { return readField(p, kShiftWaveform, 0xF); }
// Bit 7 of byte 0 sits above the 7-bit controller that pipe_set_7bit0 writes.
bool lfo_get_output_enabled(const pipe_t *p) { return pipe_read_bit(p, 0, 7); }
bool lfo_get_started(const pipe_t *p) { return (pipe_get_word4(p) & kStartedBit) != 0; }
bool lfo_get_sync_to_bpm(const pipe_t *p) { return readField(p, kBitSyncToBpm, 1) != 0; }

void lfo_set_14bit(pipe_t *p, int on) { writeFlag(p, kBit14Bit, on); }
void lfo_set_mode(pipe_t *p, uint8_t mode) { writeField(p, kShiftMode, 0x3, mode); }
void lfo_set_one_shot(pipe_t *p, int on) { writeFlag(p, kBitOneShot, on); }
void lfo_set_output_enabled(pipe_t *p, int on) { pipe_write_bit(p, 0, 7, on); }

void lfo_set_rate(pipe_t *p, uint16_t rate)
{
    // Rate 0x8000 is masked to 0, and the started bit comes from the stored word, not from the
    // argument.
    pipe_set_word4(p, uint16_t((pipe_get_word4(p) & kStartedBit) | (rate & 0x7FFF)));
}

void lfo_set_resolution(pipe_t *p, uint8_t resolution) { writeField(p, kShiftResolution, 0x3, resolution); }
void lfo_set_retrigger(pipe_t *p, uint8_t retrigger) { writeField(p, kShiftRetrigger, 0x3, retrigger); }
void lfo_set_retrigger_on_sys_common(pipe_t *p, int on) { writeFlag(p, kBitRetriggerOnSysCommon, on); }

void lfo_set_started(pipe_t *p, int on)
{
    const uint16_t word = pipe_get_word4(p);
    pipe_set_word4(p, on ? uint16_t(word | kStartedBit) : uint16_t(word & ~kStartedBit));
}

void lfo_set_start_on_sys_common(pipe_t *p, int on) { writeFlag(p, kBitStartOnSysCommon, on); }
void lfo_set_sync_to_bpm(pipe_t *p, int on) { writeFlag(p, kBitSyncToBpm, on); }
void lfo_set_waveform(pipe_t *p, uint8_t waveform) { writeField(p, kShiftWaveform, 0xF, waveform); }
