#pragma once

// Which engine object implements a record. Filled once at program start (initPipeTypeTable),
// before any document exists, and read-only afterwards.

#include "pipecore/ipipe.h"

// One engine object per type id 0-38. Entry 38 stays null: a Note to Degree record is resolved
// by its lookup mode (see pipeImplementation).
extern const midilib::IPipe *pipeTypeTable[PIPE_TYPE_COUNT];

// Engine objects of the note lookup modes of type 38 (byte 8 bits 4-5): 0 scale remap,
// 1 note to degree, 2 degree to note. Mode 3 has none.
extern const midilib::IPipe *noteLookupModeTable[3];

void initPipeTypeTable();

// The engine object of a record: by lookup mode for type 38, the table entry for 0-37, the
// empty type's object for 39-63. Null when there is none (unknown lookup mode, table not filled);
// a caller then does nothing for the record.
const midilib::IPipe *pipeImplementation(const pipe_t *p);
