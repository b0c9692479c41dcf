// Engine objects of the Chance, Randomizer, clock divider and shift, and Delay kinds.
//
// Time: "units" are engine time units of 0.32 ms (the environment's clock and the tick's
// elapsed count); synchronised kinds count MIDI clock messages instead. Every per-pipe counter
// lives in the record or in the slot's PipeState; the objects here hold nothing.

#include "pipecore/enginekinds.h"
#include "pipecore/enginestate.h"
#include "pipecore/mappedvalue.h"
#include "pipecore/midipipeseditor.h"
#include "pipecore/records_arpeggiator.h"
#include "pipecore/records_chance.h"
#include "pipecore/records_delay.h"
#include "pipecore/records_tempo.h"

#include <algorithm>
#include <cstring>

namespace {

using midilib::mappedWrite;
using midilib::mappingParam;

// ---- Shared helpers ------------------------------------------------------------------------

void sendTo(const PipeContext &ctx, midi_event_t event)
{
    // Without a transport the event is dropped, so every send in these objects becomes a no-op
    // when the context has no transport.
    if (ctx.transport)
        ctx.transport->send(event);
}

// Status byte of a single-byte message (code index 15), else 0.
uint8_t singleByteStatus(const midi_event_t &e) { return e.cin() == 0x0F ? e.bytes[1] : 0; }

// The channel is the low nibble of the status byte held in bytes[1]; bytes[0] carries the cable
// and code index.
uint8_t eventChannel(const midi_event_t &e) { return e.bytes[1] & 0x0F; }

// The event arrives by value, so the caller's copy is left untouched and the changed copy is
// returned.
midi_event_t withByte(midi_event_t e, int index, uint8_t value)
{
    e.bytes[index] = value;
    return e;
}

// One 32-bit draw from the environment's random source. A pipeline without a source draws 0,
// so every draw then takes its lowest outcome instead of stopping the pipe.
uint32_t drawRandom(const PipeContext &ctx)
{
    IMidiRandomSource *source = ctx.environment ? ctx.environment->randomSource() : nullptr;
    return source ? source->next() : 0;
}

// A chance of a out of b: certain (and no draw) when a equals b, else one draw reduced by the
// unsigned remainder, so a of b values pass.
bool passes(const PipeContext &ctx, uint32_t a, uint32_t b)
{
    // Worked case: a = 30 and b = 100 pass when draw % 100 is 0-29, so 30 of 100 values pass.
    // Because a == b returns before drawing, a full chance (100 of 100, or velocity 127 of 127)
    // consumes no random value. If b is 0 and a is not, the chance always fails.
    if (a == b)
        return true;
    return b != 0 && drawRandom(ctx) % b < a;
}

// Table lookup of a mapped value; a mapping whose range reaches above 127 cannot index past the
// table's end.
template <size_t N>
int tableEntry(const uint16_t (&table)[N], uint32_t index)
{
    // For CHANCE_PERIOD_TABLE (N = 19), m = 127 gives index (2413 + 9) / 128 = 18, the last entry.
    // The clamp only matters for mappings that produce larger inputs.
    return table[std::min<uint32_t>(index, N - 1)];
}

// ---- Chance --------------------------------------------------------------------------------

constexpr uint16_t CHANCE_RING_SIZE = 136;     // 135 dropped notes held at most
// This is 48 units of 0.32 ms, about 15 ms. Per-chord mode uses it to group notes that share one
// draw.
constexpr uint16_t CHANCE_CHORD_WINDOW = 48;   // units in which notes belong to one chord
// These are the bits of ChanceState::chord that count down the remaining chord window in units.
constexpr uint16_t CHANCE_WINDOW_MASK = 0x3FFF;
// Set while the current chord's draw failed. Every note on inside the window is then dropped.
constexpr uint16_t CHANCE_CHORD_REJECTED = 0x4000;
// Set while the timed gate is closed. noteDropped drops every note on while this bit is set,
// whatever the per-note chance.
constexpr uint16_t CHANCE_GATE_CLOSED = 0x8000;
// These defaults overwrite the period when sync is toggled, because the stored period changes its
// unit. It is 24 clocks in sync mode and 1563 units (1563 × 0.32 ms ≈ 500 ms) otherwise.
constexpr uint16_t CHANCE_PERIOD_CLOCKS = 24;  // on switching sync on: one quarter note
constexpr uint16_t CHANCE_PERIOD_UNITS = 1563; // on switching sync off: 500 ms

// ChanceState is laid over the slot's state bytes through pipe_state_as. The static_assert pins
// its size at 280 bytes: 2 + 2 + ring header + 136 × 2.
struct ChanceState
{
    uint16_t periodCountdown; // clocks or units until the next gate draw
    uint16_t chord;           // bits 0-13 chord window, 14 chord rejected, 15 gate closed
    RingHeader ring;
    // Notes whose note on was dropped: low byte note | 0x80, bits 12-15 channel.
    uint16_t dropped[CHANCE_RING_SIZE];
};
static_assert(sizeof(ChanceState) == 280, "the chance state fills the slot's state");

// Worked case: channel 2, note 60 gives 0x2000 | 0x80 | 0x3C = 0x20BC. Note-off matching masks
// entries with 0xF0FF, so only the channel nibble and the low byte are compared.
constexpr uint16_t chanceEntry(uint8_t channel, uint8_t note)
{
    return uint16_t((channel & 0x0F) << 12 | 0x80 | (note & 0x7F));
}

// These are sync-mode periods in MIDI clocks, chosen by the mapped value. 24 is one quarter note,
// per CHANCE_PERIOD_CLOCKS.
constexpr uint16_t CHANCE_PERIOD_TABLE[] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 192, 384, 768, 1536, 3072, 6144};

class ChancePipe : public midilib::BasePipe
{
public:
    // Parameters are: 0 bypass, 1 per-chord granularity, 2 note chance percent, 3 timed gate
    // chance percent, 4 period, 5 sync, 6 chance by velocity. Changing bypass, period or sync
    // resets the counters and forgets dropped notes.
    void setParam(const PipeContext &ctx, int param, int value) const override
    {
        if (!ctx.pipe)
            return;
        pipe_t *p = ctx.pipe;
        switch (param) {
        case 0:
            pipe_set_bypass(p, value);
            // After the reset the ring is empty. Note offs for notes dropped earlier are no longer
            // recognised and pass through.
            resetState(ctx);
            break;
        case 1:
            pipe_set_byte4(p, value != 0 ? CHANCE_PER_CHORD : CHANCE_PER_NOTE);
            break;
        case 2:
            // Both percentages are clamped to 0-100 before storing. They are later used as "a out
            // of 100" in passes().
            pipe_set_byte3(p, uint8_t(std::clamp(value, 0, 100)));
            break;
        case 3:
            pipe_set_byte5(p, uint8_t(std::clamp(value, 0, 100)));
            break;
        case 4:
            // The period is stored as given, truncated to 16 bits. Its unit depends on the sync
            // setting.
            chance_set_period(p, uint16_t(value));
            resetState(ctx);
            break;
        case 5: {
            const bool sync = value != 0;
            // Rewriting the same sync value returns early. This keeps a chosen period from being
            // overwritten by the default.
            if (sync == (chance_get_sync(p) != 0))
                break;
            chance_set_period(p, sync ? CHANCE_PERIOD_CLOCKS : CHANCE_PERIOD_UNITS);
            pipe_set_byte6(p, sync ? 1 : 0);
            resetState(ctx);
            break;
        }
        case 6:
            pipe_set_byte7(p, value != 0 ? 1 : 0);
            break;
        default:
            break;
        }
    }

    // Returns the stored record fields in the same parameter numbering as setParam. A missing pipe
    // reads as 0.
    int getParam(const PipeContext &ctx, int param) const override
    {
        if (!ctx.pipe)
            return 0;
        const pipe_t *p = ctx.pipe;
        switch (param) {
        case 0:
            return pipe_get_bypass(p) ? 1 : 0;
        case 1:
            return chance_get_granularity(p);
        case 2:
            return pipe_get_sbyte3(p);
        case 3:
            return chance_get_timed_chance(p);
        case 4:
            return chance_get_period(p);
        case 5:
            return chance_get_sync(p);
        case 6:
            return chance_get_use_velocity(p);
        default:
            return 0;
        }
    }

    // Events that are not dropped are forwarded through sendTo. The return value is always false.
    bool process(const PipeContext &ctx, midi_event_t e) const override
    {
        ChanceState *s = pipe_state_as<ChanceState>(ctx.state);
        // An inactive pipe, or one lacking state or environment, forwards everything unchanged and
        // draws nothing.
        if (!ctx.pipe || !pipe_is_active(ctx.pipe) || !s || !ctx.environment) {
            sendTo(ctx, e);
            return false;
        }
        const pipe_t *p = ctx.pipe;
        // The ring view indexes the dropped-note array through the header kept in the slot state,
        // so pushes and removals persist between calls.
        EntryRing<uint16_t> ring(&s->ring, s->dropped, CHANCE_RING_SIZE);
        const int kind = midi_event_kind(e);
        uint8_t releaseChannel = 0;

        // In sync mode each clock counts the gate period down. The clock that finds the countdown
        // at 0 redraws. With period 24 the countdown is set to 23, so every 24th clock draws.
        if (kind == MIDI_KIND_CLOCK) {
            if (chance_get_sync(p)) {
                if (s->periodCountdown != 0)
                    --s->periodCountdown;
                else
                    gateDraw(ctx, s);
            }
        } else if (kind == MIDI_KIND_START || kind == MIDI_KIND_SONG_POSITION) {
            // Start and song position redraw the gate immediately, in either sync mode. This
            // realigns the period with the transport.
            gateDraw(ctx, s);
        } else if (midi_event_release_channel(e, &releaseChannel)) {
            // Channel 255 stands for all channels. The entries are forgotten without being
            // forwarded; the release event itself is still sent below.
            ring.removeIf([&](const uint16_t &entry) {
                return releaseChannel == 255 || (entry >> 12) == releaseChannel;
            });
        } else if (midi_event_is_note_on(e)) {
            // bytes[3] is the velocity. A dropped note on is remembered so its later note off can
            // be swallowed too.
            if (noteDropped(ctx, s, e.bytes[3])) {
                ring.pushBack(chanceEntry(eventChannel(e), e.bytes[2]));
                return false;
            }
        } else if (midi_event_is_note_off(e)) {
            const uint16_t wanted = chanceEntry(eventChannel(e), e.bytes[2]);
            // removeIf returns how many entries matched. Only a note off whose note on was dropped
            // is swallowed; all others pass.
            if (ring.removeIf([&](const uint16_t &entry) { return (entry & 0xF0FF) == wanted; }) > 0)
                return false;
        }
        sendTo(ctx, e);
        return false;
    }

    // BasePipe gets the mapping first; only when it declines is a kind-specific parameter mapped
    // from the 0-127 value m.
    bool applyMappedValue(const PipeContext &ctx, MidiPipesEditor &editor, uint16_t recordIndex, uint32_t mapping0,
                          uint32_t mapping1, uint8_t m) const override
    {
        if (BasePipe::applyMappedValue(ctx, editor, recordIndex, mapping0, mapping1, m))
            return true;
        if (!ctx.pipe)
            return false;
        const int param = mappingParam(mapping1);
        int value = 0;
        switch (param) {
        case 1:
        case 5:
        case 6:
            // This switch parameter is on for m of 64 or more.
            value = m > 63 ? 1 : 0;
            break;
        case 2:
        case 3:
            // Rounds up, so any nonzero m gives at least 1 percent. m = 1 gives 1, m = 64 gives
            // (6400 + 126) / 127 = 51, and m = 127 gives 100.
            value = (m * 100 + 126) / 127;
            break;
        case 4:
            if (chance_get_sync(ctx.pipe)) {
                // Spreads 0-127 over the 19 table entries. m = 0 gives index 0 (1 clock), m = 64
                // gives (1216 + 9) / 128 = 9 (32 clocks), and m = 127 gives index 18 (6144
                // clocks).
                value = tableEntry(CHANCE_PERIOD_TABLE, (m * 19u + 9) / 128);
            } else {
                const float x = float(m) / 127.0f;
                // A quadratic curve in units. m = 127 gives 62500 units (20 s), and m = 64 gives
                // 0.504² × 62500 ≈ 15872 units (about 5 s).
                value = int(x * x * 62500.0f);
            }
            break;
        default:
            return false;
        }
        return mappedWrite(*this, ctx, editor, param, value);
    }

    // Runs with the units elapsed since the last tick. It drives the free-running gate and shrinks
    // the chord window in both sync modes.
    void tick(const PipeContext &ctx, uint8_t elapsed) const override
    {
        ChanceState *s = pipe_state_as<ChanceState>(ctx.state);
        if (!ctx.pipe || !s)
            return;
        if (!chance_get_sync(ctx.pipe)) {
            // The draw happens once the remaining countdown is smaller than the elapsed time.
            // Otherwise the countdown is reduced by the elapsed units.
            if (s->periodCountdown < elapsed)
                gateDraw(ctx, s);
            else
                s->periodCountdown = uint16_t(s->periodCountdown - elapsed);
        }
        const uint16_t window = s->chord & CHANCE_WINDOW_MASK;
        if (window != 0) {
            // The window stops at 0 instead of wrapping. Reaching 0 makes the next note on in
            // per-chord mode start a new chord and a new draw.
            const uint16_t left = window < elapsed ? 0 : uint16_t(window - elapsed);
            // Only the window bits are replaced; the rejected and gate flags are kept.
            s->chord = uint16_t((s->chord & ~CHANCE_WINDOW_MASK) | left);
        }
    }

private:
    // Used by setParam. It zeroes both counters and empties the ring by moving back to front.
    static void resetState(const PipeContext &ctx)
    {
        if (ChanceState *s = pipe_state_as<ChanceState>(ctx.state)) {
            s->periodCountdown = 0;
            s->chord = 0;
            s->ring.back = s->ring.front;
        }
    }

    // Opens or closes the timed gate for the next period; a period of 0 keeps it open.
    static void gateDraw(const PipeContext &ctx, ChanceState *s)
    {
        const uint16_t period = chance_get_period(ctx.pipe);
        if (period == 0) {
            // With period 0 the gate is forced open and the countdown is left as it is, so a later
            // nonzero period starts from that count.
            s->chord &= uint16_t(~CHANCE_GATE_CLOSED);
            return;
        }
        // The timed chance is out of 100. At 100 the gate opens without a draw.
        if (passes(ctx, chance_get_timed_chance(ctx.pipe), 100))
            s->chord &= uint16_t(~CHANCE_GATE_CLOSED);
        else
            s->chord |= CHANCE_GATE_CLOSED;
        // The countdown is period - 1 because the draw itself happens when the count runs out. A
        // free-running period of 1563 units draws once the remaining 1562 units are used up.
        s->periodCountdown = uint16_t(period - 1);
    }

    // Decides the fate of a note on of the given velocity.
    static bool noteDropped(const PipeContext &ctx, ChanceState *s, uint8_t velocity)
    {
        // A closed gate drops every note on before any per-note or per-chord draw, so no random
        // value is used.
        if (s->chord & CHANCE_GATE_CLOSED)
            return true;
        const pipe_t *p = ctx.pipe;
        const bool byVelocity = chance_get_use_velocity(p) != 0;
        // By velocity, a note of velocity v passes v of 127 draws. Velocity 127 always passes and
        // velocity 0 always fails. Otherwise the note chance percent is used out of 100.
        const uint32_t a = byVelocity ? velocity : pipe_get_sbyte3(p);
        const uint32_t b = byVelocity ? 127 : 100;
        switch (chance_get_granularity(p)) {
        case CHANCE_PER_NOTE:
            return !passes(ctx, a, b);
        case CHANCE_PER_CHORD:
            // Only the first note on after the window has run out draws. That draw restarts the
            // window at 48 units, and later notes inside it share the result without extending it.
            if ((s->chord & CHANCE_WINDOW_MASK) == 0) {
                const bool rejected = !passes(ctx, a, b);
                // The gate bit is kept, while the rejected flag and the window are rewritten
                // together.
                s->chord = uint16_t((s->chord & CHANCE_GATE_CLOSED) | (rejected ? CHANCE_CHORD_REJECTED : 0) |
                                    CHANCE_CHORD_WINDOW);
            }
            return (s->chord & CHANCE_CHORD_REJECTED) != 0;
        default:
            // Any other stored granularity never drops a note.
            return false;
        }
    }
};

// ---- Randomizer ----------------------------------------------------------------------------

constexpr uint16_t RANDOMIZER_MAP_SIZE = 69; // 68 transposed notes held at most
// The pitch-bend value that means no bend. It is used when no bend has been received on a channel.
constexpr uint16_t PITCH_BEND_CENTRE = 8192;
// The largest 14-bit bend value. Bends are clamped to 0 and this value.
constexpr uint16_t PITCH_BEND_MAX = 16383;

// Pitch-bend mode: per channel the last received bend (bit 15 = received, bits 0-13 the
// value) and the random offset currently applied, in bend units.
struct RandomizerBendState
{
    uint16_t bend[16];
    int16_t offset[16];
};

// Step and octave modes: which incoming note went out as which note.
struct RandomizerMapEntry
{
    // Every pushed entry sets 0x80 here.
    uint8_t used;     // 0x80
    uint8_t channels; // bits 4-7 source channel, bits 0-3 output channel
    uint8_t note;     // incoming note
    uint8_t sent;     // note sent for it
};

struct RandomizerMapState
{
    RingHeader ring;
    RandomizerMapEntry entries[RANDOMIZER_MAP_SIZE];
};
// Both layouts share the same slot state, and the bend layout fills only its first 64 bytes.
// clearState zeroes exactly those 64 bytes, which in map mode also covers the ring header and the
// first entries.
static_assert(sizeof(RandomizerBendState) == 64, "the bend layout is 64 bytes");
static_assert(sizeof(RandomizerMapState) == 280, "the transposition map fills the slot's state");

// The bend is clamped to 0-16383 and split into a 7-bit low byte and a 7-bit high byte. It uses
// code index 0x0E.
midi_event_t pitchBend(uint8_t cable, uint8_t channel, int value)
{
    const int v = std::clamp<int>(value, 0, PITCH_BEND_MAX);
    return midi_event_make(cable, 0x0E, uint8_t(0xE0 | channel), uint8_t(v & 0x7F), uint8_t(v >> 7));
}

class RandomizerPipe : public midilib::BasePipe
{
public:
    // Parameters are: 0 bypass, 1 mode, 2 upward range, 3 downward range, 4 controller number, 5
    // steps per octave. Entering bypass, or changing mode while active, first releases what the
    // current mode left sounding.
    void setParam(const PipeContext &ctx, int param, int value) const override
    {
        if (!ctx.pipe)
            return;
        pipe_t *p = ctx.pipe;
        switch (param) {
        case 0:
            // Only switching from active to bypassed releases. Leaving bypass or rewriting bypass
            // sends nothing.
            if (!pipe_get_bypass(p) && value != 0)
                release(ctx);
            pipe_set_bypass(p, value);
            break;
        case 1:
            // Modes above RANDOMIZER_CONTROLLER are ignored entirely.
            if (value < 0 || value > RANDOMIZER_CONTROLLER)
                break;
            // release() reads the mode still stored, so it must run before byte0 is overwritten.
            // Otherwise it would undo the new mode's state instead of the old one's.
            if (!pipe_get_bypass(p) && value != randomizer_get_parameter(p))
                release(ctx);
            pipe_set_byte0(p, uint8_t(value));
            break;
        case 2:
            // The range and controller values keep 7 bits. positive() and negative() depend on
            // this.
            pipe_set_byte1(p, uint8_t(value & 0x7F));
            break;
        case 3:
            pipe_set_byte2(p, uint8_t(value & 0x7F));
            break;
        case 4:
            pipe_set_byte3(p, uint8_t(value & 0x7F));
            break;
        case 5:
            // Only 1-16 is accepted, and an equal value is not rewritten.
            if (value >= 1 && value <= 16 && value != randomizer_get_steps_per_octave(p))
                randomizer_set_steps_per_octave(p, uint32_t(value));
            break;
        default:
            break;
        }
    }

    int getParam(const PipeContext &ctx, int param) const override
    {
        if (!ctx.pipe)
            return 0;
        const pipe_t *p = ctx.pipe;
        switch (param) {
        case 0:
            return pipe_get_bypass(p) ? 1 : 0;
        case 1:
            return randomizer_get_parameter(p);
        case 2:
            return int8_t(pipe_get_sbyte1(p));
        case 3:
            return int8_t(pipe_get_sbyte2(p));
        case 4:
            return int8_t(pipe_get_sbyte3(p));
        case 5:
            return randomizer_get_steps_per_octave(p);
        default:
            return 0;
        }
    }

    // Every branch forwards or replaces the event through sendTo, and the return value is always
    // false. Without pipe activity, environment or state, events pass unchanged.
    bool process(const PipeContext &ctx, midi_event_t e) const override
    {
        if (!ctx.pipe || !pipe_is_active(ctx.pipe) || !ctx.environment || !ctx.state) {
            sendTo(ctx, e);
            return false;
        }
        const pipe_t *p = ctx.pipe;
        const uint8_t mode = randomizer_get_parameter(p);
        const uint8_t ch = eventChannel(e);
        // Note ons are randomised in every mode numbered up to RANDOMIZER_OCTAVES. In controller
        // mode only control changes (code index 0x0B) whose controller number equals parameter 4
        // are randomised.
        const bool randomized = (mode <= RANDOMIZER_OCTAVES && midi_event_is_note_on(e)) ||
                                (mode == RANDOMIZER_CONTROLLER && e.cin() == 0x0B && e.bytes[2] == pipe_get_sbyte3(p));
        const bool transposing = mode == RANDOMIZER_STEPS || mode == RANDOMIZER_OCTAVES;
        uint8_t releaseChannel = 0;

        if (randomized && mode == RANDOMIZER_PITCH_BEND) {
            RandomizerBendState *s = pipe_state_as<RandomizerBendState>(ctx.state);
            const uint32_t up = positive(p), down = negative(p);
            const uint32_t r = drawRandom(ctx);
            // The bend offset is in bend units, from -(32·down + 31) to 32·up + 31. Worked case:
            // up 2 and down 1 give r % 159 - 63, so -63..95. With both ranges 0 the offset is
            // -31..31.
            s->offset[ch] = int16_t(int(r % (32 * up + 32 * down + 63)) - int(32 * down + 31));
            const int base = present16_has(s->bend[ch]) ? (s->bend[ch] & PITCH_BEND_MAX) : PITCH_BEND_CENTRE;
            // The bend is sent before the note on, so the note starts already detuned. The offset
            // stays applied to later bends until the next note on redraws it.
            sendTo(ctx, pitchBend(midi_event_cable(e), ch, base + s->offset[ch]));
            sendTo(ctx, e);
        } else if (randomized && (mode == RANDOMIZER_VELOCITY || mode == RANDOMIZER_CONTROLLER)) {
            // Velocity mode offsets the note on's velocity. Controller mode offsets the controller
            // value; both use bytes[3], clamped to 0-127.
            const int value = std::clamp(int(e.bytes[3]) + offsetDraw(ctx), 0, 127);
            sendTo(ctx, withByte(e, 3, uint8_t(value)));
        } else if (randomized) {
            const int o = offsetDraw(ctx);
            // Steps mode offsets by semitones. Octaves mode multiplies by steps per octave: o = -1
            // with 12 steps turns note 60 into 48.
            const int step = mode == RANDOMIZER_STEPS ? o : o * randomizer_get_steps_per_octave(p);
            const uint8_t sent = uint8_t(std::clamp(int(e.bytes[2]) + step, 0, 127));
            auto ring = mapRing(ctx);
            // When the map is full, the oldest mapping is given up and its transposed note is
            // ended with velocity 119, so it cannot hang.
            if (ring.full()) {
                RandomizerMapEntry oldest{};
                ring.popFront(&oldest);
                sendTo(ctx, midi_event_make(midi_event_cable(e), 0x08, uint8_t(0x80 | (oldest.channels & 0x0F)),
                                            oldest.sent, 119));
            }
            // The source and output channel are both the incoming channel. The original note is
            // kept so the note off can be matched.
            ring.pushBack({0x80, uint8_t(ch << 4 | ch), e.bytes[2], sent});
            sendTo(ctx, withByte(e, 2, sent));
        } else if (transposing && midi_event_is_note_off(e)) {
            auto ring = mapRing(ctx);
            // The oldest mapping for this channel and note is taken. Repeated note ons of one key
            // are undone in the order they were played.
            const int pos = ring.findFromFront([&](const RandomizerMapEntry &x) { return matches(x, ch, e.bytes[2]); });
            if (pos < 0) {
                sendTo(ctx, e);
            } else {
                const RandomizerMapEntry x = ring.at(uint16_t(pos));
                ring.erase(uint16_t(pos));
                // The note off goes to the transposed note with the incoming release velocity.
                // Note offs without a mapping pass unchanged.
                sendTo(ctx, midi_event_make(midi_event_cable(e), 0x08, uint8_t(0x80 | (x.channels & 0x0F)), x.sent,
                                            e.bytes[3]));
            }
        } else if (transposing && midi_event_release_channel(e, &releaseChannel)) {
            // The release event itself goes out first, followed by note offs for every transposed
            // note on that channel (255 for all), each removed from the map.
            sendTo(ctx, e);
            auto ring = mapRing(ctx);
            ring.removeIf([&](const RandomizerMapEntry &x) {
                if (releaseChannel != 255 && (x.channels >> 4) != releaseChannel)
                    return false;
                sendTo(ctx, midi_event_make(midi_event_cable(e), 0x08, uint8_t(0x80 | (x.channels & 0x0F)), x.sent, 0));
                return true;
            });
        } else if (mode == RANDOMIZER_PITCH_BEND && e.cin() == 0x0E) {
            RandomizerBendState *s = pipe_state_as<RandomizerBendState>(ctx.state);
            // The received bend is stored with its received bit and re-sent with the channel's
            // current random offset. A moving bend wheel therefore keeps the detune.
            const int received = (e.bytes[2] & 0x7F) | (e.bytes[3] & 0x7F) << 7;
            s->bend[ch] = present16(uint16_t(received));
            const int v = std::clamp<int>(received + s->offset[ch], 0, PITCH_BEND_MAX);
            e.bytes[2] = uint8_t(v & 0x7F);
            e.bytes[3] = uint8_t(v >> 7);
            sendTo(ctx, e);
        } else if (transposing && e.cin() == 0x0A) {
            auto ring = mapRing(ctx);
            int sentCount = 0;
            // Polyphonic aftertouch is redirected to each transposed note of the same key, on
            // cable 0. Without a mapping it passes unchanged.
            ring.forEach([&](RandomizerMapEntry &x) {
                if (!matches(x, ch, e.bytes[2]))
                    return;
                sendTo(ctx, midi_event_make(0, 0x0A, uint8_t(0xA0 | (x.channels & 0x0F)), x.sent, e.bytes[3]));
                ++sentCount;
            });
            if (sentCount == 0)
                sendTo(ctx, e);
        } else {
            sendTo(ctx, e);
        }
        return false;
    }

    bool applyMappedValue(const PipeContext &ctx, MidiPipesEditor &editor, uint16_t recordIndex, uint32_t mapping0,
                          uint32_t mapping1, uint8_t m) const override
    {
        if (BasePipe::applyMappedValue(ctx, editor, recordIndex, mapping0, mapping1, m))
            return true;
        if (!ctx.pipe)
            return false;
        const int param = mappingParam(mapping1);
        switch (param) {
        case 1:
            // m / 26 spreads 0-127 over 0-4; setParam rejects anything beyond
            // RANDOMIZER_CONTROLLER.
            return mappedWrite(*this, ctx, editor, param, m / 26);
        case 2:
        case 3:
        case 4:
            // The ranges and controller number take m directly, 0-127.
            return mappedWrite(*this, ctx, editor, param, m);
        case 5:
            // Written whatever the stored value; the write itself ignores an equal value.
            editor.setParam(ctx, param, m / 8 + 1);
            return true;
        default:
            return false;
        }
    }

private:
    // The offsets keep 7 bits, as a write stores them; a record byte above 127 (read as a
    // negative offset) must not make the draw's modulus 0 or negative.
    static uint32_t positive(const pipe_t *p) { return pipe_get_sbyte1(p) & 0x7F; }
    // These two read the ranges used by both the velocity offset and the bend offset.
    static uint32_t negative(const pipe_t *p) { return pipe_get_sbyte2(p) & 0x7F; }

    // An offset in -negative..positive.
    static int offsetDraw(const PipeContext &ctx)
    {
        const uint32_t up = positive(ctx.pipe), down = negative(ctx.pipe);
        // Worked case: up 3 and down 2 give draw % 6 - 2, so -2..3. With both ranges 0 the modulus
        // is 1 and the offset is always 0.
        return int(drawRandom(ctx) % (up + down + 1)) - int(down);
    }

    // Each call builds a new view over the same header and entries in the slot state, so all views
    // see one queue.
    static EntryRing<RandomizerMapEntry> mapRing(const PipeContext &ctx)
    {
        RandomizerMapState *s = pipe_state_as<RandomizerMapState>(ctx.state);
        return EntryRing<RandomizerMapEntry>(&s->ring, s->entries, RANDOMIZER_MAP_SIZE);
    }

    static bool matches(const RandomizerMapEntry &x, uint8_t channel, uint8_t note)
    {
        // Matches on the source channel and incoming note; the output channel plays no part.
        return (x.channels >> 4) == channel && x.note == note;
    }

    static void clearState(PipeState *state) { std::memset(state->bytes, 0, sizeof(RandomizerBendState)); }

    // Undoes what the current mode left sounding: bends back to the last received value (or the
    // centre), transposed notes off. Needs transport and state.
    static void release(const PipeContext &ctx)
    {
        // Without a transport nothing is sent and the state is kept, so the offsets and mappings
        // survive.
        if (!ctx.transport || !ctx.state)
            return;
        switch (randomizer_get_parameter(ctx.pipe)) {
        case RANDOMIZER_PITCH_BEND: {
            const RandomizerBendState *s = pipe_state_as<RandomizerBendState>(ctx.state);
            // Only channels with a nonzero offset get a corrective bend, sent on cable 0 back to
            // the last received value or the centre.
            for (uint8_t ch = 0; ch < 16; ++ch) {
                if (s->offset[ch] == 0)
                    continue;
                const int value = present16_has(s->bend[ch]) ? (s->bend[ch] & PITCH_BEND_MAX) : PITCH_BEND_CENTRE;
                sendTo(ctx, pitchBend(0, ch, value));
            }
            clearState(ctx.state);
            break;
        }
        case RANDOMIZER_STEPS:
        case RANDOMIZER_OCTAVES: {
            auto ring = mapRing(ctx);
            RandomizerMapEntry x{};
            // Every transposed note still sounding is ended on cable 0 with velocity 0, in queue
            // order.
            while (ring.popFront(&x))
                sendTo(ctx, midi_event_make(0, 0x08, uint8_t(0x80 | (x.channels & 0x0F)), x.sent, 0));
            clearState(ctx.state);
            break;
        }
        default:
            break;
        }
    }
};

// ---- Tempo Divider -------------------------------------------------------------------------

class TempoDividerPipe : public midilib::BasePipe
{
public:
    // Parameter 0 is bypass and parameter 1 is the divisor. The divisor is stored as given.
    void setParam(const PipeContext &ctx, int param, int value) const override
    {
        if (!ctx.pipe)
            return;
        if (param == 0)
            pipe_set_bypass(ctx.pipe, value);
        else if (param == 1)
            tempo_divider_set_divide_by(ctx.pipe, uint32_t(value));
    }

    int getParam(const PipeContext &ctx, int param) const override
    {
        if (!ctx.pipe)
            return 0;
        if (param == 0)
            return pipe_get_bypass(ctx.pipe) ? 1 : 0;
        if (param == 1)
            return pipe_get_word0(ctx.pipe);
        return 0;
    }

    // The count lives in the record, yet the step reports no change: counting clocks does not
    // mark the slot dirty.
    bool process(const PipeContext &ctx, midi_event_t e) const override
    {
        // Only clock (0xF8) and start (0xFA) are acted on; every other event is forwarded.
        const uint8_t status = singleByteStatus(e);
        if (ctx.pipe && pipe_is_active(ctx.pipe) && status == 0xF8) {
            const uint32_t next = uint32_t(pipe_get_word2(ctx.pipe)) + 1;
            // Worked case with divisor 3: the count goes 1 and 2 (both swallowed), then 3 is not
            // below 3, so it resets to 0 and that clock passes. Divisor 0 or 1 passes every clock.
            const uint16_t count = next < pipe_get_word0(ctx.pipe) ? uint16_t(next) : 0;
            pipe_set_word2(ctx.pipe, count);
            if (count != 0)
                return false;
        } else if (ctx.pipe && pipe_is_active(ctx.pipe) && status == 0xFA) {
            // Start restarts the count and is itself forwarded. After a start, the divisor-th
            // clock is the first to pass.
            pipe_set_word2(ctx.pipe, 0);
        }
        sendTo(ctx, e);
        return false;
    }

    bool applyMappedValue(const PipeContext &ctx, MidiPipesEditor &editor, uint16_t recordIndex, uint32_t mapping0,
                          uint32_t mapping1, uint8_t m) const override
    {
        if (BasePipe::applyMappedValue(ctx, editor, recordIndex, mapping0, mapping1, m))
            return true;
        if (mappingParam(mapping1) != 1)
            return false;
        // m / 2 maps 0-127 onto divisors 0-63.
        return mappedWrite(*this, ctx, editor, 1, m / 2);
    }
};

// ---- Sync Delay (whole clock messages) -----------------------------------------------------

struct TempoDelayState
{
    int32_t pending; // clocks still to swallow
    uint8_t started; // set once the first realtime message was seen
};

// A single clock message on cable 0, used to emit extra clocks.
midi_event_t clockMessage() { return midi_event_make(0, 0x0F, 0xF8, 0, 0); }

// Wrapping 32-bit addition: the pending count wraps instead of overflowing.
int32_t addWrapping(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

class TempoDelayPipe : public midilib::BasePipe
{
public:
    // Parameter 1 is the delay in clocks, signed and stored in word0. Changing it while active
    // adjusts the clocks still to be swallowed, so the shift follows at once.
    void setParam(const PipeContext &ctx, int param, int value) const override
    {
        if (!ctx.pipe)
            return;
        if (param == 0) {
            pipe_set_bypass(ctx.pipe, value);
            return;
        }
        if (param != 1)
            return;
        TempoDelayState *s = pipe_state_as<TempoDelayState>(ctx.state);
        if (s && pipe_is_active(ctx.pipe)) {
            // The change is computed as a signed 16-bit difference. Worked case: old 5 and new 2
            // give -3, so three pending clocks are released; when fewer are pending, the rest are
            // sent as extra clocks right away.
            const int16_t d = int16_t(uint16_t(value) - pipe_get_word0(ctx.pipe));
            if (d < 0) {
                for (int i = 0; i < -d; ++i) {
                    if (s->pending != 0)
                        s->pending = addWrapping(s->pending, -1);
                    else
                        sendTo(ctx, clockMessage());
                }
            } else {
                // A longer delay adds the difference to the clocks still to swallow.
                s->pending = addWrapping(s->pending, d);
            }
        }
        // The value is always stored, even when the pipe is inactive or has no state, but only
        // then without any pending adjustment.
        pipe_set_word0(ctx.pipe, uint16_t(value));
    }

    int getParam(const PipeContext &ctx, int param) const override
    {
        if (!ctx.pipe)
            return 0;
        if (param == 0)
            return pipe_get_bypass(ctx.pipe) ? 1 : 0;
        // Read as signed: a negative delay pulls clocks ahead instead of holding them back.
        if (param == 1)
            return int16_t(pipe_get_word0(ctx.pipe));
        return 0;
    }

    bool process(const PipeContext &ctx, midi_event_t e) const override
    {
        TempoDelayState *s = pipe_state_as<TempoDelayState>(ctx.state);
        const uint8_t status = singleByteStatus(e);
        // Only single-byte messages (code index 15) are handled. Everything else passes unchanged.
        if (!ctx.pipe || !pipe_is_active(ctx.pipe) || !s || e.cin() != 0x0F) {
            sendTo(ctx, e);
            return false;
        }
        const int16_t delayBy = int16_t(pipe_get_word0(ctx.pipe));
        // With a delay of zero or more, clocks are swallowed while clocks are pending. A delay of
        // 3 holds back the first three clocks after a start, shifting the clock stream three
        // clocks late.
        if (delayBy >= 0) {
            if (!s->started) {
                // The first realtime message adds the delay rather than setting it, keeping any
                // adjustment setParam made before then.
                s->pending = addWrapping(s->pending, delayBy);
                s->started = 1;
            }
            if (status == 0xF8) {
                if (s->pending > 0) {
                    --s->pending;
                    return false;
                }
            } else if (status == 0xFA) {
                // Each start rearms the full delay.
                s->pending = delayBy;
            }
            sendTo(ctx, e);
            return false;
        }
        // With a negative delay, a start is forwarded and then followed at once by -delay extra
        // clocks. The very first clock seen is treated the same way. A delay of -2 sends a start,
        // then two clocks.
        bool startLike = status == 0xFA;
        if (!s->started) {
            s->pending = delayBy;
            s->started = 1;
            startLike = startLike || status == 0xF8;
        }
        sendTo(ctx, e);
        if (startLike) {
            for (int i = 0; i < -int(delayBy); ++i)
                sendTo(ctx, clockMessage());
        }
        return false;
    }

    bool applyMappedValue(const PipeContext &ctx, MidiPipesEditor &editor, uint16_t recordIndex, uint32_t mapping0,
                          uint32_t mapping1, uint8_t m) const override
    {
        if (BasePipe::applyMappedValue(ctx, editor, recordIndex, mapping0, mapping1, m))
            return true;
        if (mappingParam(mapping1) != 1)
            return false;
        // m - 24 maps 0-127 onto delays from -24 to 103 clocks.
        return mappedWrite(*this, ctx, editor, 1, int(m) - 24);
    }
};

// ---- Sync Delay Ms (realtime messages delayed by a time) -----------------------------------

constexpr uint16_t SHIFT_RING_SIZE = 138; // 137 queued messages at most
// Due times live on a 13-bit wrapping clock: 0-8191 units, about 2.6 s.
constexpr uint16_t SHIFT_TIME_MASK = 0x1FFF;
// Half of the 13-bit range. Entries at most this far past their due time count as due.
constexpr uint16_t SHIFT_DUE_WINDOW = 4095;
// Message kinds in bits 13-15 of an entry; kind 7 is any other single-byte status, sent as
// four zero bytes.
constexpr uint8_t SHIFT_STATUS[8] = {0xF8, 0xFA, 0xFB, 0xFC, 0xFE, 0xFF, 0, 0};

struct SyncShiftState
{
    RingHeader ring;
    uint16_t entries[SHIFT_RING_SIZE]; // bits 0-12 due time, bits 13-15 message kind
};
static_assert(sizeof(SyncShiftState) == 280, "the shift queue fills the slot's state");

// Linear lookup among the first six statuses. Anything else is kind 7, and kind 6 is never
// produced.
uint8_t shiftKind(uint8_t status)
{
    for (uint8_t kind = 0; kind < 6; ++kind) {
        if (SHIFT_STATUS[kind] == status)
            return kind;
    }
    return 7;
}

midi_event_t shiftMessage(uint16_t entry)
{
    // Kinds 6 and 7 have status 0 in the table and come back as an all-zero event.
    const uint8_t status = SHIFT_STATUS[entry >> 13];
    return status ? midi_event_make(0, 0x0F, status, 0, 0) : midi_event_t{};
}

// Due on the 13-bit clock: at most half its range past the due time.
bool shiftDue(uint16_t entry, uint16_t now) { return uint16_t((now - entry) & SHIFT_TIME_MASK) <= SHIFT_DUE_WINDOW; }

class SyncShiftMs : public midilib::BasePipe
{
public:
    // Entering bypass while active empties the queue. Only kinds 1, 2, 3 and 5 (start, continue,
    // stop, reset) are sent; queued clocks and active sensing are discarded. Without a transport
    // the queue is kept.
    void setParam(const PipeContext &ctx, int param, int value) const override
    {
        if (!ctx.pipe)
            return;
        SyncShiftState *s = pipe_state_as<SyncShiftState>(ctx.state);
        if (param == 0) {
            if (ctx.transport && s && !pipe_get_bypass(ctx.pipe) && value != 0) {
                auto ring = queue(s);
                uint16_t entry = 0;
                while (ring.popFront(&entry)) {
                    const uint8_t kind = uint8_t(entry >> 13);
                    if (kind == 1 || kind == 2 || kind == 3 || kind == 5)
                        sendTo(ctx, shiftMessage(entry));
                }
            }
            pipe_set_bypass(ctx.pipe, value);
            return;
        }
        if (param != 1)
            return;
        // Parameter 1 is the delay in units, masked to 13 bits. It is stored before the queue is
        // retimed, so with no state only the stored value changes.
        const uint16_t old = pipe_get_word4(ctx.pipe) & SHIFT_TIME_MASK;
        const uint16_t delay = uint16_t(value) & SHIFT_TIME_MASK;
        pipe_set_word4(ctx.pipe, delay);
        if (!s || delay == old)
            return;
        // The difference is taken modulo 65536. Since that is a multiple of 8192, adding it and
        // masking moves every due time by new minus old: from 100 to 40 moves each entry 60 units
        // earlier.
        const uint16_t d = uint16_t(delay - old);
        auto ring = queue(s);
        ring.forEach([&](uint16_t &entry) {
            // Only the time bits are rewritten; the kind bits above them are kept.
            entry = uint16_t((entry & ~SHIFT_TIME_MASK) | ((entry + d) & SHIFT_TIME_MASK));
        });
        // A shorter delay makes some messages due at once. Without a clock or a transport to
        // send them they stay queued for the next tick.
        if (delay < old && ctx.environment && ctx.transport) {
            // The whole queue is scanned, not just the front, so every message made due by the
            // shorter delay goes out now.
            const uint16_t now = ctx.environment->clock() & SHIFT_TIME_MASK;
            ring.removeIf([&](const uint16_t &entry) {
                if (!shiftDue(entry, now))
                    return false;
                sendTo(ctx, shiftMessage(entry));
                return true;
            });
        }
    }

    int getParam(const PipeContext &ctx, int param) const override
    {
        if (!ctx.pipe)
            return 0;
        if (param == 0)
            return pipe_get_bypass(ctx.pipe) ? 1 : 0;
        if (param == 1)
            return pipe_get_word4(ctx.pipe) & SHIFT_TIME_MASK;
        return 0;
    }

    bool process(const PipeContext &ctx, midi_event_t e) const override
    {
        SyncShiftState *s = pipe_state_as<SyncShiftState>(ctx.state);
        const uint16_t delay = ctx.pipe ? pipe_get_word4(ctx.pipe) & SHIFT_TIME_MASK : 0;
        // A delay of 0, a non-single-byte message, or a missing pipe, state or environment sends
        // the message straight through.
        if (!ctx.pipe || !pipe_is_active(ctx.pipe) || !s || !ctx.environment || e.cin() != 0x0F || delay == 0) {
            sendTo(ctx, e);
            return false;
        }
        // The due time is the current clock plus the delay, on the same 13-bit clock that tick and
        // shiftDue use.
        const uint16_t due = uint16_t(ctx.environment->clock() + delay) & SHIFT_TIME_MASK;
        queue(s).pushBack(uint16_t(shiftKind(e.bytes[1]) << 13 | due)); // full: the message is lost
        return false;
    }

    bool applyMappedValue(const PipeContext &ctx, MidiPipesEditor &editor, uint16_t recordIndex, uint32_t mapping0,
                          uint32_t mapping1, uint8_t m) const override
    {
        if (BasePipe::applyMappedValue(ctx, editor, recordIndex, mapping0, mapping1, m))
            return true;
        if (!ctx.pipe || mappingParam(mapping1) != 1)
            return false;
        // Rounded to the nearest unit. m = 64 gives (200000 + 63) / 127 = 1575 units, about 504
        // ms, and m = 127 gives 3125.
        const int value = (m * 3125 + 63) / 127; // 0-3125 units: up to one second
        // An unchanged value writes nothing and reports no change.
        if (value == getParam(ctx, 1))
            return false;
        // Stored by the kind's own write (the queue is retimed in place), not through the editor.
        setParam(ctx, 1, value);
        return true;
    }

    // The elapsed count is unused; due times are compared against the environment's absolute
    // clock.
    void tick(const PipeContext &ctx, uint8_t) const override
    {
        SyncShiftState *s = pipe_state_as<SyncShiftState>(ctx.state);
        if (!ctx.pipe || !s || !ctx.environment)
            return;
        const uint16_t now = ctx.environment->clock() & SHIFT_TIME_MASK;
        auto ring = queue(s);
        uint16_t entry = 0;
        // Only the front is popped while it is due. Entries queue in arrival order with the same
        // delay, so the front is due first.
        while (ring.peekFront(&entry) && shiftDue(entry, now)) {
            ring.popFront();
            sendTo(ctx, shiftMessage(entry));
        }
    }

private:
    // A view over the queue stored in the slot state. Each call shares the same header.
    static EntryRing<uint16_t> queue(SyncShiftState *s) { return EntryRing<uint16_t>(&s->ring, s->entries, SHIFT_RING_SIZE); }
};

// ---- Delay ---------------------------------------------------------------------------------

constexpr uint16_t DELAY_RING_SIZE = 34; // 33 recorded notes at most
// 3124 units is about one second. After that long in sync mode without a clock, tick flushes the
// echoes.
constexpr uint16_t DELAY_CLOCK_TIMEOUT = 3124; // units without a clock before echoes stop (~1 s)
constexpr uint16_t DELAY_SYNC_TIME = 24;       // on switching sync on: a quarter note
// The fixed note length in clocks set when sync is switched on.
constexpr uint16_t DELAY_SYNC_LENGTH = 24;
constexpr uint16_t DELAY_FREE_TIME = 781;      // on switching sync off: 250 ms
// 312 units × 0.32 ms ≈ 100 ms, the fixed note length set when sync is switched off.
constexpr uint16_t DELAY_FREE_LENGTH = 312;    // 100 ms

enum : uint8_t {
    // The low nibble of an entry's flags holds its MIDI channel.
    DELAY_CHANNEL = 0x0F,
    DELAY_SOUNDING = 0x10, // a note on of the entry is out and its note off pending
    DELAY_HELD = 0x20,     // the key is down
    DELAY_MUTED = 0x40,    // the key is being played live again
    // Set by advance for finished entries. They are removed in one pass after the walk.
    DELAY_DELETED = 0x80,
};

struct DelayEntry
{
    uint16_t start;  // time of the note on or of the latest repetition
    uint16_t length; // 0 while held; then the played length, at least 1
    uint8_t note;    // with the pitch shifts applied so far
    uint8_t flags;
    uint8_t velocity;  // of the latest repetition, before dry/wet scaling
    uint8_t remaining; // repetitions still to play (stays 1 when infinite)
};

// DelayState is laid over the 280 bytes of slot state: two 16-bit counters, the ring header and 34
// entries of 8 bytes.
struct DelayState
{
    uint16_t clockCount;    // clock messages counted: the time base when synchronised
    uint16_t lastClockTime; // environment clock at the last clock message
    RingHeader ring;
    DelayEntry entries[DELAY_RING_SIZE];
};
static_assert(sizeof(DelayEntry) == 8, "a delay entry is 8 bytes");
static_assert(sizeof(DelayState) == 280, "the delay queue fills the slot's state");

// Generated notes go out on cable 15.
midi_event_t delayNoteOff(uint8_t channel, uint8_t note) { return {{0xF8, uint8_t(0x80 | channel), note, 0}}; }
// The note on goes out on cable 15 with code index 9 and the given channel, note and velocity.
midi_event_t delayNoteOn(uint8_t channel, uint8_t note, uint8_t velocity)
{
    return {{0xF9, uint8_t(0x90 | channel), note, velocity}};
}

// Velocity of a repetition as sent: scaled by dry/wet below 127.
int wetVelocity(int velocity, uint8_t dryWet) { return dryWet < 127 ? velocity * dryWet / 128 : velocity; }

// One operation on the delay queue of one pipe.
class DelayRun
{
public:
    DelayRun(const PipeContext &ctx, DelayState *s)
        : m_ctx(ctx), m_p(ctx.pipe), m_s(s), m_ring(&s->ring, s->entries, DELAY_RING_SIZE)
    {
    }

    // In sync mode time is the clock-message count; otherwise it is the environment clock in
    // units. Both wrap at 16 bits, and every age is taken by unsigned subtraction.
    uint16_t now() const
    {
        if (pipe_get_bit8_1(m_p))
            return m_s->clockCount;
        return m_ctx.environment ? m_ctx.environment->clock() : 0;
    }

    void noteOn(midi_event_t e)
    {
        const uint8_t ch = eventChannel(e), note = e.bytes[2], v = e.bytes[3];
        const uint8_t dryWet = pipe_get_sbyte7(m_p);
        // Below 128, dry/wet leaves the live note at full velocity. Above it the dry level falls:
        // dry/wet 200 with velocity 100 gives 55 × 100 / 128 = 42. At 255 the live note is not
        // sent at all.
        const uint8_t dry = dryWet < 128 ? v : uint8_t((255 - dryWet) * v / 128);
        const uint8_t repetitions = pipe_get_sbyte3(m_p);
        // A delay time of 0 plays the note and every repetition at once, and records nothing.
        if (pipe_get_word0(m_p) == 0) {
            playAllAtOnce(e, dry);
            return;
        }
        if (dry != 0) {
            // If an earlier entry of this note and channel is still sounding, it is unmuted and
            // ended first. The live note then does not overlap its own echo.
            const int pos = oldestActive(note, ch);
            if (pos >= 0) {
                DelayEntry &x = m_ring.at(uint16_t(pos));
                x.flags &= uint8_t(~DELAY_MUTED);
                sendNoteOff(x);
            }
        }
        // With overdub on, each live note on becomes a new entry. When the queue is full, the
        // oldest entry is ended and dropped to make room.
        if (pipe_get_bit8_3(m_p)) {
            if (m_ring.full()) {
                DelayEntry oldest{};
                m_ring.popFront(&oldest);
                sendNoteOff(oldest);
            }
            DelayEntry x{};
            x.start = now();
            x.note = note;
            x.flags = uint8_t(ch | DELAY_HELD | (dry != 0 ? DELAY_SOUNDING : 0));
            x.velocity = v;
            // In infinite mode remaining stays at 1 and never counts down.
            x.remaining = pipe_get_bit8_0(m_p) ? 1 : repetitions;
            m_ring.pushBack(x);
        } else {
            // Without overdub no entry is added. The existing entry for this key is muted, so its
            // echoes stay silent while the key is played live.
            int pos = oldestActive(note, ch);
            if (pos < 0)
                pos = newest(note, ch);
            if (pos >= 0) {
                DelayEntry &x = m_ring.at(uint16_t(pos));
                x.flags |= DELAY_MUTED;
                if (dry != 0)
                    x.flags |= DELAY_SOUNDING;
            }
        }
        // The live note goes out at the dry velocity; a dry velocity of 0 sends nothing.
        if (dry != 0)
            send(withByte(e, 3, dry));
    }

    void noteOff(midi_event_t e)
    {
        const uint8_t ch = eventChannel(e), note = e.bytes[2];
        // The newest held entry of this key is measured. Its length becomes the time since its
        // note on, and later echoes are cut to that length.
        int pos = m_ring.findFromBack([&](const DelayEntry &x) { return matches(x, note, ch) && (x.flags & DELAY_HELD); });
        if (pos >= 0) {
            DelayEntry &x = m_ring.at(uint16_t(pos));
            x.flags &= uint8_t(~DELAY_MUTED);
            measure(x);
        } else {
            pos = oldestActive(note, ch);
            if (pos < 0)
                pos = newest(note, ch);
            if (pos >= 0)
                m_ring.at(uint16_t(pos)).flags &= uint8_t(~DELAY_MUTED);
        }
        // With no entry for the key, a plain note off is sent on cable 15. Otherwise the entry's
        // own sounding note is ended, unless it is muted.
        if (pos < 0)
            send(delayNoteOff(ch, note));
        else
            sendNoteOff(m_ring.at(uint16_t(pos)));
    }

    void clock()
    {
        // The count is the sync-mode time base. The environment clock is recorded for tick's clock
        // timeout.
        ++m_s->clockCount;
        m_s->lastClockTime = m_ctx.environment ? m_ctx.environment->clock() : 0;
        advance(m_s->clockCount);
    }

    // Channel 255 means every channel. Held entries are measured as if their keys were released
    // now.
    void releaseHeld(uint8_t channel)
    {
        m_ring.forEach([&](DelayEntry &x) {
            if (!(x.flags & DELAY_HELD) || (channel != 255 && (x.flags & DELAY_CHANNEL) != channel))
                return;
            x.flags &= uint8_t(~DELAY_MUTED);
            measure(x);
        });
    }

    void flush()
    {
        m_ring.forEach([&](DelayEntry &x) {
            // Note offs are sent only for echoes that are sounding and neither held nor muted.
            // Notes whose key is still down are left to their own note offs.
            if ((x.flags & (DELAY_SOUNDING | DELAY_HELD | DELAY_MUTED)) == DELAY_SOUNDING)
                sendNoteOff(x);
        });
        m_ring.clear();
    }

    // Walks the queue from front to back. Before the delay time has elapsed, an entry may only end
    // its note. Once it has elapsed, the entry plays its next repetition or finishes.
    void advance(uint16_t now)
    {
        const uint16_t delayTime = pipe_get_word0(m_p);
        const bool fixed = pipe_get_bit8_2(m_p);
        // The always-true search yields the front position, or -1 on an empty queue.
        for (int pos = m_ring.findFromFront([](const DelayEntry &) { return true; }); pos >= 0;
             pos = nextPosition(uint16_t(pos))) {
            DelayEntry &x = m_ring.at(uint16_t(pos));
            const uint16_t age = uint16_t(now - x.start);
            if (age < delayTime) {
                // Without fixed length, a held or not yet measured entry keeps sounding. With
                // fixed length, the end is always parameter 2 (word4).
                if (!fixed && ((x.flags & DELAY_HELD) || x.length == 0))
                    continue;
                const uint16_t end = fixed ? pipe_get_word4(m_p) : x.length;
                if (age >= end)
                    sendNoteOff(x);
            } else if (nextRepetition(x, now)) {
                // Finished entries are only flagged here. Removing them during the walk would
                // shift the positions still to be visited.
                x.flags |= DELAY_DELETED;
            }
        }
        m_ring.removeIf([](const DelayEntry &x) { return (x.flags & DELAY_DELETED) != 0; });
    }

    // Scales every waiting time and measured length from delay time d to n (both nonzero).
    void retime(uint16_t d, uint16_t n)
    {
        // Worked case from delay 100 to 50: an age of 80 becomes (4000 + 50) / 100 = 40, and a
        // length of 30 becomes 15. A scaled length never drops below 1, since 0 means still held.
        const uint16_t t = now();
        m_ring.forEach([&](DelayEntry &x) {
            const uint64_t age = uint16_t(t - x.start);
            const uint64_t scaled = std::min<uint64_t>((n * age + d / 2) / d, 65535);
            x.start = uint16_t(t - scaled);
            if (x.length != 0)
                x.length = uint16_t(std::clamp<uint64_t>((uint64_t(x.length) * n + d / 2) / d, 1, 65535));
        });
    }

private:
    void send(midi_event_t e) { sendTo(m_ctx, e); }

    // Flagged entries never match, so a finished entry cannot be found again before removal.
    static bool matches(const DelayEntry &x, uint8_t note, uint8_t ch)
    {
        return !(x.flags & DELAY_DELETED) && x.note == note && (x.flags & DELAY_CHANNEL) == ch;
    }
    static bool isActive(const DelayEntry &x)
    {
        // An entry counts as active while its echo sounds or while its key is played live.
        return !(x.flags & DELAY_DELETED) && (x.flags & (DELAY_SOUNDING | DELAY_MUTED));
    }

    int oldestActive(uint8_t note, uint8_t ch) const
    {
        return m_ring.findFromFront([&](const DelayEntry &x) { return matches(x, note, ch) && isActive(x); });
    }
    int newest(uint8_t note, uint8_t ch) const
    {
        return m_ring.findFromBack([&](const DelayEntry &x) { return matches(x, note, ch); });
    }
    // The position after pos in queue order, or -1 at the end.
    int nextPosition(uint16_t pos) const
    {
        // The ring position wraps at DELAY_RING_SIZE. The walk ends on reaching the back index,
        // which is one past the last entry.
        const uint16_t next = uint16_t(pos + 1 == DELAY_RING_SIZE ? 0 : pos + 1);
        return next == m_s->ring.back ? -1 : next;
    }

    void sendNoteOff(DelayEntry &x)
    {
        // A muted entry's note belongs to the live key, so no note off is sent for it here.
        if (x.flags & DELAY_MUTED)
            return;
        if (x.flags & DELAY_SOUNDING) {
            send(delayNoteOff(x.flags & DELAY_CHANNEL, x.note));
            x.flags &= uint8_t(~DELAY_SOUNDING);
        }
    }

    void measure(DelayEntry &x)
    {
        const uint16_t length = uint16_t(now() - x.start);
        // The length is at least 1, because 0 is reserved for an entry whose key is still held.
        x.length = length == 0 ? 1 : length;
        x.flags &= uint8_t(~DELAY_HELD);
    }

    // Delay time 0: the note and all its repetitions at once, each with its note off.
    void playAllAtOnce(midi_event_t e, uint8_t dry)
    {
        const uint8_t repetitions = pipe_get_sbyte3(m_p);
        // The live note goes out at the dry velocity unless both that velocity and the repetition
        // count are 0.
        if (dry != 0 || repetitions != 0)
            send(withByte(e, 3, dry));
        if (repetitions == 0)
            return;
        const uint8_t cable = midi_event_cable(e), ch = eventChannel(e);
        const uint8_t feedback = pipe_get_sbyte6(m_p), dryWet = pipe_get_sbyte7(m_p);
        const int shift = delay_get_pitch_shift(m_p);
        int note = e.bytes[2];
        int velocity = e.bytes[3];
        // The live note is ended at once with a velocity-0 note off.
        send(midi_event_make(cable, 0x08, uint8_t(0x80 | ch), uint8_t(note), 0));
        for (int i = 0; i < repetitions; ++i) {
            note += shift;
            if (note < 0 || note > 127)
                break;
            // Each repetition scales the previous velocity by feedback / 128, capped at 127.
            // Feedback 96 from 100 gives 75, then 56. The repetitions stop once the pitch shift
            // leaves 0-127.
            velocity = std::min(feedback * velocity / 128, 127);
            send(midi_event_make(cable, 0x09, uint8_t(0x90 | ch), uint8_t(note), uint8_t(wetVelocity(velocity, dryWet))));
            send(midi_event_make(cable, 0x08, uint8_t(0x80 | ch), uint8_t(note), 0));
        }
    }

    // True when x is done and leaves the queue.
    bool nextRepetition(DelayEntry &x, uint16_t now)
    {
        const uint8_t ch = x.flags & DELAY_CHANNEL;
        const int latest = newest(x.note, ch);
        // A newer entry of the same note and channel whose key is held ends this one, unless this
        // one is muted.
        if (latest >= 0 && &m_ring.at(uint16_t(latest)) != &x && (m_ring.at(uint16_t(latest)).flags & DELAY_HELD) &&
            !(x.flags & DELAY_MUTED)) {
            sendNoteOff(x);
            return true;
        }
        if (x.remaining != 0) {
            if (!pipe_get_bit8_0(m_p))
                x.remaining = std::min<uint8_t>(uint8_t(x.remaining - 1), pipe_get_sbyte3(m_p));
            const int velocity = std::min(pipe_get_sbyte6(m_p) * x.velocity / 128, 127);
            // A velocity that feedback has scaled to 0 ends the entry.
            if (velocity != 0) {
                x.velocity = uint8_t(velocity);
                play(x, wetVelocity(velocity, pipe_get_sbyte7(m_p)));
                x.start = now;
                return false;
            }
        }
        // A muted entry stays queued with no repetitions, and its age restarts. It finishes on a
        // later pass once the key's note off has unmuted it.
        if (x.flags & DELAY_MUTED) {
            x.remaining = 0;
            x.start = now;
            return false;
        }
        sendNoteOff(x);
        return true;
    }

    void play(DelayEntry &x, int sentVelocity)
    {
        // An echo arriving while the key is still down first fixes the entry's length at the time
        // held so far.
        if (x.flags & DELAY_HELD)
            measure(x);
        sendNoteOff(x);
        if (x.flags & DELAY_MUTED)
            return;
        const int note = x.note + delay_get_pitch_shift(m_p);
        // A wet velocity of 0, or a shifted note outside 0-127, stops all further repetitions.
        if (sentVelocity == 0 || note < 0 || note > 127) {
            x.remaining = 0;
            return;
        }
        const uint8_t ch = x.flags & DELAY_CHANNEL;
        // If another active entry is on the target note, its echo is ended first. An entry whose
        // key is being played live keeps the note, and the echo stays silent.
        const int other = m_ring.findFromFront(
            [&](const DelayEntry &y) { return &y != &x && matches(y, uint8_t(note), ch) && isActive(y); });
        if (other >= 0) {
            DelayEntry &y = m_ring.at(uint16_t(other));
            // The key is being played live on that note: the echo stays silent.
            if (y.flags & DELAY_MUTED)
                return;
            sendNoteOff(y);
        }
        // The shifted pitch is stored, so each repetition shifts again from the previous one.
        x.note = uint8_t(note);
        send(delayNoteOn(ch, x.note, uint8_t(sentVelocity)));
        x.flags |= DELAY_SOUNDING;
    }

    const PipeContext &m_ctx;
    const pipe_t *m_p;
    DelayState *m_s;
    EntryRing<DelayEntry> m_ring;
};

class DelayPipe : public midilib::BasePipe
{
public:
    // Writing a value equal to the current one returns early. An unchanged sync or bypass setting
    // therefore never flushes.
    void setParam(const PipeContext &ctx, int param, int value) const override
    {
        if (!ctx.pipe || value == getParam(ctx, param))
            return;
        pipe_t *p = ctx.pipe;
        DelayState *s = pipe_state_as<DelayState>(ctx.state);
        switch (param) {
        case 0:
            // Entering bypass while active ends the sounding echoes and empties the queue.
            if (ctx.transport && s && !pipe_get_bypass(p) && value != 0)
                DelayRun(ctx, s).flush();
            pipe_set_bypass(p, value);
            break;
        case 1: {
            const uint16_t old = pipe_get_word0(p), time = uint16_t(value);
            // Queued entries are rescaled only when both the old and new delay times are nonzero
            // and a time source exists: sync mode, or an environment clock.
            if (s && (pipe_get_bit8_1(p) || ctx.environment) && old != 0 && time != 0)
                DelayRun(ctx, s).retime(old, time);
            pipe_set_word0(p, time);
            break;
        }
        case 2:
            pipe_set_word4(p, uint16_t(value));
            break;
        case 3:
            pipe_set_byte3(p, uint8_t(value));
            break;
        case 4:
            pipe_set_byte6(p, uint8_t(value));
            break;
        case 5:
            pipe_set_byte7(p, uint8_t(value));
            break;
        case 6:
            pipe_set_bit8_0(p, value != 0);
            break;
        case 7:
            if (ctx.transport && s)
                DelayRun(ctx, s).flush();
            // Switching sync empties the queue and sets the default time and length in the new
            // unit: 24 clocks each, or 781 and 312 units.
            pipe_set_word0(p, value != 0 ? DELAY_SYNC_TIME : DELAY_FREE_TIME);
            pipe_set_word4(p, value != 0 ? DELAY_SYNC_LENGTH : DELAY_FREE_LENGTH);
            pipe_set_bit8_1(p, value != 0);
            break;
        case 8:
            delay_set_fixed_length(p, value != 0);
            break;
        case 9:
            delay_set_overdub(p, value != 0);
            break;
        case 10:
            delay_set_pitch_shift(p, int8_t(value));
            break;
        default:
            break;
        }
    }

    int getParam(const PipeContext &ctx, int param) const override
    {
        if (!ctx.pipe)
            return 0;
        const pipe_t *p = ctx.pipe;
        switch (param) {
        case 0:
            return pipe_get_bypass(p) ? 1 : 0;
        case 1:
            return pipe_get_word0(p);
        case 2:
            return pipe_get_word4(p);
        case 3:
            return pipe_get_sbyte3(p);
        case 4:
            return pipe_get_sbyte6(p);
        case 5:
            return pipe_get_sbyte7(p);
        case 6:
            return pipe_get_bit8_0(p) ? 1 : 0;
        case 7:
            return pipe_get_bit8_1(p) ? 1 : 0;
        case 8:
            return pipe_get_bit8_2(p) ? 1 : 0;
        case 9:
            return pipe_get_bit8_3(p) ? 1 : 0;
        case 10:
            return delay_get_pitch_shift(p);
        default:
            return 0;
        }
    }

    bool process(const PipeContext &ctx, midi_event_t e) const override
    {
        DelayState *s = pipe_state_as<DelayState>(ctx.state);
        if (!ctx.pipe || !pipe_is_active(ctx.pipe) || !s || !ctx.environment) {
            sendTo(ctx, e);
            return false;
        }
        DelayRun run(ctx, s);
        const int kind = midi_event_kind(e);
        uint8_t channel = 0;
        if (midi_event_is_note_on(e)) {
            run.noteOn(e);
        } else if (midi_event_is_note_off(e)) {
            run.noteOff(e);
        } else if (kind == MIDI_KIND_CLOCK && pipe_get_bit8_1(ctx.pipe)) {
            run.clock();
            sendTo(ctx, e);
        } else if (kind == MIDI_KIND_STOP) {
            // Stop ends all sounding echoes and empties the queue before being forwarded.
            run.flush();
            sendTo(ctx, e);
        } else {
            if (midi_event_channel_reset(e, &channel))
                run.releaseHeld(channel);
            // Packets with a zero first byte are the engine's reset packets and end here.
            if (e.bytes[0] != 0)
                sendTo(ctx, e);
        }
        return false;
    }

    bool applyMappedValue(const PipeContext &ctx, MidiPipesEditor &editor, uint16_t recordIndex, uint32_t mapping0,
                          uint32_t mapping1, uint8_t m) const override
    {
        if (BasePipe::applyMappedValue(ctx, editor, recordIndex, mapping0, mapping1, m))
            return true;
        if (!ctx.pipe)
            return false;
        const int param = mappingParam(mapping1);
        const uint32_t mm = m;
        int value = 0;
        switch (param) {
        case 1:
        case 2:
            if (pipe_get_bit8_1(ctx.pipe))
                value = clock_table_mapped_division(mm);
            else
                value = int(mm * mm * 12496 / 16129 + 4); // 4 units to 4 s
            break;
        case 3:
            // Repetitions follow a quadratic curve: m = 64 gives (1044480 + 126) / 16129 = 64, and
            // m = 127 gives 255.
            value = int((mm * mm * 255 + 126) / 16129);
            break;
        case 4:
        case 5:
            // Feedback and dry/wet are scaled to 0-255, rounding up: m = 1 gives 3, and m = 127
            // gives 255.
            value = int((mm * 255 + 126) / 127);
            break;
        case 6:
        case 7:
        case 8:
        case 9:
            value = m > 63 ? 1 : 0;
            break;
        case 10:
            // The pitch shift is centred on m = 64, giving -64..63 semitones.
            value = int8_t(uint8_t(m - 64));
            break;
        default:
            return false;
        }
        return mappedWrite(*this, ctx, editor, param, value);
    }

    void tick(const PipeContext &ctx, uint8_t) const override
    {
        DelayState *s = pipe_state_as<DelayState>(ctx.state);
        if (!ctx.pipe || !s || !ctx.environment)
            return;
        DelayRun run(ctx, s);
        const uint16_t now = ctx.environment->clock();
        // In free mode the queue advances every tick. In sync mode it advances on clocks, and is
        // flushed once no clock has arrived for more than DELAY_CLOCK_TIMEOUT units.
        if (!pipe_get_bit8_1(ctx.pipe)) {
            run.advance(now);
        } else if (uint16_t(now - s->lastClockTime) > DELAY_CLOCK_TIMEOUT) {
            run.flush();
            // Resetting the time stamp keeps the flush from repeating on every tick while the
            // clock stays silent.
            s->lastClockTime = now;
        }
    }
};

// One constant object per kind serves every pipe of that kind. All per-pipe data lives in the
// record and the slot state.
const ChancePipe chancePipe;
const RandomizerPipe randomizerPipe;
const TempoDividerPipe tempoDividerPipe;
const TempoDelayPipe tempoDelayPipe;
const SyncShiftMs syncShiftMs;
const DelayPipe delayPipe;

} // namespace

// The caller's table is indexed by pipe type and must have room for every type written here.
void registerTimingPipes(const midilib::IPipe **table)
{
    table[PIPE_TYPE_CHANCE] = &chancePipe;
    table[PIPE_TYPE_RANDOMIZER] = &randomizerPipe;
    table[PIPE_TYPE_TEMPO_DIVIDER] = &tempoDividerPipe;
    table[PIPE_TYPE_SYNC_DELAY] = &tempoDelayPipe;
    table[PIPE_TYPE_SYNC_DELAY_MS] = &syncShiftMs;
    table[PIPE_TYPE_DELAY] = &delayPipe;
}
