/*
 * Builds and edits Micro Scale records. Init writes the channels, the slot, the bend depth and the
 * float bits of the base frequency, then the base note. The base-note setter keeps bit 7, and the
 * bend depth is stored offset by one and wraps within 8 bits on both read and write.
 */
#include "pipecore/records_microscale.h"

#include "pipecore/floatbits.h"

void micro_scale_init(pipe_t *p, uint8_t scale, uint32_t pitchBendDepth, uint16_t channels)
{
    pipe_init(p, PIPE_TYPE_MICRO_SCALE);
    pipe_set_word0(p, channels);
    pipe_set_byte2(p, scale);
    micro_scale_set_pitch_bend_depth(p, pitchBendDepth);
    pipe_set_dword4(p, float_to_bits(MICRO_SCALE_DEFAULT_BASE_FREQUENCY));
    micro_scale_set_base_note(p, MICRO_SCALE_DEFAULT_BASE_NOTE);
}

uint8_t micro_scale_get_base_note(const pipe_t *p) { return p->bytes[8] & 0x7F; }
void micro_scale_set_base_note(pipe_t *p, uint8_t note)
{
    p->bytes[8] = uint8_t((p->bytes[8] & 0x80) | (note & 0x7F));
}

// The addition wraps, so a stored 255 reads as 0.
uint8_t micro_scale_get_pitch_bend_depth(const pipe_t *p) { return uint8_t(p->bytes[3] + 1); }
void micro_scale_set_pitch_bend_depth(pipe_t *p, uint32_t depth)
{
    // Depths 0 and 1 both store 0. A depth of 257 keeps only the low byte of 256, which is 0, so
    // it reads back as 1.
    p->bytes[3] = uint8_t(depth == 0 ? 0 : depth - 1);
}
