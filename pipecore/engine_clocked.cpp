// Engine objects of the Clock, CC LFO and Note Length kinds.
//
// All three are timed: they keep their running state in the slot's PipeState and do their
// periodic work in tick. Without a state (every pipeline the editor builds) they only store and
// read parameters and pass events on.

#include "pipecore/enginekinds.h"

#include "pipecore/enginestate.h"
#include "pipecore/lfowave.h"
#include "pipecore/mappedvalue.h"
#include "pipecore/midipipeline.h"
#include "pipecore/midipipeseditor.h"
#include "pipecore/records_arpeggiator.h"
#include "pipecore/records_clock.h"
#include "pipecore/records_lfo.h"
#include "pipecore/records_notelength.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Single-byte realtime packets on cable 0 (code index 15).
constexpr uint8_t kStatusClock = 0xF8;
// Standard MIDI status bytes for Start, Continue and Stop, plus Song Position Pointer, which is
// system common rather than realtime.
constexpr uint8_t kStatusStart = 0xFA;
constexpr uint8_t kStatusContinue = 0xFB;
constexpr uint8_t kStatusStop = 0xFC;
constexpr uint8_t kStatusSongPosition = 0xF2;

// A byte 0 of 0x0F means cable 0 with code index 15, a single-byte message.
midi_event_t singleByte(uint8_t status) { return midi_event_t{{0x0F, status, 0, 0}}; }

// Events are dropped when the context has no transport.
void sendTo(const PipeContext &ctx, midi_event_t event)
{
    if (ctx.transport)
        ctx.transport->send(event);
}

// ---- Clock -----------------------------------------------------------------------------------

// Base of the kinds that can start a row of their own or sit in a chain as a modifier.
class GeneratorPipe : public midilib::BasePipe
{
};

constexpr uint16_t kTapSlots = 33; // holds 32 taps
constexpr uint16_t kTapExpiry = 9375; // 3 s in 0.32 ms units

// The Clock's runtime state. Phase and tick interval count 2^-19 engine time units.
struct ClockState
{
    // Time since the last Timing Clock was sent, carried from one tick to the next.
    uint32_t phase;
    uint32_t tickInterval; // 0 = not computed yet
    uint32_t startCountdown; // engine units until a tapped tempo starts the clock; 0 = none
    uint32_t nudge; // 0 none, 1 faster, 2 slower
    RingHeader taps; // newest tap at the front, oldest just before the back
    uint16_t tapTimes[kTapSlots];
};

enum : uint32_t {
    kNudgeNone = 0,
    kNudgeUp = 1,
    kNudgeDown = 2,
};

// What tick does: nothing while stopped, count down a tapped start, or send clocks.
enum : int {
    kRunStopped = 0,
    kRunCountingDown = 1,
    kRunStarted = 2,
};

class BPMPipe : public GeneratorPipe, public midilib::ITransportHandler
{
public:
    // Parameter 1 is the tempo word and 2 the running flag; a change of the flag restarts the
    // phase. Parameters 19-21 press Start, Continue and Stop. 22 is the measure duration, which
    // updateTapTempo uses as the number of taps needed while stopped. 23 is the beat duration, 24
    // a tap, and 25-26 the faster and slower nudge. For 19 and 20 the running flag is set
    // directly; the rest of the Start or Continue handling applies only if the Clock follows cable
    // 0.
    void setParam(const PipeContext &ctx, int param, int value) const override
    {
        pipe_t *p = ctx.pipe;
        ClockState *st = pipe_state_as<ClockState>(ctx.state);
        switch (param) {
        case 0:
            BasePipe::setParam(ctx, param, value);
            break;
        case 1:
            pipe_set_word4(p, uint16_t(value));
            recomputeInterval(p, st);
            break;
        case 2:
            if (pipe_get_bit8_0(p) != (value != 0)) {
                pipe_set_bit8_0(p, value != 0);
                if (st)
                    st->phase = 0;
            }
            break;
        case 19:
        case 20:
            if (value == 0)
                break;
            if (st)
                st->startCountdown = 0;
            pipe_set_bit8_0(p, 1);
            process(ctx, singleByte(param == 19 ? kStatusStart : kStatusContinue));
            break;
        case 21:
            if (value == 0)
                break;
            stop(p, st);
            process(ctx, singleByte(kStatusStop));
            break;
        case 22:
            bpm_set_measure_duration(p, value);
            break;
        case 23:
            bpm_set_beat_duration(p, value);
            recomputeInterval(p, st);
            break;
        case 24:
            // A tap needs the engine clock to time it.
            if (value == 0 || !st || !ctx.environment)
                break;
            recordTap(st, ctx.environment->clock());
            updateTapTempo(p, st);
            break;
        case 25:
        case 26:
            if (st)
                st->nudge = value == 0 ? kNudgeNone : param == 25 ? kNudgeUp : kNudgeDown;
            break;
        default:
            break; // 3-18 (the followed ports) and everything above 26
        }
    }

    // Parameters with no stored value, such as 19-21 and 24-26, read as 0.
    int getParam(const PipeContext &ctx, int param) const override
    {
        const pipe_t *p = ctx.pipe;
        switch (param) {
        case 0:
            return BasePipe::getParam(ctx, param);
        case 1:
            return pipe_get_word4(p);
        case 2:
            return pipe_get_bit8_0(p) ? 1 : 0;
        case 22:
            return bpm_get_measure_duration(p);
        case 23:
            return bpm_get_beat_duration(p);
        default:
            return 0;
        }
    }

    // Every event is forwarded first. Only then, with a state and while active, can it change the
    // transport.
    bool process(const PipeContext &ctx, midi_event_t event) const override
    {
        sendTo(ctx, event);
        if (!ctx.state || !pipe_is_active(ctx.pipe))
            return false;
        return onTransport(ctx, event);
    }

    // With bit 1 of byte 8 set, events from any cable count; otherwise only cables whose bit is
    // set in word 6. Song Position restarts the phase. Start and Continue set the running flag and
    // clear the interval, so the next tick recomputes it and sends a clock at once; Start also
    // restarts the phase. Stop also forgets the taps. True is returned for Start, Continue and
    // Stop.
    bool onTransport(const PipeContext &ctx, midi_event_t event) const override
    {
        pipe_t *p = ctx.pipe;
        ClockState *st = pipe_state_as<ClockState>(ctx.state);
        if (!st || !pipe_is_active(p))
            return false;
        if (!pipe_get_bit8_1(p) && !(pipe_get_word6(p) & (1u << midi_event_cable(event))))
            return false;
        if (midi_event_is_system_common(event)) {
            if (event.bytes[1] == kStatusSongPosition) {
                st->phase = 0;
                st->tickInterval = 0;
            }
            return false;
        }
        if (event.cin() != 0x0F)
            return false;
        switch (event.bytes[1]) {
        case kStatusStart:
            st->startCountdown = 0;
            pipe_set_bit8_0(p, 1);
            st->phase = 0;
            st->tickInterval = 0;
            return true;
        case kStatusContinue:
            st->startCountdown = 0;
            pipe_set_bit8_0(p, 1);
            st->tickInterval = 0;
            return true;
        case kStatusStop: {
            stop(p, st);
            EntryRing<uint16_t>(&st->taps, st->tapTimes, kTapSlots).clear();
            return true;
        }
        default:
            return false;
        }
    }

    // Tempo is (value + 15) * 64, so 0 gives 960 and 127 gives 8992. Beat duration (value * 5 + 2)
    // >> 7 spreads 0-127 over 0-4, and measure duration value >> 2 gives 0-31. Start, Continue,
    // Stop and tap act on what mappedPress reports and count as handled.
    bool applyMappedValue(const PipeContext &ctx, MidiPipesEditor &editor, uint16_t recordIndex, uint32_t mapping0,
                          uint32_t mapping1, uint8_t value) const override
    {
        if (BasePipe::applyMappedValue(ctx, editor, recordIndex, mapping0, mapping1, value))
            return true;
        const int param = midilib::mappingParam(mapping1);
        switch (param) {
        case 1:
            return midilib::mappedWrite(*this, ctx, editor, param, (value + 15) * 64);
        case 2:
            return midilib::mappedWrite(*this, ctx, editor, param, value >= 64 ? 1 : 0);
        case 19:
        case 20:
        case 21:
        case 24:
            editor.setParam(ctx, param, midilib::mappedPress(mapping1, value) ? 1 : 0);
            return true;
        case 22:
            return midilib::mappedWrite(*this, ctx, editor, param, value >> 2);
        case 23:
            return midilib::mappedWrite(*this, ctx, editor, param, (value * 5 + 2) >> 7);
        case 25:
        case 26:
            // The nudge lives in the state only; the record does not change.
            editor.setParam(ctx, param, midilib::mappedHold(mapping1, value) ? 1 : 0);
            return false;
        default:
            return false;
        }
    }

    // Each tick clears the taps once the newest is 3 s old, runs a pending tapped start, then
    // sends one Timing Clock per whole interval of elapsed time. Example: interval 3 << 19, phase
    // 0 and elapsed 8 give phase 8 << 19, which sends two clocks and keeps 2 << 19. The test is
    // strict, so a phase equal to the interval waits for the next tick.
    void tick(const PipeContext &ctx, uint8_t elapsed) const override
    {
        pipe_t *p = ctx.pipe;
        ClockState *st = pipe_state_as<ClockState>(ctx.state);
        if (!st || !pipe_is_active(p))
            return;

        EntryRing<uint16_t> taps(&st->taps, st->tapTimes, kTapSlots);
        uint16_t newest = 0;
        if (ctx.environment && taps.peekFront(&newest) && uint16_t(ctx.environment->clock() - newest) >= kTapExpiry)
            taps.clear();

        switch (runStatus(p, st)) {
        case kRunStopped:
            return;
        case kRunCountingDown:
            // The countdown stops at 0 instead of wrapping when elapsed exceeds it.
            st->startCountdown = elapsed >= st->startCountdown ? 0 : st->startCountdown - elapsed;
            if (st->startCountdown != 0)
                return;
            // Forwarded and then applied like a received Start (so a generator that does not
            // follow port 0 stays stopped, but still sends this tick's clocks).
            process(ctx, singleByte(kStatusStart));
            break;
        default:
            break;
        }

        const uint32_t interval = nudged(st->tickInterval, st->nudge);
        // An interval of 0, as after Start, Continue or Song Position, is recomputed and one clock
        // goes out at once; the phase is left as it was.
        if (interval == 0) {
            recomputeInterval(p, st);
            sendTo(ctx, singleByte(kStatusClock));
            return;
        }
        uint32_t phase = st->phase + (uint32_t(elapsed) << 19);
        while (phase > interval) {
            sendTo(ctx, singleByte(kStatusClock));
            phase -= interval;
        }
        st->phase = phase;
    }

private:
    // The running flag wins; a countdown only counts while stopped.
    static int runStatus(const pipe_t *p, const ClockState *st)
    {
        if (pipe_get_bit8_0(p))
            return kRunStarted;
        return st && st->startCountdown != 0 ? kRunCountingDown : kRunStopped;
    }

    // Clears the running flag and any pending tapped start; the phase is kept.
    static void stop(pipe_t *p, ClockState *st)
    {
        if (st)
            st->startCountdown = 0;
        pipe_set_bit8_0(p, 0);
    }

    // One Timing Clock period, 1/24 beat, in 2^-19 engine time units: T(d) * 32 / word with
    // T(d) = 1,024,000,000 * 2^d for the beat duration d. Kept to the field's 32 bits, as the hub
    // keeps it; a result of 0 leaves the interval alone.
    static void recomputeInterval(const pipe_t *p, ClockState *st)
    {
        // Example with beat duration 0 and word 8192: 1,024,000,000 * 32 / 8192 = 4,000,000. A
        // word of 0 leaves the interval as it was.
        const uint16_t word = pipe_get_word4(p);
        if (!st || word == 0)
            return;
        uint8_t beat = bpm_get_beat_duration(p);
        if (beat >= BPM_BEAT_DURATION_COUNT)
            beat = BPM_BEAT_QUARTER; // bits no setter writes: a quarter-note beat
        const uint64_t beatUnits = uint64_t(1024000000) << beat;
        const uint32_t interval = uint32_t(beatUnits * 32 / word);
        if (interval != 0)
            st->tickInterval = interval;
    }

    // 471859 / 2^19 is about 0.9 and 576716 / 2^19 about 1.1. So faster shortens each clock period
    // by about 10 % and slower lengthens it by about 10 %: 4,000,000 becomes about 3,600,000 or
    // 4,400,000. A faster result is kept at 1 or more, since 0 would send tick down its recompute
    // path.
    static uint32_t nudged(uint32_t interval, uint32_t nudge)
    {
        if (interval == 0)
            return 0;
        if (nudge == kNudgeUp) {
            const uint32_t faster = uint32_t((uint64_t(interval) * 471859) >> 19);
            return faster == 0 ? 1 : faster;
        }
        if (nudge == kNudgeDown)
            return uint32_t((uint64_t(interval) * 576716) >> 19);
        return interval;
    }

    // A full ring drops its oldest tap first, so only the latest taps are kept.
    static void recordTap(ClockState *st, uint16_t now)
    {
        EntryRing<uint16_t> taps(&st->taps, st->tapTimes, kTapSlots);
        if (taps.full())
            taps.popBack();
        taps.pushFront(now);
    }

    // Needs two taps, or while stopped as many taps as the measure duration. The span between
    // oldest and newest tap, wrapping in 16 bits, gives the mean interval x 32. Example: four taps
    // 1563 units (0.5 s) apart give span 4689, average 50016 and word 192000000 / 50016 = 3838.
    // While stopped, the clock then starts average >> 5 = 1563 units later, one tap interval after
    // the last tap.
    static void updateTapTempo(pipe_t *p, ClockState *st)
    {
        EntryRing<uint16_t> taps(&st->taps, st->tapTimes, kTapSlots);
        const uint16_t count = taps.size();
        if (count < 2)
            return;
        if (runStatus(p, st) == kRunStopped && count < bpm_get_measure_duration(p))
            return;
        uint16_t newest = 0;
        uint16_t oldest = 0;
        taps.peekFront(&newest);
        taps.peekBack(&oldest);
        const uint32_t span = uint16_t(newest - oldest);
        const uint32_t average = span * 32 / uint32_t(count - 1); // mean tap interval x 32
        // Taps recorded at the same engine time give no tempo: keep the current one.
        if (average == 0)
            return;
        uint32_t word = 192000000u / average;
        if (word > 300u * BPM_WORD_PER_BPM)
            word = 300u * BPM_WORD_PER_BPM;
        pipe_set_word4(p, uint16_t(word));
        recomputeInterval(p, st);
        if (runStatus(p, st) == kRunStopped)
            st->startCountdown = average >> 5;
    }
};

// ---- CC LFO ----------------------------------------------------------------------------------

constexpr uint16_t kLfoCentre = 8192;
// Start value of the clock-rate estimate, and also the floor that limitTracker holds it to.
constexpr float kTrackerRateStart = 0.01f;

// The LFO's runtime state; a zero sample period means "not initialised yet".
struct LfoState
{
    uint32_t samplePeriod; // 1/1024 engine time units per output sample
    uint32_t accumulator; // elapsed time x 1024 not yet turned into samples
    float sampleStep; // seconds per sample
    float phaseIncrement; // cycles per sample when free running
    float phaseOffset; // phase byte / 256
    float phase; // 0-1
    float clockPosition; // synced: clocks the phase has advanced by
    float previousClockPosition;
    // tick sends only when the waveform value differs from this one.
    uint16_t lastValue; // last waveform value computed by tick
    // Compared against, under the resolution mask, to suppress repeated controller values.
    uint16_t lastSent;
    uint16_t inputValue; // modifier: the modulated controller, 14 bits
    uint8_t inputChannel;
    uint8_t reserved;
    uint32_t clockCount; // Timing Clocks since the last restart
    float trackerRate; // clocks per sample estimate
    float trackerPreviousError;
    uint32_t heldNotes[4]; // modifier: bit n = note n held, any channel
};

enum : uint8_t {
    kLfoModeFree = LFO_MODE_FREE_RUNNING,
    kLfoModeActive = LFO_MODE_ACTIVE_MODULATION,
    kLfoModePassive = LFO_MODE_PASSIVE_MODULATION,
};

// Clamps to the 14-bit range 0-16383.
uint16_t limit14(int value) { return uint16_t(value < 0 ? 0 : value > 16383 ? 16383 : value); }

// Keeps clock-rate estimates within 0.01 to 12500 clocks per sample.
float limitTracker(float value) { return value < 0.01f ? 0.01f : value > 12500.0f ? 12500.0f : value; }

// A uniform value 0-32767 for Noise and the source's Sample & Hold: the environment's random
// source when there is one, else the standard library's.
uint16_t lfoRandom(const PipeContext &ctx)
{
    IMidiRandomSource *random = ctx.environment ? ctx.environment->randomSource() : nullptr;
    return uint16_t((random ? random->next() : uint32_t(std::rand())) & 0x7FFF);
}

// Shared by the source and modifier LFOs. Parameters live in the record, the running phase and
// clock tracking in LfoState, and tick advances the phase.
class LFOPipe : public midilib::BasePipe
{
public:
    // A value equal to the stored one is ignored, except parameter 15, which restarts on every
    // write. Example for parameter 4: a phase offset of -64 gives -0.25 cycle.
    void setParam(const PipeContext &ctx, int param, int value) const override
    {
        if (param != 15 && getParam(ctx, param) == value)
            return;
        pipe_t *p = ctx.pipe;
        LfoState *st = pipe_state_as<LfoState>(ctx.state);
        switch (param) {
        case 0:
            BasePipe::setParam(ctx, param, value);
            break;
        case 1:
            pipe_set_7bit0(p, uint8_t(value));
            break;
        case 2:
            lfo_set_resolution(p, uint8_t(value));
            // A state not initialised yet (sample period 0) is left for the first tick to fill
            // in whole; giving it a period here would skip the rest of its initial values.
            if (st && st->samplePeriod != 0)
                applyResolution(p, st);
            break;
        case 3:
            lfo_set_rate(p, uint16_t(value));
            if (st)
                st->phaseIncrement = phaseIncrement(p, st->sampleStep);
            break;
        case 4:
            pipe_set_byte3(p, uint8_t(value));
            if (st)
                st->phaseOffset = float(pipe_get_sbyte3(p)) / 256.0f;
            break;
        case 5:
            pipe_set_byte6(p, uint8_t(value));
            break;
        case 6:
            lfo_set_waveform(p, uint8_t(value));
            break;
        case 7:
            pipe_set_byte7(p, uint8_t(value));
            break;
        case 8: {
            const bool wasStarted = lfo_get_started(p);
            lfo_set_started(p, value != 0);
            // Starting from stopped restarts the cycle at phase 0; stopping keeps the phase.
            if (st && !wasStarted && value != 0)
                restart(p, st);
            break;
        }
        case 9: {
            const bool wasEnabled = lfo_get_output_enabled(p);
            lfo_set_output_enabled(p, value != 0);
            // Enabling output recentres both values, so the next value that differs from the
            // centre is sent.
            if (st && !wasEnabled && value != 0)
                st->lastValue = st->lastSent = kLfoCentre;
            break;
        }
        case 10:
            lfo_set_mode(p, uint8_t(value));
            break;
        case 11:
            lfo_set_retrigger(p, uint8_t(value));
            break;
        // Switching sync turns the output off, stops the LFO, loads the default rate for the new
        // unit, then restores the output. The LFO stays stopped until started again. The nested
        // writes pass through the same equal-value check.
        case 12: {
            const bool outputOn = lfo_get_output_enabled(p);
            if (outputOn)
                setParam(ctx, 9, 0);
            setParam(ctx, 8, 0);
            lfo_set_rate(p, value != 0 ? LFO_RATE_SYNCED_DEFAULT : LFO_RATE_FREE_DEFAULT);
            lfo_set_sync_to_bpm(p, value != 0);
            if (outputOn)
                setParam(ctx, 9, 1);
            if (st)
                st->phaseIncrement = phaseIncrement(p, st->sampleStep);
            break;
        }
        case 13:
            lfo_set_retrigger_on_sys_common(p, value != 0);
            break;
        case 14:
            lfo_set_start_on_sys_common(p, value != 0);
            break;
        case 15:
            if (st)
                restart(p, st);
            lfo_set_started(p, 1);
            break;
        case 16:
            lfo_set_one_shot(p, value != 0);
            break;
        case 17:
            lfo_set_14bit(p, value != 0);
            break;
        default:
            break;
        }
    }

    // Parameter 15 is a trigger and reads as 0.
    int getParam(const PipeContext &ctx, int param) const override
    {
        const pipe_t *p = ctx.pipe;
        switch (param) {
        case 0:
            return BasePipe::getParam(ctx, param);
        case 1:
            return pipe_get_7bit0(p);
        case 2:
            return lfo_get_resolution(p);
        case 3:
            return lfo_get_rate(p);
        case 4:
            return pipe_get_sbyte3(p);
        case 5:
            return pipe_get_sbyte6(p);
        case 6:
            return lfo_get_waveform(p);
        case 7:
            return pipe_get_sbyte7(p);
        case 8:
            return lfo_get_started(p) ? 1 : 0;
        case 9:
            return lfo_get_output_enabled(p) ? 1 : 0;
        case 10:
            return lfo_get_mode(p);
        case 11:
            return lfo_get_retrigger(p);
        case 12:
            return lfo_get_sync_to_bpm(p) ? 1 : 0;
        case 13:
            return pipe_get_bit8_4(p) ? 1 : 0;
        case 14:
            return pipe_get_bit8_3(p) ? 1 : 0;
        case 16:
            return pipe_get_bit8_2(p) ? 1 : 0;
        case 17:
            return pipe_get_bit8_1(p) ? 1 : 0;
        default:
            return 0;
        }
    }

    // The free rate follows a square curve, so 64 gives about 7825 (7.6 Hz); with sync on, the
    // value picks a division from the clock table. Resolution takes value >> 5 (0-3), waveform
    // value >> 4 (0-7), and mode and retrigger value / 43 (0-2). Parameter 15 restarts directly,
    // without the editor, and only when there is a state.
    bool applyMappedValue(const PipeContext &ctx, MidiPipesEditor &editor, uint16_t recordIndex, uint32_t mapping0,
                          uint32_t mapping1, uint8_t value) const override
    {
        if (BasePipe::applyMappedValue(ctx, editor, recordIndex, mapping0, mapping1, value))
            return true;
        const int param = midilib::mappingParam(mapping1);
        int wanted = 0;
        switch (param) {
        case 1:
            wanted = value;
            break;
        case 2:
            wanted = value >> 5;
            break;
        case 3:
            if (lfo_get_sync_to_bpm(ctx.pipe)) {
                wanted = clock_table_mapped_division(value);
            } else {
                const float x = float(value) / 127.0f;
                wanted = int((x * x * 29.96875f + 0.03125f) * 1024.0f); // 32 (1/32 Hz) to 30720 (30 Hz)
            }
            break;
        case 4:
        case 5:
        case 7:
            wanted = value * 2;
            break;
        case 6:
            wanted = value >> 4;
            break;
        case 10:
        case 11:
            wanted = value / 43;
            break;
        case 15:
            if (LfoState *st = pipe_state_as<LfoState>(ctx.state))
                restart(ctx.pipe, st);
            return true;
        case 8:
        case 9:
        case 12:
        case 13:
        case 14:
        case 16:
        case 17:
            wanted = value > 63 ? 1 : 0;
            break;
        default:
            return false;
        }
        return midilib::mappedWrite(*this, ctx, editor, param, wanted);
    }

    // Runs only with a state while active and started; a zero sample period first sets up the
    // whole state. Elapsed time becomes whole samples and the remainder is carried: period 5120
    // and elapsed 12 give 12288, which is two samples with 2048 kept. The waveform is read once
    // per tick at the current phase, however many samples passed.
    void tick(const PipeContext &ctx, uint8_t elapsed) const override
    {
        pipe_t *p = ctx.pipe;
        LfoState *st = pipe_state_as<LfoState>(ctx.state);
        if (!st || !pipe_is_active(p) || !lfo_get_started(p))
            return;
        if (st->samplePeriod == 0)
            initialise(p, st);

        st->accumulator += uint32_t(elapsed) * 1024;
        const uint32_t samples = st->accumulator / st->samplePeriod;
        if (samples == 0)
            return;
        st->accumulator -= samples * st->samplePeriod;

        const uint8_t waveform = lfo_get_waveform(p);
        const uint16_t value = waveValue(ctx, st->phase);
        // Change is judged on the waveform value; Sample & Hold then sends a fresh sample in its
        // place.
        if (value != st->lastValue) {
            output(ctx, st, waveform == LFO_WAVE_SAMPLE_AND_HOLD ? sampleValue(ctx, st) : value, 0, false);
            st->lastValue = value;
        }

        const uint16_t rate = lfo_get_rate(p);
        // Free running moves the phase by the increment per sample. With sync, each sample lets
        // the tracker steer the clock position towards the clocks received. The phase then moves
        // by that step divided by the rate, the clocks in one cycle.
        if (!lfo_get_sync_to_bpm(p)) {
            st->phase += float(samples) * st->phaseIncrement;
        } else {
            for (uint32_t i = 0; i < samples; ++i) {
                const float step = track(st, st->clockPosition - st->previousClockPosition,
                                         (float(st->clockCount) - st->clockPosition) / float(samples));
                st->previousClockPosition = st->clockPosition;
                st->clockPosition += step;
                // A synced rate of 0 clocks per cycle has no phase to advance.
                if (rate != 0)
                    st->phase += step / float(rate);
            }
        }

        // One-shot (bit 2 of byte 8) stops at the end of the cycle, holding the phase just below
        // 1. Otherwise the phase wraps back into 0-1.
        if (pipe_get_bit8_2(p)) {
            if (st->phase >= 1.0f) {
                st->phase = 0.9999f;
                st->samplePeriod = 0; // initialise afresh on the next start
                lfo_set_started(p, 0);
            }
        } else {
            // A phase this far out only comes from a damaged state; subtracting 1 would no longer
            // change it.
            if (!(st->phase < 16777216.0f))
                st->phase = 0.0f;
            while (st->phase > 1.0f)
                st->phase -= 1.0f;
        }
    }

protected:
    // The Sample & Hold value (14 bits).
    virtual uint16_t sampleValue(const PipeContext &ctx, const LfoState *st) const = 0;

    // Resets timing and phase, recentres the last values and starts. The sample period and the
    // tracker's estimate are kept.
    static void restart(pipe_t *p, LfoState *st)
    {
        st->accumulator = 0;
        st->clockCount = 0;
        st->phase = 0.0f;
        st->clockPosition = 0.0f;
        st->previousClockPosition = 0.0f;
        st->lastValue = st->lastSent = kLfoCentre;
        lfo_set_started(p, 1);
    }

    static bool anyNoteHeld(const LfoState *st)
    {
        return (st->heldNotes[0] | st->heldNotes[1] | st->heldNotes[2] | st->heldNotes[3]) != 0;
    }
    // 128 notes in four 32-bit words: note 70 is bit 6 of word 2.
    static void setNoteHeld(LfoState *st, uint8_t note, bool held)
    {
        const uint32_t bit = 1u << (note & 31);
        uint32_t &word = st->heldNotes[(note >> 5) & 3];
        word = held ? (word | bit) : (word & ~bit);
    }

    // Sends an output value (14 bits) as the mode asks: free running sends the LFO itself, the
    // modulation modes add it to the modulated controller (passive only when that arrives).
    static void output(const PipeContext &ctx, LfoState *st, uint16_t value, uint8_t channel, bool fromInput)
    {
        // Sample & Hold scales its deviation from the centre by the depth byte over 128: value
        // 12288 with depth 64 adds 2048. Other waveforms add their full deviation. In 7-bit mode
        // only the top 7 bits decide whether anything is sent. 14-bit mode compares all 14 bits
        // and adds the LSB on controller cc + 32 when that is below 128. Packets go out on cable
        // 15 as control changes, and both calls here pass channel 0.
        const pipe_t *p = ctx.pipe;
        const uint8_t mode = lfo_get_mode(p);
        const bool sampleAndHold = lfo_get_waveform(p) == LFO_WAVE_SAMPLE_AND_HOLD;
        if (!lfo_get_output_enabled(p))
            return;
        uint16_t out = 0;
        if (mode == kLfoModeFree) {
            if (fromInput && sampleAndHold)
                return;
            out = value;
        } else if (mode == kLfoModeActive || (mode == kLfoModePassive && fromInput)) {
            if (sampleAndHold) {
                const int16_t offset = int16_t((int(value) - kLfoCentre) * pipe_get_sbyte6(p) / 128);
                out = limit14(st->inputValue + offset);
            } else {
                out = limit14(st->inputValue + (int(value) - kLfoCentre));
            }
        } else {
            return;
        }

        const bool fine = pipe_get_bit8_1(p);
        const uint16_t mask = fine ? 0x3FFF : 0x3F80;
        if ((out & mask) == (st->lastSent & mask))
            return;
        st->lastSent = out;
        const uint8_t cc = pipe_get_7bit0(p);
        const uint8_t status = uint8_t(0xB0 + (channel & 0x0F));
        // Example: 8192 sends 64 as the controller value and 0 as the LSB.
        sendTo(ctx, midi_event_t{{0xFB, status, cc, uint8_t((out >> 7) & 0x7F)}});
        if (fine && cc + 32 < 128)
            sendTo(ctx, midi_event_t{{0xFB, status, uint8_t(cc + 32), uint8_t(out & 0x7F)}});
    }

    // Noise draws a new random value on every call. The phase offset is added before the wave is
    // evaluated.
    static uint16_t waveValue(const PipeContext &ctx, float phase)
    {
        const pipe_t *p = ctx.pipe;
        const LfoState *st = pipe_state_as<LfoState>(ctx.state);
        const uint8_t waveform = lfo_get_waveform(p);
        const uint16_t noise = waveform == LFO_WAVE_NOISE ? lfoRandom(ctx) : 0;
        return lfo_wave_value(waveform, phase + st->phaseOffset, pipe_get_sbyte6(p), pipe_get_sbyte7(p), noise);
    }

private:
    // The rate is in 1/1024 Hz, so rate 1024 with a sample step of 0.005 s gives 0.005 cycles per
    // sample.
    static float phaseIncrement(const pipe_t *p, float sampleStep)
    {
        return float(lfo_get_rate(p)) * (1.0f / 1024.0f) * sampleStep;
    }

    static void applyResolution(const pipe_t *p, LfoState *st)
    {
        const uint8_t resolution = lfo_get_resolution(p);
        st->samplePeriod = lfo_sample_period[resolution];
        st->sampleStep = lfo_sample_step[resolution];
        st->phaseIncrement = phaseIncrement(p, st->sampleStep);
    }

    // Fills every runtime field from the record; the held notes are left as they are.
    static void initialise(const pipe_t *p, LfoState *st)
    {
        applyResolution(p, st);
        st->phaseOffset = float(pipe_get_sbyte3(p)) / 256.0f;
        st->accumulator = 0;
        st->phase = 0.0f;
        st->clockPosition = 0.0f;
        st->previousClockPosition = 0.0f;
        st->lastValue = st->lastSent = st->inputValue = kLfoCentre;
        st->inputChannel = 0;
        st->clockCount = 0;
        st->trackerRate = kTrackerRateStart;
        st->trackerPreviousError = 0.0f;
    }

    // Second-order loop that follows the received clocks: `last` is the previous step, `error`
    // the clocks still to catch up per sample. Gives the next step in clocks per sample.
    static float track(LfoState *st, float last, float error)
    {
        // The estimate integrates the gap between the needed and the previous step at gain 0.05.
        // The step adds 0.4 of that gap and damps the change since the step before. Both are
        // clamped to 0.01-12500.
        st->trackerRate = limitTracker(st->trackerRate + (error - last) * 0.05f);
        const float step =
            limitTracker((error - last) * 0.4f + st->trackerRate - (last - st->trackerPreviousError) * 0.00125f);
        st->trackerPreviousError = last;
        return step;
    }
};

class LFOSourcePipe : public LFOPipe
{
public:
    // A source takes no events.
    bool process(const PipeContext &, midi_event_t) const override { return false; }

protected:
    // A new noise value on every call, shaped by bytes 6 and 7.
    uint16_t sampleValue(const PipeContext &ctx, const LfoState *) const override
    {
        const pipe_t *p = ctx.pipe;
        return lfo_wave_value(LFO_WAVE_NOISE, 0.0f, pipe_get_sbyte6(p), pipe_get_sbyte7(p), lfoRandom(ctx));
    }
};

class LFOModifierPipe : public LFOPipe
{
public:
    // Controller cc on channel 1 is taken in and replaced by the modulated output; in 14-bit mode,
    // cc + 32 sets the low 7 bits without sending. Note ons retrigger as configured and mark their
    // note held; note offs unmark it, and release packets clear all. Song Position and Start
    // restart when bit 4 of byte 8 is set. With bit 3, Start and Continue start a stopped LFO and
    // Stop stops it. Timing Clocks feed the sync. All other events are forwarded, and true means
    // the run state changed.
    bool process(const PipeContext &ctx, midi_event_t event) const override
    {
        pipe_t *p = ctx.pipe;
        LfoState *st = pipe_state_as<LfoState>(ctx.state);
        if (!st || !pipe_is_active(p)) {
            sendTo(ctx, event);
            return false;
        }

        const uint8_t cc = pipe_get_7bit0(p);
        if (event.cin() == 0x0B && event.bytes[1] == 0xB0) {
            if (event.bytes[2] == cc) {
                // The new value becomes the MSB; the old low 7 bits stay until an LSB arrives.
                st->inputValue = uint16_t((event.bytes[3] & 0x7F) * 128 + st->inputValue % 128);
                st->inputChannel = 0;
                const bool sampleAndHold = lfo_get_waveform(p) == LFO_WAVE_SAMPLE_AND_HOLD;
                output(ctx, st, sampleAndHold ? sampleValue(ctx, st) : st->lastValue, 0, true);
                return false;
            }
            if (pipe_get_bit8_1(p) && event.bytes[2] == cc + 32 && st->inputChannel == 0) {
                st->inputValue = uint16_t((st->inputValue & ~0x7F) | (event.bytes[3] & 0x7F));
                return false;
            }
            sendTo(ctx, event);
            return false;
        }

        bool changed = false;
        uint8_t channel = 0;
        const uint8_t status = event.bytes[1];
        if (midi_event_is_note_on(event)) {
            const uint8_t note = event.bytes[2] & 0x7F;
            const uint8_t retrigger = lfo_get_retrigger(p);
            if (retrigger == LFO_RETRIGGER_EVERY_NOTE || (retrigger == LFO_RETRIGGER_FIRST_NOTE && !anyNoteHeld(st))) {
                restart(p, st);
                changed = true;
            }
            setNoteHeld(st, note, true);
        } else if (midi_event_is_note_off(event)) {
            setNoteHeld(st, event.bytes[2] & 0x7F, false);
        } else if (midi_event_release_channel(event, &channel)) {
            st->heldNotes[0] = st->heldNotes[1] = st->heldNotes[2] = st->heldNotes[3] = 0;
        } else if (midi_event_is_system_common(event)) {
            if (pipe_get_bit8_4(p) && status == kStatusSongPosition) {
                restart(p, st);
                changed = true;
            }
        } else if (event.cin() == 0x0F) {
            const bool followTransport = pipe_get_bit8_3(p);
            const bool started = lfo_get_started(p);
            switch (status) {
            case kStatusClock:
                ++st->clockCount;
                break;
            case kStatusStart:
                if (followTransport && !started) {
                    startFromTransport(p, st);
                    changed = true;
                }
                if (pipe_get_bit8_4(p)) {
                    restart(p, st);
                    changed = true;
                }
                break;
            case kStatusContinue:
                if (followTransport && !started) {
                    startFromTransport(p, st);
                    changed = true;
                }
                break;
            case kStatusStop:
                if (followTransport && started) {
                    lfo_set_started(p, 0);
                    changed = true;
                }
                break;
            default:
                break;
            }
        }
        sendTo(ctx, event);
        return changed;
    }

protected:
    // The modifier samples the controller it is modulating.
    uint16_t sampleValue(const PipeContext &, const LfoState *st) const override { return st->inputValue; }

private:
    // Keeps the phase and clock count and restarts only the tracker's estimate.
    static void startFromTransport(pipe_t *p, LfoState *st)
    {
        lfo_set_started(p, 1);
        st->trackerRate = kTrackerRateStart;
        st->trackerPreviousError = 0.0f;
    }
};

// ---- Note Length -----------------------------------------------------------------------------

constexpr uint16_t kNoteRingSlots = 45; // holds 44 notes

// KeyHeld means the key is down. EndedWhileHeld means the length ran out before the key came up.
// Sounding means a note on was sent with no note off yet.
enum : uint8_t {
    kNoteKeyHeld = 0x01,
    kNoteEndedWhileHeld = 0x02,
    kNoteSounding = 0x04,
};

struct NoteEntry
{
    uint16_t start; // clock count or milliseconds
    uint8_t note;
    uint8_t velocity; // to play, or to put into the note off
    uint8_t channel;
    uint8_t flags;
};

struct NoteLengthState
{
    uint16_t clockCount; // Timing Clocks received (sync on), wrapping
    uint16_t lastClockTime; // ms
    uint16_t lastTickTime; // ms
    RingHeader ring;
    NoteEntry entries[kNoteRingSlots];
};
static_assert(sizeof(NoteLengthState) == 280, "the note ring fills the slot's state");

// Packets the pipe creates itself travel on cable 15.
midi_event_t lengthNoteOff(const NoteEntry &e, uint8_t velocity)
{
    return midi_event_t{{0xF8, uint8_t(0x80 | (e.channel & 0x0F)), e.note, velocity}};
}

class NoteLengthPipe : public midilib::BasePipe
{
public:
    // Equal values are ignored. Changing the trigger or switching sync ends every note first,
    // since the stored start times and flags belong to the old setting. Switching sync also loads
    // the default length for the new unit, clocks or milliseconds.
    void setParam(const PipeContext &ctx, int param, int value) const override
    {
        if (getParam(ctx, param) == value)
            return;
        pipe_t *p = ctx.pipe;
        const bool live = ctx.transport && ctx.state;
        switch (param) {
        case 0:
            if (live && value != 0 && !pipe_get_bypass(p))
                releaseAll(ctx);
            BasePipe::setParam(ctx, param, value);
            break;
        case 1:
            pipe_set_word0(p, uint16_t(value));
            break;
        case 2:
            pipe_set_byte4(p, uint8_t(value));
            break;
        case 3:
            if (live)
                releaseAll(ctx);
            note_length_set_trigger(p, value);
            break;
        case 4:
            if (live)
                releaseAll(ctx);
            pipe_set_word0(p, value != 0 ? NOTE_LENGTH_SYNCED_DEFAULT : NOTE_LENGTH_MS_DEFAULT);
            note_length_set_sync(p, value != 0);
            break;
        case 5:
            pipe_set_word6(p, uint16_t(value));
            break;
        default:
            break;
        }
    }

    int getParam(const PipeContext &ctx, int param) const override
    {
        const pipe_t *p = ctx.pipe;
        switch (param) {
        case 0:
            return BasePipe::getParam(ctx, param);
        case 1:
            return pipe_get_word0(p);
        case 2:
            return pipe_get_sbyte4(p);
        case 3:
            return note_length_get_trigger(p);
        case 4:
            return note_length_get_sync(p) ? 1 : 0;
        case 5:
            return pipe_get_word6(p);
        default:
            return 0;
        }
    }

    // Length in ms is v * v * 3999 / 16129 + 1, where 16129 is 127 squared, so 0 gives 1, 64 gives
    // 1016 and 127 gives 4000. Gate spreads 0-127 over 0-255 with rounding, so 64 gives 129. Decay
    // runs from 1 to 60000 ms on the same square curve.
    bool applyMappedValue(const PipeContext &ctx, MidiPipesEditor &editor, uint16_t recordIndex, uint32_t mapping0,
                          uint32_t mapping1, uint8_t value) const override
    {
        if (BasePipe::applyMappedValue(ctx, editor, recordIndex, mapping0, mapping1, value))
            return true;
        const int param = midilib::mappingParam(mapping1);
        // Mapped values are 7-bit; a larger byte holds at the top instead of overflowing v * v * 59999.
        const int v = std::min<int>(value, 127);
        int wanted = 0;
        switch (param) {
        case 1:
            wanted = note_length_get_sync(ctx.pipe) ? clock_table_mapped_division(uint8_t(v)) : v * v * 3999 / 16129 + 1;
            break;
        case 2:
            wanted = (v * 255 + 126) / 127;
            break;
        case 3:
        case 4:
            wanted = v > 63 ? 1 : 0;
            break;
        case 5:
            wanted = v * v * 59999 / 16129 + 1;
            break;
        default:
            return false;
        }
        return midilib::mappedWrite(*this, ctx, editor, param, wanted);
    }

    // Release packets are swallowed. All Notes Off (controller 123) is forwarded, and that
    // channel's entries are dropped with no further note offs. Note ons and note offs go through
    // the ring. With sync on, each Timing Clock advances the count and ends due notes before the
    // clock itself is forwarded.
    bool process(const PipeContext &ctx, midi_event_t event) const override
    {
        const pipe_t *p = ctx.pipe;
        NoteLengthState *st = pipe_state_as<NoteLengthState>(ctx.state);
        if (!st || !ctx.environment || !pipe_is_active(p)) {
            sendTo(ctx, event);
            return false;
        }
        uint8_t channel = 0;
        if (midi_event_channel_reset(event, &channel))
            return false;
        if (event.cin() == 0x0B && event.bytes[2] == 123) {
            const uint8_t ch = event.bytes[1] & 0x0F;
            sendTo(ctx, event);
            ring(st).removeIf([ch](const NoteEntry &e) { return e.channel == ch; });
            return false;
        }
        if (midi_event_is_note_on(event)) {
            noteOn(ctx, st, event);
            return false;
        }
        if (midi_event_is_note_off(event)) {
            noteOff(ctx, st, event);
            return false;
        }
        if (midi_event_kind(event) == MIDI_KIND_CLOCK && note_length_get_sync(p)) {
            ++st->clockCount;
            st->lastClockTime = ctx.environment->clockMs();
            endDueNotes(ctx, st, st->clockCount);
        }
        sendTo(ctx, event);
        return false;
    }

    // Does its work at most once per millisecond value. Without sync, notes end by milliseconds;
    // with sync, a second without a Timing Clock ends everything.
    void tick(const PipeContext &ctx, uint8_t) const override
    {
        NoteLengthState *st = pipe_state_as<NoteLengthState>(ctx.state);
        if (!st || !ctx.environment)
            return;
        const uint16_t now = ctx.environment->clockMs();
        if (now == st->lastTickTime)
            return;
        st->lastTickTime = now;
        if (!note_length_get_sync(ctx.pipe)) {
            endDueNotes(ctx, st, now);
        } else if (uint16_t(now - st->lastClockTime) >= 1000) {
            // No clock for a second: the clock has stopped.
            releaseAll(ctx);
            st->lastClockTime = now;
        }
    }

private:
    static EntryRing<NoteEntry> ring(NoteLengthState *st)
    {
        return EntryRing<NoteEntry>(&st->ring, st->entries, kNoteRingSlots);
    }

    // length x gate x 2 / 255 in the unit of the length, held in 16 bits like the ages.
    static uint16_t gateTime(const pipe_t *p)
    {
        return uint16_t(uint32_t(pipe_get_word0(p)) * pipe_get_sbyte4(p) * 2 / 255);
    }

    // The engine's release packet for all channels, then the ring is emptied.
    static void releaseAll(const PipeContext &ctx)
    {
        sendTo(ctx, midi_event_t{{0x00, 0x8F, 0x00, 0x01}});
        if (NoteLengthState *st = pipe_state_as<NoteLengthState>(ctx.state))
            ring(st).clear();
    }

    static uint16_t now(const PipeContext &ctx, const NoteLengthState *st)
    {
        return note_length_get_sync(ctx.pipe) ? st->clockCount : ctx.environment->clockMs();
    }

    // An entry is due when its age, wrapping in 16 bits, reaches the gate time: start 65500 and
    // now 214 give age 250. A due note whose key is still down keeps its entry, marked only as
    // ended while held, so the later note off still finds it.
    static void endDueNotes(const PipeContext &ctx, NoteLengthState *st, uint16_t now)
    {
        const uint16_t gate = gateTime(ctx.pipe);
        ring(st).removeIf([&](NoteEntry &e) {
            if (!(e.flags & kNoteSounding) || uint16_t(now - e.start) < gate)
                return false;
            sendTo(ctx, lengthNoteOff(e, e.velocity));
            if (e.flags & kNoteKeyHeld) {
                e.flags = kNoteEndedWhileHeld;
                return false;
            }
            return true;
        });
    }

    // Index of the oldest entry for the note and channel, or -1 if there is none.
    static int find(NoteLengthState *st, uint8_t note, uint8_t channel)
    {
        return ring(st).findFromFront([&](const NoteEntry &e) { return e.note == note && e.channel == channel; });
    }

    // With the note-on trigger, a sounding entry of the same note is ended and replaced. Its note
    // off uses velocity 0 if its key is still down, else its stored release velocity. The note on
    // is then sent and the length counts from now. With the note-off trigger, the note on is
    // withheld and its time in ms and velocity are kept for the release. A full ring drops its
    // oldest entry, ending it first if it is sounding.
    static void noteOn(const PipeContext &ctx, NoteLengthState *st, midi_event_t event)
    {
        const bool onRelease = note_length_get_trigger(ctx.pipe) == NOTE_LENGTH_TRIGGER_NOTE_OFF;
        const uint8_t note = event.bytes[2];
        const uint8_t channel = event.bytes[1] & 0x0F;
        EntryRing<NoteEntry> notes = ring(st);
        int at = find(st, note, channel);

        if (!onRelease && at >= 0 && (notes.at(uint16_t(at)).flags & kNoteSounding)) {
            const NoteEntry &old = notes.at(uint16_t(at));
            sendTo(ctx, lengthNoteOff(old, (old.flags & kNoteKeyHeld) ? 0 : old.velocity));
            notes.erase(uint16_t(at));
            at = -1;
        }
        if (at >= 0) {
            NoteEntry &e = notes.at(uint16_t(at));
            e.flags = onRelease ? uint8_t(e.flags | kNoteKeyHeld) : uint8_t(kNoteKeyHeld | kNoteSounding);
        } else {
            if (notes.full()) {
                NoteEntry oldest{};
                notes.popFront(&oldest);
                if (oldest.flags & kNoteSounding)
                    sendTo(ctx, lengthNoteOff(oldest, 0));
            }
            NoteEntry fresh{};
            fresh.flags = onRelease ? uint8_t(kNoteKeyHeld) : uint8_t(kNoteKeyHeld | kNoteSounding);
            notes.pushBack(fresh);
            // The entry just pushed is the last one, so an always-true search from the back finds
            // its index.
            at = notes.findFromBack([](const NoteEntry &) { return true; });
        }

        NoteEntry &e = notes.at(uint16_t(at));
        e.start = onRelease ? ctx.environment->clockMs() : now(ctx, st);
        e.note = note;
        e.channel = channel;
        e.velocity = onRelease ? event.bytes[3] : 0;
        if (!onRelease)
            sendTo(ctx, event);
    }

    // A note off with no entry is forwarded; otherwise it is consumed. Note-off trigger example:
    // decay 1000 ms, key held 250 ms and velocity 100 give 750 * 100 / 1000 = 75 for the note
    // played on release, which then ends after the length. With the note-on trigger, the release
    // velocity is kept for the coming note off, or the entry is dropped if its length already ran
    // out.
    static void noteOff(const PipeContext &ctx, NoteLengthState *st, midi_event_t event)
    {
        const uint8_t note = event.bytes[2];
        const uint8_t channel = event.bytes[1] & 0x0F;
        // A note on with velocity 0 counts as a note off with release velocity 0.
        const uint8_t releaseVelocity = event.cin() == 0x08 ? event.bytes[3] : 0;
        const int at = find(st, note, channel);
        if (at < 0) {
            sendTo(ctx, event);
            return;
        }
        EntryRing<NoteEntry> notes = ring(st);
        NoteEntry &e = notes.at(uint16_t(at));

        if (note_length_get_trigger(ctx.pipe) == NOTE_LENGTH_TRIGGER_NOTE_OFF) {
            // The velocity decays linearly over `decay` ms of holding the key; a decay of 0
            // leaves nothing to play.
            const uint16_t decay = pipe_get_word6(ctx.pipe);
            const uint16_t held = uint16_t(ctx.environment->clockMs() - e.start);
            const uint32_t remaining = held < decay ? uint32_t(decay - held) : 0;
            const uint32_t velocity = decay == 0 ? 0 : remaining * e.velocity / decay;
            if (e.flags & kNoteSounding)
                sendTo(ctx, lengthNoteOff(e, e.velocity));
            if (velocity != 0) {
                sendTo(ctx, midi_event_t{{0xF9, uint8_t(0x90 | channel), note, uint8_t(velocity)}});
                e.flags = kNoteSounding;
                e.velocity = releaseVelocity;
                e.start = now(ctx, st);
            } else {
                notes.erase(uint16_t(at));
            }
            return;
        }

        if (!(e.flags & kNoteEndedWhileHeld)) {
            e.velocity = releaseVelocity;
            e.flags = uint8_t(e.flags & ~kNoteKeyHeld);
        } else {
            notes.erase(uint16_t(at));
        }
    }
};

// One object per kind, with all per-slot data arriving through PipeContext.
const BPMPipe bpmPipe;
const LFOSourcePipe lfoSourcePipe;
const LFOModifierPipe lfoModifierPipe;
const NoteLengthPipe noteLengthPipe;

} // namespace

// Stores each kind's object at its PIPE_TYPE_ index; table must have room for each of those
// indices.
void registerClockedPipes(const midilib::IPipe **table)
{
    table[PIPE_TYPE_CLOCK] = &bpmPipe;
    table[PIPE_TYPE_LFO_SOURCE] = &lfoSourcePipe;
    table[PIPE_TYPE_LFO_MODIFIER] = &lfoModifierPipe;
    table[PIPE_TYPE_NOTE_LENGTH] = &noteLengthPipe;
}
