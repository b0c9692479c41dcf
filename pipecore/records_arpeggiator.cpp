/*
 * Initialises Note Repeater and Arpeggiator records and reads and writes their packed fields with
 * masks, so neighbouring bits are left as they are. arpeggiator_init runs note_repeater_init first
 * and then switches the kind, so the timing fields both kinds share get the repeater's defaults.
 * The note length and the quantize flag share the word at 6, so each setter changes only its own
 * part of that word.
 */
#include "pipecore/records_arpeggiator.h"

namespace {

constexpr uint16_t kQuantizeBit = 0x8000; // bit 15 of the word at 6, above the 15-bit length

} // namespace

void note_repeater_init(pipe_t *p)
{
    pipe_init(p, PIPE_TYPE_NOTE_REPEATER);
    pipe_set_word0(p, 12);
    pipe_set_byte3(p, 0);
    pipe_set_byte4(p, 128);
    // 12 clocks is a sixteenth note only while note ends are quantized, which the next line turns
    // on; the length setter keeps bit 15 as it finds it.
    note_repeater_set_note_length(p, NOTE_REPEATER_QUANTIZED_LENGTH_DEFAULT);
    note_repeater_set_quantize_note_ends(p, 1);
}

void arpeggiator_init(pipe_t *p)
{
    note_repeater_init(p);
    // The shared timing bytes keep the values note_repeater_init just wrote; only the kind and the
    // arpeggiator fields below are changed.
    pipe_set_type(p, PIPE_TYPE_ARPEGGIATOR);
    arpeggiator_set_steps_per_octave(p, 12);
    arpeggiator_set_type(p, ARP_TYPE_UP);
    arpeggiator_set_retrigger_flags(p, ARP_FLAG_RETRIGGER_REPETITIONS | ARP_FLAG_RETRIGGER_OCTAVE);
    // Stores 0 in byte 9 bits 0-3, which reads back as one repetition.
    pipe_set_nibble9_minus1(p, 1);
    arpeggiator_set_octave_range(p, 0);
}

// Masking off bit 15 keeps the result within 0-32767.
uint16_t note_repeater_get_note_length(const pipe_t *p) { return uint16_t(pipe_get_word6(p) & ~kQuantizeBit); }

void note_repeater_set_note_length(pipe_t *p, int length)
{
    // Example: 0 or a negative length stores 1; 40000 stores 32767.
    if (length < 1)
        length = 1;
    else if (length > NOTE_REPEATER_NOTE_LENGTH_MAX)
        length = NOTE_REPEATER_NOTE_LENGTH_MAX;
    pipe_set_word6(p, uint16_t((pipe_get_word6(p) & kQuantizeBit) | uint16_t(length)));
}

bool note_repeater_get_quantize_note_ends(const pipe_t *p) { return pipe_read_bit(p, 7, 7); }
void note_repeater_set_quantize_note_ends(pipe_t *p, int on) { pipe_write_bit(p, 7, 7, on); }

uint8_t arpeggiator_get_type(const pipe_t *p) { return p->bytes[8] & 0x3F; }
void arpeggiator_set_type(pipe_t *p, uint8_t type) { p->bytes[8] = uint8_t((p->bytes[8] & 0xC0) | (type & 0x3F)); }

void arpeggiator_set_retrigger_flags(pipe_t *p, uint8_t flags)
{
    // Example: flags 3 sets both bits 6 and 7, and the pattern in bits 0-5 is kept.
    p->bytes[8] = uint8_t((p->bytes[8] & 0x3F) | ((flags & 0x03) << 6));
}

uint8_t arp_get_flags(const pipe_t *p) { return uint8_t(p->bytes[8] >> 6); }

int8_t arpeggiator_get_octave_range(const pipe_t *p)
{
    // Sign-extends the nibble: 15 reads as -1, 8 as -8, 7 as 7.
    const int nibble = p->bytes[9] >> 4;
    return int8_t(nibble >= 8 ? nibble - 16 : nibble);
}

void arpeggiator_set_octave_range(pipe_t *p, int8_t range)
{
    // Keeps the two's-complement low nibble, so -1 stores 15 and -8 stores 8; a value outside
    // -8..7 wraps.
    p->bytes[9] = uint8_t((p->bytes[9] & 0x0F) | ((uint8_t(range) & 0x0F) << 4));
}

uint8_t arpeggiator_get_steps_per_octave(const pipe_t *p) { return uint8_t((p->bytes[5] & 0x0F) + 1); }

void arpeggiator_set_steps_per_octave(pipe_t *p, uint8_t steps)
{
    if (steps < 1)
        steps = 1;
    else if (steps > 16)
        steps = 16;
    // Example: 12 steps stores 11 in bits 0-3.
    p->bytes[5] = uint8_t((p->bytes[5] & 0xF0) | (steps - 1));
}
