#pragma once

// The table of sounding voices of the kinds that spread notes over output channels, one note
// per channel (the Dispatcher, Micro Scale). It is kept at the start of the pipe's PipeState:
//
//   byte 0      voices in use
//   byte 1      channel at which round robin and ping pong start their next search (4 bits used)
//   byte 2      ping-pong direction, bit 7 set = downwards
//   bytes 4-5   busy output channels, bit c = channel c holds a voice
//   bytes 6-7   remaining chord grace time in engine time units (0.32 ms); 0 = none
//   from byte 8 the voices in order of allocation, oldest first, 4 bytes each
//
// A voice is identified by its note and source channel (the channel of the incoming note on).
// The state may hold any bytes (it is zeroed when the pipe's type changes), so every operation
// reads the count and the channel numbers defensively.

#include "pipecore/ipipe.h"
#include "pipecore/midirandom.h"

#include <cstdint>

// Channel choice and chord handling, as stored in the Dispatcher record (algorithm 0-5).
enum : uint8_t {
    VOICE_ALGORITHM_ROUND_ROBIN = 0,
    VOICE_ALGORITHM_RANDOM = 1,
    VOICE_ALGORITHM_PING_PONG = 2,
    VOICE_ALGORITHM_CHORD = 3,
    VOICE_ALGORITHM_CHORD_ASCENDING = 4,
    VOICE_ALGORITHM_CHORD_DESCENDING = 5,
};

// Results of ChannelVoiceTable::allocate besides an output channel 0-15.
enum : uint8_t {
    VOICE_CHORD_COMPLETE = 16, // the chord is complete: flush it
    VOICE_NOT_SENT = 17,       // the note is not sent now
    VOICE_NONE = 255,          // release found no voice
};

constexpr int CHANNEL_VOICE_MAX = 16;

struct ChannelVoice
{
    uint8_t sourceChannel; // 0-15
    uint8_t outputChannel; // 0-15
    uint8_t note;          // 0-127
    uint8_t velocity;
};

// One entry of a chord arranged for sending.
struct ChordNote
{
    uint8_t channel;
    uint8_t note;
    uint8_t velocity;
};

struct ChordList
{
    ChordNote notes[CHANNEL_VOICE_MAX];
    uint8_t count = 0;
};

// What allocate decided; `tookOver` names the voice that gave up its channel.
struct VoiceAllocation
{
    uint8_t result = VOICE_NOT_SENT; // output channel 0-15, VOICE_CHORD_COMPLETE or VOICE_NOT_SENT
    bool tookOver = false;
    uint8_t takenNote = 0;
    uint8_t takenChannel = 0;
};

struct ChannelVoiceTable
{
    uint8_t voiceCount;
    uint8_t rotation;
    int8_t direction;
    uint8_t reserved;
    uint16_t busy;
    uint16_t countdown;
    ChannelVoice voices[CHANNEL_VOICE_MAX];

    // Voices in use, never more than the array holds.
    uint8_t count() const;
    const ChannelVoice &voice(uint8_t index) const { return voices[index % CHANNEL_VOICE_MAX]; }

    // Picks an output channel among `channels` (bit c = channel c enabled) for a note from
    // `sourceChannel`. `random` may be null: the random algorithm then chooses round robin.
    // `surplusChannel` 0-15 takes notes that find no free channel (they are not entered);
    // a negative value takes over the oldest voice. `gracePeriod` in engine time units.
    VoiceAllocation allocate(IMidiRandomSource *random, uint16_t channels, uint8_t algorithm, uint16_t gracePeriod,
                             int8_t surplusChannel, uint8_t note, uint8_t sourceChannel, uint8_t velocity);
    // Frees the oldest voice of (note, sourceChannel); its output channel, or VOICE_NONE.
    uint8_t release(uint8_t note, uint8_t sourceChannel, uint8_t algorithm);
    // Output channels of all voices of (note, sourceChannel).
    uint16_t channelsOf(uint8_t note, uint8_t sourceChannel) const;
    // Hands the busy channels to the voices in note order (ascending for
    // VOICE_ALGORITHM_CHORD_ASCENDING, the exact reverse otherwise) and lists them.
    ChordList arrangeChord(uint8_t algorithm);
    // A note off (cable 0, velocity 0) for every voice, oldest first. The table stays.
    void releaseAll(IMidiEventTransport *transport) const;
    void reset();
    // Rotation and direction start over, the grace time ends; the voices stay.
    void restart();

private:
    int chooseRoundRobin(uint16_t freeChannels);
    int chooseRandom(uint16_t freeChannels, uint32_t value);
    int choosePingPong(uint16_t freeChannels);
    void append(const ChannelVoice &voice);
    void eraseAt(uint8_t index);
};
static_assert(sizeof(ChannelVoiceTable) == 8 + 4 * CHANNEL_VOICE_MAX, "voices start at byte 8");
