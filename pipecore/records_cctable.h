#pragma once

// Record of the CC table kind (type 34): eight controller slots on one channel.
//
// Layout: slots 0-3 in the dword at 4, slot s at bits 7s..7s+6; channel in bits 28-31 of that dword
// (byte 7 bits 4-7); slot 4 in byte 0 bits 0-6 with the mode in bit 7; slot 5 in byte 3 bits 0-6 with
// the modifier flag in bit 7 (`pipe_get_bit3_7` / `pipe_set_bit3_7`); slot 6 in byte 8 bits 0-6 and
// slot 7 in byte 9 bits 0-6. Bytes 1-2 stay free for the row index and source link of a generator.

#include "pipecore/pipe.h"

constexpr unsigned CC_BANK_SLOT_COUNT = 8;

enum : uint8_t {
    CC_BANK_MODE_TAKEOVER = 0,  // a second mapping takes a slot over only when it passes its value
    CC_BANK_MODE_IMMEDIATE = 1,
};

// Slot s controls controller s, channel 0, takeover mode; modifier bit from the argument.
void cc_bank_init(pipe_t *p, int modifier);

uint8_t cc_bank_get_cc(const pipe_t *p, unsigned slot);                // 7 bits; 255 for a slot above 7
void cc_bank_set_cc(pipe_t *p, unsigned slot, uint8_t number); // low 7 bits; a slot above 7 changes nothing
uint8_t cc_bank_get_channel(const pipe_t *p);
void cc_bank_set_channel(pipe_t *p, uint8_t channel); // low 4 bits
uint8_t cc_bank_get_mode(const pipe_t *p);            // CC_BANK_MODE_*
void cc_bank_set_mode(pipe_t *p, int mode);           // 1 sets immediate mode, any other value takeover
