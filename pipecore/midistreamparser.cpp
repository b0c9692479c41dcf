/*
 * Converts a byte stream into USB-MIDI packets whose first byte holds the cable in the high nibble
 * and the code index in the low nibble. parse keeps the running status and up to three pending
 * bytes between calls; reset also clears the cable.
 */
#include "pipecore/midistreamparser.h"

void MidiStreamParser::reset()
{
    cable = 0;
    resetRunningStatus();
}

void MidiStreamParser::resetRunningStatus()
{
    runningStatus = 0;
    pendingCount = 0;
}

int MidiStreamParser::parse(uint8_t byte, midi_event_t *out)
{
    // Real-time bytes go out at once as single-byte packets (code 15) and leave running status and
    // pending bytes alone, so they can fall inside another message.
    const uint8_t c = cable & 0xF0;
    if (byte >= 0xF8) {
        out[0] = {{uint8_t(c | 15), byte, 0, 0}};
        return 1;
    }
    if (byte == 0xF4 || byte == 0xF5 || byte == 0xF6) {
        out[0] = {{uint8_t(c | 5), byte, 0, 0}};
        resetRunningStatus();
        return 1;
    }
    if (byte == 0xF0) {
        runningStatus = 0xF0;
        pending[0] = 0xF0;
        pendingCount = 1;
        return 0;
    }
    if (byte == 0xF7) {
        if (runningStatus == 0xF0) {
            pending[pendingCount++] = 0xF7;
            // The code is 4 plus the byte count of the final packet: F0 F7 gives two bytes, so
            // code 6.
            midi_event_t e = {{uint8_t(c | (4 + pendingCount)), 0, 0, 0}};
            for (int i = 0; i < pendingCount; ++i)
                e.bytes[1 + i] = pending[i];
            out[0] = e;
        } else {
            out[0] = {{uint8_t(c | 5), 0xF7, 0, 0}};
        }
        resetRunningStatus();
        return 1;
    }
    if (byte & 0x80) {
        // A new status ends whatever was pending; unfinished bytes go out one by one.
        const int flushed = pendingCount;
        for (int i = 0; i < flushed; ++i)
            out[i] = {{uint8_t(c | 15), pending[i], 0, 0}};
        runningStatus = byte;
        pendingCount = 0;
        return flushed;
    }

    const uint8_t s = runningStatus;
    // Data bytes with no status to run on are dropped.
    if (s == 0) {
        pendingCount = 0;
        return 0;
    }
    pending[pendingCount++] = byte;
    if (s == 0xF0) {
        // SysEx leaves in three-byte packets (code 4); the first carries F0 itself.
        if (pendingCount < 3)
            return 0;
        out[0] = {{uint8_t(c | 4), pending[0], pending[1], pending[2]}};
        pendingCount = 0;
        return 1;
    }
    if ((s >= 0xC0 && s <= 0xDF)) {
        out[0] = {{uint8_t(c | (s >> 4)), s, pending[0], 0}};
        pendingCount = 0;
        return 1;
    }
    // Two-byte system common messages cancel running status, unlike channel messages, which keep
    // it for the next data byte.
    if (s == 0xF1 || s == 0xF3) {
        out[0] = {{uint8_t(c | 2), s, pending[0], 0}};
        resetRunningStatus();
        return 1;
    }
    if (pendingCount < 2)
        return 0;
    if (s == 0xF2) {
        out[0] = {{uint8_t(c | 3), s, pending[0], pending[1]}};
        resetRunningStatus();
        return 1;
    }
    out[0] = {{uint8_t(c | (s >> 4)), s, pending[0], pending[1]}};
    pendingCount = 0;
    return 1;
}
