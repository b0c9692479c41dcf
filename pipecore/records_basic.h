#pragma once

// Records of the Input, Output, Transpose, Velocity Amp and Sustain kinds.

#include "pipecore/pipe.h"

void input_init(pipe_t *p, port_t port);
void output_init(pipe_t *p, port_t port);
void transpose_init(pipe_t *p, int8_t semitones);
void velocity_amp_init(pipe_t *p, uint16_t amplification); // factor in 1/256, 256 = unchanged
void sustain_init(pipe_t *p);

// Input and Output port: byte 0 bits 0-3; the setter writes port & 15 into the whole byte.
port_t io_get_port(const pipe_t *p);
void io_set_port(pipe_t *p, port_t port);

// Sustain mode: 0 all, 1 chord, 2 semi sostenuto, 3 sostenuto.
uint8_t sustain_get_mode(const pipe_t *p);
