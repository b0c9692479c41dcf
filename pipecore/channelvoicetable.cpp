/*
 * Tracks the notes a voice group sounds and gives each an output channel. busy holds one bit per
 * output channel in use, voices lists the sounding notes oldest first, rotation and direction
 * remember where round robin and ping pong go next, and countdown is the chord grace time.
 * allocate picks a free channel or, with none free, uses the surplus channel or takes over the
 * oldest voice; release frees a voice's channel, and arrangeChord reassigns the busy channels in
 * note order once a chord is complete.
 */
#include "pipecore/channelvoicetable.h"

#include "pipecore/midievent.h"

#include <algorithm>
#include <bit>

namespace {

bool isChordAlgorithm(uint8_t algorithm)
{
    return algorithm >= VOICE_ALGORITHM_CHORD && algorithm <= VOICE_ALGORITHM_CHORD_DESCENDING;
}

// Lowest channel of `set` at or above `from`; -1 when there is none.
int lowestFrom(uint16_t set, int from)
{
    // Keeps channels from `from` up: set {2, 5, 7} from 3 gives 5; a start past 15 has none, and
    // the guard avoids oversized shifts.
    const uint16_t candidates = from > 15 ? 0 : uint16_t(set & (0xFFFFu << from));
    return candidates ? std::countr_zero(candidates) : -1;
}

// Highest channel of `set` at or below `to`; -1 when there is none.
int highestUpTo(uint16_t set, int to)
{
    // Keeps channels 0 to `to`: set {2, 5, 7} up to 6 gives 5; a negative `to` has none.
    const uint16_t candidates = to < 0 ? 0 : uint16_t(set & (0xFFFFu >> (15 - to)));
    return candidates ? 15 - std::countl_zero(candidates) : -1;
}

} // namespace

// Clamped so a damaged voiceCount never indexes past the voices array.
uint8_t ChannelVoiceTable::count() const { return std::min<uint8_t>(voiceCount, CHANNEL_VOICE_MAX); }

VoiceAllocation ChannelVoiceTable::allocate(IMidiRandomSource *random, uint16_t channels, uint8_t algorithm,
                                            uint16_t gracePeriod, int8_t surplusChannel, uint8_t note,
                                            uint8_t sourceChannel, uint8_t velocity)
{
    VoiceAllocation allocation;
    voiceCount = count();
    rotation &= 0x0F;
    const uint16_t freeChannels = uint16_t(channels & ~busy);
    // 0: nothing sounds, 1: channels busy within the grace time, 2: a chord sounds and is closed.
    const int chordState = busy == 0 ? 0 : (countdown == 0 ? 2 : 1);
    // A chord whose grace time ran out takes no new channel even when one is free; the note goes
    // to the surplus channel or takes over a voice.
    const bool closedChord = isChordAlgorithm(algorithm) && chordState == 2;

    if (freeChannels != 0 && !closedChord) {
        int chosen = -1;
        switch (algorithm) {
        case VOICE_ALGORITHM_ROUND_ROBIN:
        case VOICE_ALGORITHM_CHORD_ASCENDING:
        case VOICE_ALGORITHM_CHORD_DESCENDING:
            chosen = chooseRoundRobin(freeChannels);
            break;
        case VOICE_ALGORITHM_RANDOM:
            // Without a random source (no environment) the choice falls back to round robin.
            chosen = random ? chooseRandom(freeChannels, random->next()) : chooseRoundRobin(freeChannels);
            break;
        case VOICE_ALGORITHM_PING_PONG:
            chosen = choosePingPong(freeChannels);
            break;
        case VOICE_ALGORITHM_CHORD:
            // Each chord note restarts the grace time, so notes keep joining while they arrive
            // within it.
            countdown = gracePeriod;
            chosen = chooseRoundRobin(freeChannels);
            break;
        default:
            return allocation; // an unknown algorithm places no note
        }
        busy = uint16_t(busy | (1u << chosen));
        append({uint8_t(sourceChannel & 0x0F), uint8_t(chosen), note, velocity});
        if (algorithm <= VOICE_ALGORITHM_CHORD) {
            allocation.result = uint8_t(chosen);
            return allocation;
        }
        // Chord ascending or descending: the notes wait until every enabled channel holds one
        // or the grace time ends.
        if (uint16_t(channels & ~busy) != 0) {
            countdown = gracePeriod;
            allocation.result = VOICE_NOT_SENT;
        } else {
            countdown = 0;
            allocation.result = VOICE_CHORD_COMPLETE;
        }
        return allocation;
    }

    if (voiceCount == 0)
        return allocation;
    // A surplus note gets no voice entry and leaves busy unchanged, so release will not find it.
    if (surplusChannel >= 0) {
        allocation.result = uint8_t(surplusChannel & 0x0F);
        return allocation;
    }
    // Take over the oldest voice: the new one gets its channel and goes to the end.
    const ChannelVoice oldest = voices[0];
    const uint8_t channel = oldest.outputChannel & 0x0F;
    allocation.tookOver = true;
    allocation.takenNote = oldest.note;
    allocation.takenChannel = channel;
    eraseAt(0);
    append({uint8_t(sourceChannel & 0x0F), channel, note, velocity});
    allocation.result = channel;
    return allocation;
}

uint8_t ChannelVoiceTable::release(uint8_t note, uint8_t sourceChannel, uint8_t algorithm)
{
    voiceCount = count();
    // Frees only the oldest matching voice; a second copy of the same note keeps its channel until
    // released again.
    for (uint8_t i = 0; i < voiceCount; ++i) {
        const ChannelVoice &v = voices[i];
        if (v.note != note || v.sourceChannel != sourceChannel)
            continue;
        const uint8_t channel = v.outputChannel & 0x0F;
        busy = uint16_t(busy & ~(1u << channel));
        // With nothing sounding the chord is over, and chord algorithms restart their rotation at
        // channel 0.
        if (busy == 0) {
            countdown = 0;
            if (isChordAlgorithm(algorithm))
                rotation = 0;
        }
        eraseAt(i);
        return channel;
    }
    return VOICE_NONE;
}

// A note played twice can hold several channels at once.
uint16_t ChannelVoiceTable::channelsOf(uint8_t note, uint8_t sourceChannel) const
{
    uint16_t set = 0;
    for (uint8_t i = 0; i < count(); ++i) {
        if (voices[i].note == note && voices[i].sourceChannel == sourceChannel)
            set = uint16_t(set | (1u << (voices[i].outputChannel & 0x0F)));
    }
    return set;
}

ChordList ChannelVoiceTable::arrangeChord(uint8_t algorithm)
{
    struct Entry
    {
        uint8_t note;
        uint8_t index;
    };
    Entry entries[CHANNEL_VOICE_MAX];
    const uint8_t n = count();
    for (uint8_t i = 0; i < n; ++i)
        entries[i] = {voices[i].note, i};
    const bool ascending = algorithm == VOICE_ALGORITHM_CHORD_ASCENDING;
    // Ties keep table order, reversed when descending, so the result is deterministic.
    std::sort(entries, entries + n, [ascending](const Entry &a, const Entry &b) {
        if (a.note != b.note)
            return ascending ? a.note < b.note : a.note > b.note;
        return ascending ? a.index < b.index : a.index > b.index;
    });

    ChordList list;
    // Busy channels go out lowest first: C4 on 3, E4 on 0, G4 on 5 become C4 on 0, E4 on 3, G4 on
    // 5 ascending; descending puts G4 on 0 and C4 on 5.
    uint16_t handedOut = 0;
    for (uint8_t i = 0; i < n; ++i) {
        ChannelVoice &v = voices[entries[i].index];
        const uint16_t remaining = uint16_t(busy & ~handedOut);
        // More voices than busy channels only happens in a damaged table: such a voice keeps
        // its channel.
        if (remaining) {
            const uint8_t channel = uint8_t(std::countr_zero(remaining));
            handedOut = uint16_t(handedOut | (1u << channel));
            v.outputChannel = channel;
        }
        list.notes[list.count++] = {uint8_t(v.outputChannel & 0x0F), v.note, v.velocity};
    }
    return list;
}

void ChannelVoiceTable::releaseAll(IMidiEventTransport *transport) const
{
    if (!transport)
        return;
    for (uint8_t i = 0; i < count(); ++i) {
        const ChannelVoice &v = voices[i];
        // A note off at velocity 0 on each voice's output channel; the table itself stays
        // unchanged.
        transport->send(midi_event_make(0, 0x8, uint8_t(0x80 | (v.outputChannel & 0x0F)), v.note & 0x7F, 0));
    }
}

void ChannelVoiceTable::reset()
{
    voiceCount = 0;
    rotation = 0;
    direction = 0;
    busy = 0;
    countdown = 0;
}

// Unlike reset, keeps the sounding voices and busy channels.
void ChannelVoiceTable::restart()
{
    rotation = 0;
    direction = 0;
    countdown = 0;
}

int ChannelVoiceTable::chooseRoundRobin(uint16_t freeChannels)
{
    // Free {1, 4, 9} with rotation 5 gives 9 and rotation 10; the next call wraps to the lowest
    // free channel, 1.
    int chosen = lowestFrom(freeChannels, rotation & 0x0F);
    if (chosen < 0)
        chosen = std::countr_zero(freeChannels);
    rotation = uint8_t((chosen + 1) & 0x0F);
    return chosen;
}

int ChannelVoiceTable::chooseRandom(uint16_t freeChannels, uint32_t value)
{
    // Takes the r-th lowest free channel: free {2, 6, 11} and value 7 give r = 1, so 6.
    // freeChannels must not be empty.
    uint32_t r = value % uint32_t(std::popcount(freeChannels));
    uint16_t set = freeChannels;
    while (r--)
        set = uint16_t(set & (set - 1)); // drop the lowest channel
    return std::countr_zero(set);
}

int ChannelVoiceTable::choosePingPong(uint16_t freeChannels)
{
    const int from = rotation & 0x0F;
    int chosen;
    // direction 0 travels up, -1 down, turning at the last free channel: with free {0, 3, 7} from
    // 0 upward, calls give 0, 3, 7, 3, 0, 3.
    bool down = direction < 0;
    if (!down) {
        chosen = lowestFrom(freeChannels, from);
        if (chosen < 0) {
            chosen = highestUpTo(freeChannels, 15);
            down = true;
        } else if (lowestFrom(freeChannels, chosen + 1) < 0) {
            down = true;
        }
    } else {
        chosen = highestUpTo(freeChannels, from);
        if (chosen < 0) {
            chosen = lowestFrom(freeChannels, 0);
            down = false;
        } else if (highestUpTo(freeChannels, chosen - 1) < 0) {
            down = false;
        }
    }
    direction = down ? int8_t(-1) : int8_t(0);
    // The mask wraps -1 to 15 and 16 to 0.
    rotation = uint8_t((down ? chosen - 1 : chosen + 1) & 0x0F);
    return chosen;
}

void ChannelVoiceTable::append(const ChannelVoice &voice)
{
    // A full table only happens with damaged state (every voice holds its own channel).
    if (voiceCount >= CHANNEL_VOICE_MAX)
        eraseAt(0);
    voices[voiceCount++] = voice;
}

void ChannelVoiceTable::eraseAt(uint8_t index)
{
    const uint8_t n = count();
    // An index past the end changes nothing; later voices shift down so the table stays oldest
    // first.
    if (index >= n)
        return;
    for (uint8_t i = index; i + 1 < n; ++i)
        voices[i] = voices[i + 1];
    voiceCount = uint8_t(n - 1);
}
