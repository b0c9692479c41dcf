#pragma once

// Turns a plain MIDI byte stream into USB-MIDI packets (running status, SysEx in 3-byte packets,
// real-time bytes anywhere).

#include "pipecore/midievent.h"

class MidiStreamParser
{
public:
    uint8_t cable = 0;         // already shifted into bits 4-7; the owner writes it
    uint8_t runningStatus = 0; // 0 = none
    uint8_t pending[3] = {0, 0, 0};
    uint8_t pendingCount = 0;

    void reset();
    void resetRunningStatus();
    // Feeds one byte; writes 0-3 packets into out (room for at least three) and returns how many.
    int parse(uint8_t byte, midi_event_t *out);
};
