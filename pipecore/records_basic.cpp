/*
 * Initialisers for the Input, Output, Transpose, Velocity Amp and Sustain kinds; each calls
 * pipe_init with its kind and then writes its one parameter, plus the port and sustain-mode
 * readers.
 */
#include "pipecore/records_basic.h"

void input_init(pipe_t *p, port_t port)
{
    pipe_init(p, PIPE_TYPE_INPUT);
    io_set_port(p, port);
}

void output_init(pipe_t *p, port_t port)
{
    pipe_init(p, PIPE_TYPE_OUTPUT);
    io_set_port(p, port);
}

void transpose_init(pipe_t *p, int8_t semitones)
{
    pipe_init(p, PIPE_TYPE_TRANSPOSE);
    // A negative shift is stored as its two's-complement byte, e.g. -2 as 254.
    pipe_set_byte0(p, uint8_t(semitones));
}

void velocity_amp_init(pipe_t *p, uint16_t amplification)
{
    pipe_init(p, PIPE_TYPE_VELOCITY_AMP);
    pipe_set_word0(p, amplification);
}

void sustain_init(pipe_t *p) { pipe_init(p, PIPE_TYPE_SUSTAIN); }

port_t io_get_port(const pipe_t *p) { return p->bytes[0] & 0x0F; }
void io_set_port(pipe_t *p, port_t port) { p->bytes[0] = port & 0x0F; }

uint8_t sustain_get_mode(const pipe_t *p) { return p->bytes[1]; }
