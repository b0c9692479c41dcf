/*
 * Builds and edits Note Length records. Init writes the length, the sync and trigger bits of byte
 * 3, the gate and the decay. The trigger is stored inverted in bit 1, so the getter and setter
 * both flip it.
 */
#include "pipecore/records_notelength.h"

void note_length_init(pipe_t *p)
{
    pipe_init(p, PIPE_TYPE_NOTE_LENGTH);
    pipe_set_word0(p, NOTE_LENGTH_SYNCED_DEFAULT);
    note_length_set_sync(p, 1);
    note_length_set_trigger(p, NOTE_LENGTH_TRIGGER_NOTE_ON);
    pipe_set_byte4(p, 128);
    pipe_set_word6(p, NOTE_LENGTH_DECAY_DEFAULT);
}

// A set bit 1 means trigger Note On (0), and a clear bit means Note Off (1).
uint8_t note_length_get_trigger(const pipe_t *p) { return pipe_read_bit(p, 3, 1) ? 0 : 1; }
void note_length_set_trigger(pipe_t *p, int trigger) { pipe_write_bit(p, 3, 1, trigger == 0); }
bool note_length_get_sync(const pipe_t *p) { return pipe_read_bit(p, 3, 0); }
void note_length_set_sync(pipe_t *p, int on) { pipe_write_bit(p, 3, 0, on); }
