#pragma once

// The note lookup record shared by Scale Remap (kind 11) and Note to Degree (kind 38, which also
// serves Degree to Note through its lookup type).
//   bytes 0-7  sixteen 4-bit table entries, byte i = entry 2i (high nibble), entry 2i+1 (low nibble);
//              15 marks an entry without a value in remap and note-to-degree tables
//   byte 8     bits 0-3 base (key, 0-11), bits 4-5 lookup type, bit 7 transposeCToBase (pipe_get_bit8_7)
//   byte 9     bits 0-3 degree count minus 1 (pipe_get_nibble9_plus1), bit 4 natural 6th, bit 5 natural 7th

#include "pipecore/pipe.h"

constexpr int NOTE_LOOKUP_ENTRIES = 16;
constexpr uint8_t NOTE_LOOKUP_NO_VALUE = 15; // table entry without a value
constexpr uint8_t NOTE_LOOKUP_NONE = 255;    // note_lookup_map: no output

enum : uint8_t {
    NOTE_LOOKUP_SCALE_REMAP = 0,
    NOTE_LOOKUP_NOTE_TO_DEGREE = 1,
    NOTE_LOOKUP_DEGREE_TO_NOTE = 2,
};

// Kind 11, lookup type 0: the twelve given entries (low four bits each) or 0..11 when table is null,
// then four entries of 15; base mod 12; transposeCToBase set; degree count 12.
void scale_remap_init(pipe_t *p, uint8_t base, const uint8_t *table = nullptr);
// Kind 38, lookup type 1 with the Major note-to-degree table, base 0, transposeCToBase, 7 degrees.
void note_to_degree_init(pipe_t *p);
// Kind 38, lookup type 2 with the Major degrees, base 0, transposeCToBase, 7 degrees.
void degree_to_note_init(pipe_t *p);

void note_lookup_get_degrees(const pipe_t *p, uint8_t out[NOTE_LOOKUP_ENTRIES]);
void note_lookup_set_degrees(pipe_t *p, const uint8_t degrees[NOTE_LOOKUP_ENTRIES]);
// Sets entry index (0-15) to min(value, 15); true when the stored entry changed.
bool note_lookup_set_degree(pipe_t *p, int index, uint32_t value);

uint8_t note_lookup_get_base(const pipe_t *p);        // stored nibble mod 12
void note_lookup_set_base(pipe_t *p, uint32_t base);  // stores base mod 12
uint8_t note_lookup_get_type(const pipe_t *p);        // 0-3
void note_lookup_set_type(pipe_t *p, uint8_t type);   // two bits
bool note_lookup_get_natural6th(const pipe_t *p);
void note_lookup_set_natural6th(pipe_t *p, int v);
bool note_lookup_get_natural7th(const pipe_t *p);
void note_lookup_set_natural7th(pipe_t *p, int v);

// True for a Degree to Note record (kind 38, type 2) with 7-15 degrees whose entries equal the degrees of
// the Minor scale, 0 past its seventh.
bool degree_to_note_matches_scale(const pipe_t *p);

// Maps input number n through table with input period P and output period Q; NOTE_LOOKUP_NONE when the
// entry has no value, n lies below base without transposeCToBase, or the result is 128 or more.
uint8_t note_lookup_map(bool transposeCToBase, uint8_t base, const uint8_t table[NOTE_LOOKUP_ENTRIES],
                        uint8_t inputPeriod, uint8_t n, uint8_t outputPeriod);
