#pragma once

// The texts of the event monitor: hub times, USB-MIDI packets decoded or as hex bytes, and the
// message filters by kind and channel. Packets come from the hub as they are (any four bytes), so
// every function here takes any packet. Pure functions of their arguments and of the
// application's note naming style (uicommon/displayflags.h); GUI thread for the latter.

#include "pipecore/midievent.h"

#include <QString>

#include <cstdint>

// Hub ticks (3125 a second) to whole milliseconds, truncated; 64-bit, so no tick count overflows.
qint64 eventTicksToMs(uint32_t ticks);
// The monitor's time text of a tick count: " mm:ss.zzz" (with the leading blank) for the view,
// "mm:ss.zzz" for the CSV. Hours are not shown; the clock wraps at 24 h.
QString eventTimeText(uint32_t ticks);
QString eventCsvTimeText(uint32_t ticks);

// The packet's MIDI bytes (midi_event_size of them, from the status byte on) as two lowercase hex
// digits each, separated by blanks; empty for code index 0 and 1.
QString midiEventHexText(const midi_event_t &event);
// What the monitor shows for a packet: decoded ("Ch. 1 Note On C4 100") or, with decode off, the
// hex form. The engine's channel-reset packet reads as such either way.
QString midiEventText(const midi_event_t &event, bool decode);
// A system common message of `size` bytes (1 to 3) with status s and data bytes x and y: "Tune
// Req.", "MTC %1 %2", "SongSel. %1", "SongPosPtr. %1 (%2:%3)"; empty for anything else.
QString systemCommonText(int size, uint8_t status, uint8_t x, uint8_t y);
// A real-time message: "Clock", "Start", ...; "Unknown %1" with the status in hex otherwise.
QString realTimeText(uint8_t status);

// Whether the monitor's filter lets a packet through. Bit k of typeMask hides messages of kind k
// (midi_event_kind; a SysEx end packet counts as SysEx); bit c of channelMask hides channel-voice
// messages on channel c + 1. Packets of no kind (the channel reset among them) always pass.
bool midiEventPassesFilter(const midi_event_t &event, uint32_t typeMask, uint16_t channelMask);
