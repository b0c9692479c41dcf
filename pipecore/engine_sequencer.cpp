// Engine objects of the Note Repeater and Arpeggiator kinds: clocked note generators that absorb
// the notes reaching them, keep them in a held-note table and make a step every time-division
// MIDI clocks, with swing and accent on every second step of a pair.

#include "pipecore/enginekinds.h"

#include "pipecore/enginestate.h"
#include "pipecore/mappedvalue.h"
#include "pipecore/midipipeseditor.h"
#include "pipecore/records_arpeggiator.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace {

// Runtime state of both kinds in the slot's PipeState. The repeater uses the fields up to
// secondStep; the arpeggiator all of them.
struct SequencerState
{
    HeldNoteTable held;
    uint16_t clockPosition;    // MIDI clocks, modulo kClockWrap
    uint16_t swingDelay;       // engine units until a delayed second step; 0 = none pending
    uint16_t stepTimer;        // engine units since the last first step of a pair
    uint16_t noteOffCountdown; // clocks (quantized) or engine units until the step's release; 0 = none
    uint8_t velocity;          // of the notes played, from the last note on or pressure
    uint8_t secondStep;        // 1: the next step is the swung, accented one
    uint16_t cursor;           // held-pair position (note * 16 + channel) of the last chosen pair + 1; 0 = none
    uint8_t currentNote;       // sounding arpeggio note, 255 = none
    uint8_t currentChannel;    // its channel + 1; 0 = none
    uint8_t repetitionsLeft;   // further plays of the current note
    int8_t octave;             // current octave offset
    uint8_t patternFlags;      // kPattern* bits
};
static_assert(offsetof(SequencerState, clockPosition) == 256, "the held notes fill the first 256 bytes");

constexpr uint16_t kClockWrap = 1536;     // the clock position counts 16 bars of MIDI clocks
constexpr int kSwingDivisor = 320;        // swing 255 delays the second step by about 0.8 step
constexpr int kPairCount = 128 * 16;      // (note, channel) pairs

constexpr uint8_t kPatternStarted = 0x80;
constexpr uint8_t kPatternFalling = 0x02; // direction of patterns 7, 9, 12 and 13
constexpr uint8_t kPatternPhase = 0x01;   // second half of a bounce (2-5) or pedal alternation (6-9)

// Packet heads of the notes the kinds produce: the repeater and the chord step play on cable 15,
// the single arpeggio notes and their note offs on cable 0.
constexpr uint8_t kRepeatNoteOnHead = 0xF9;
constexpr uint8_t kArpNoteOnHead = 0x09;
constexpr uint8_t kArpNoteOffHead = 0x08;

// Parameter indices.
enum : int {
    kParamBypass = 0,
    kParamTimeDivision = 1,
    kParamNoteLength = 2,
    kParamQuantize = 3,
    kParamSwing = 4,
    kParamAccent = 5,
    kParamType = 6,
    kParamOctaveRange = 7,
    kParamRepetitions = 8,
    kParamRetriggerOctave = 9,
    kParamRetriggerRepetitions = 10,
    kParamStepsPerOctave = 11,
};

SequencerState *sequencerState(const PipeContext &ctx) { return pipe_state_as<SequencerState>(ctx.state); }

void sendIfAny(IMidiEventTransport *out, uint8_t head, uint8_t status, uint8_t b2, uint8_t b3)
{
    if (out)
        out->send({{head, status, b2, b3}});
}

// The held (note, channel) pairs in ascending position order, snapshot of the table.
class HeldPairs
{
public:
    explicit HeldPairs(const HeldNoteTable &table)
    {
        for (int note = 0; note < 128; ++note) {
            const uint16_t mask = table.masks[note];
            if (!mask)
                continue;
            for (int channel = 0; channel < 16; ++channel) {
                if (mask & (1u << channel))
                    m_positions[m_count++] = uint16_t(note * 16 + channel);
            }
        }
    }

    int count() const { return m_count; }
    int position(int index) const { return m_positions[index]; }
    // Index of the first pair above `position`; count() when there is none.
    int indexAfter(int position) const
    {
        return int(std::upper_bound(m_positions, m_positions + m_count, position) - m_positions);
    }
    // Index of the last pair below `position`; -1 when there is none.
    int indexBefore(int position) const
    {
        return int(std::lower_bound(m_positions, m_positions + m_count, position) - m_positions) - 1;
    }

private:
    uint16_t m_positions[kPairCount];
    int m_count = 0;
};

bool noteHeldOn(const HeldNoteTable &table, int note, int channel)
{
    return note >= 0 && note < 128 && channel >= 0 && channel < 16 && (table.masks[note] & (1u << channel));
}

// ---- Note Repeater ------------------------------------------------------------------------------

class NoteRepeaterPipe : public midilib::BasePipe
{
public:
    void setParam(const PipeContext &ctx, int param, int value) const override;
    int getParam(const PipeContext &ctx, int param) const override;
    bool process(const PipeContext &ctx, midi_event_t event) const override;
    bool applyMappedValue(const PipeContext &ctx, MidiPipesEditor &editor, uint16_t recordIndex, uint32_t mapping0,
                          uint32_t mapping1, uint8_t value) const override;
    void tick(const PipeContext &ctx, uint8_t elapsed) const override;

    // Back to the first step of a pair with no swing pending.
    virtual void resetSteps(SequencerState *s) const;
    // Sounds one step.
    virtual void playStep(IMidiEventTransport *out, IMidiEnvironment *env, SequencerState *s, const pipe_t *record,
                          bool accent) const;
    // A key was released (the note is still in the held notes).
    virtual void releaseKey(const PipeContext &ctx, midi_event_t noteOff) const;
    // Ends what the last step sounded.
    virtual void releaseStep(IMidiEventTransport *out, SequencerState *s, const pipe_t *record) const;

protected:
    // Ends whatever sounds under the step state that a Start is about to reset; the repeater's
    // release does not depend on that state, so it has nothing to do.
    virtual void releaseBeforeRestart(IMidiEventTransport *, SequencerState *, const pipe_t *) const {}

private:
    void followClockOnly(SequencerState *s, const pipe_t *record, int kind, midi_event_t event) const;
    void clockStep(const PipeContext &ctx, SequencerState *s) const;
    void playSecondStep(IMidiEventTransport *out, IMidiEnvironment *env, SequencerState *s,
                        const pipe_t *record) const;
};

// A time division of 0 makes no steps; the song position then only keeps the clock count.
uint16_t alignedClockPosition(const pipe_t *record, midi_event_t songPosition)
{
    const uint32_t clocks = uint32_t((songPosition.bytes[2] & 0x7F) | (songPosition.bytes[3] & 0x7F) << 7) * 6u;
    const uint16_t division = pipe_get_word0(record);
    return uint16_t(division ? clocks % division : clocks % kClockWrap);
}

void NoteRepeaterPipe::setParam(const PipeContext &ctx, int param, int value) const
{
    pipe_t *p = ctx.pipe;
    if (!p)
        return;
    switch (param) {
    case kParamBypass: {
        SequencerState *s = sequencerState(ctx);
        if (value != 0 && !pipe_get_bypass(p) && s && ctx.transport) {
            releaseStep(ctx.transport, s, p);
            resetSteps(s);
            s->noteOffCountdown = 0;
        }
        pipe_set_bypass(p, value);
        break;
    }
    case kParamTimeDivision:
        pipe_set_word0(p, uint16_t(value));
        break;
    case kParamNoteLength:
        note_repeater_set_note_length(p, value);
        break;
    case kParamQuantize:
        note_repeater_set_quantize_note_ends(p, value != 0);
        note_repeater_set_note_length(p, value != 0 ? NOTE_REPEATER_QUANTIZED_LENGTH_DEFAULT
                                                    : NOTE_REPEATER_UNQUANTIZED_LENGTH_DEFAULT);
        break;
    case kParamSwing:
        pipe_set_byte3(p, uint8_t(value));
        break;
    case kParamAccent:
        pipe_set_byte4(p, uint8_t(value));
        break;
    default:
        break;
    }
}

int NoteRepeaterPipe::getParam(const PipeContext &ctx, int param) const
{
    const pipe_t *p = ctx.pipe;
    if (!p)
        return 0;
    switch (param) {
    case kParamBypass:
        return pipe_get_bypass(p) ? 1 : 0;
    case kParamTimeDivision:
        return pipe_get_word0(p);
    case kParamNoteLength:
        return note_repeater_get_note_length(p);
    case kParamQuantize:
        return note_repeater_get_quantize_note_ends(p) ? 1 : 0;
    case kParamSwing:
        return pipe_get_sbyte3(p);
    case kParamAccent:
        return pipe_get_sbyte4(p);
    default:
        return 0;
    }
}

bool NoteRepeaterPipe::applyMappedValue(const PipeContext &ctx, MidiPipesEditor &editor, uint16_t recordIndex,
                                        uint32_t mapping0, uint32_t mapping1, uint8_t value) const
{
    if (BasePipe::applyMappedValue(ctx, editor, recordIndex, mapping0, mapping1, value))
        return true;
    if (!ctx.pipe)
        return false;
    // Mapped values are 7-bit; a larger byte must not index past the clock table.
    const uint8_t v = std::min<uint8_t>(value, 127);
    const int param = midilib::mappingParam(mapping1);
    int wanted = 0;
    switch (param) {
    case kParamTimeDivision:
        wanted = clock_table_mapped_division(v);
        break;
    case kParamNoteLength:
        wanted = note_repeater_get_quantize_note_ends(ctx.pipe) ? clock_table_mapped_division(v) : v * v * 12496 / 16129 + 4;
        break;
    case kParamQuantize:
        wanted = v > 63 ? 1 : 0;
        break;
    case kParamSwing:
    case kParamAccent:
        wanted = v * 255 / 127;
        break;
    default:
        return false;
    }
    return midilib::mappedWrite(*this, ctx, editor, param, wanted);
}

void NoteRepeaterPipe::followClockOnly(SequencerState *s, const pipe_t *record, int kind, midi_event_t event) const
{
    switch (kind) {
    case MIDI_KIND_SONG_POSITION:
        s->clockPosition = alignedClockPosition(record, event);
        break;
    case MIDI_KIND_CLOCK:
        s->clockPosition = uint16_t((s->clockPosition + 1) % kClockWrap);
        break;
    case MIDI_KIND_START:
        s->clockPosition = 0;
        break;
    default:
        break;
    }
}

bool NoteRepeaterPipe::process(const PipeContext &ctx, midi_event_t event) const
{
    SequencerState *s = sequencerState(ctx);
    const pipe_t *record = ctx.pipe;
    if (!s || !record)
        return BasePipe::process(ctx, event);

    const int kind = midi_event_kind(event);
    if (!pipe_is_active(record) || !ctx.environment) {
        followClockOnly(s, record, kind, event);
        held_notes_track(&s->held, event);
        BasePipe::process(ctx, event);
        return false;
    }

    switch (kind) {
    case MIDI_KIND_NOTE_ON:
        s->velocity = event.bytes[3];
        held_notes_track(&s->held, event);
        return false;
    case MIDI_KIND_NOTE_OFF:
        releaseKey(ctx, event);
        held_notes_track(&s->held, event);
        return false;
    case MIDI_KIND_CHANNEL_PRESSURE:
        s->velocity = event.bytes[2] ? event.bytes[2] : 1;
        break;
    case MIDI_KIND_POLY_PRESSURE:
        s->velocity = event.bytes[3] ? event.bytes[3] : 1;
        break;
    case MIDI_KIND_SONG_POSITION:
        if (s->noteOffCountdown)
            releaseStep(ctx.transport, s, record);
        s->clockPosition = alignedClockPosition(record, event);
        s->stepTimer = 0;
        s->noteOffCountdown = 0;
        s->swingDelay = 0;
        s->secondStep = 0;
        break;
    case MIDI_KIND_CLOCK:
        clockStep(ctx, s);
        break;
    case MIDI_KIND_START:
        s->clockPosition = 0;
        releaseBeforeRestart(ctx.transport, s, record);
        resetSteps(s);
        break;
    default:
        break;
    }
    BasePipe::process(ctx, event);
    return false;
}

void NoteRepeaterPipe::clockStep(const PipeContext &ctx, SequencerState *s) const
{
    const pipe_t *record = ctx.pipe;
    const uint16_t division = pipe_get_word0(record);
    if (division != 0 && s->clockPosition % division == 0) {
        if (!s->secondStep) {
            s->stepTimer = 0;
            if (s->noteOffCountdown)
                releaseStep(ctx.transport, s, record);
            playStep(ctx.transport, ctx.environment, s, record, false);
            s->noteOffCountdown = note_repeater_get_note_length(record);
            s->secondStep = 1;
        } else {
            s->swingDelay = uint16_t(pipe_get_sbyte3(record) * s->stepTimer / kSwingDivisor);
            if (s->swingDelay == 0)
                playSecondStep(ctx.transport, ctx.environment, s, record);
            s->secondStep = 0;
        }
    }
    if (note_repeater_get_quantize_note_ends(record) && s->noteOffCountdown) {
        if (--s->noteOffCountdown == 0)
            releaseStep(ctx.transport, s, record);
    }
    s->clockPosition = uint16_t((s->clockPosition + 1) % kClockWrap);
}

void NoteRepeaterPipe::playSecondStep(IMidiEventTransport *out, IMidiEnvironment *env, SequencerState *s,
                                      const pipe_t *record) const
{
    if (s->noteOffCountdown)
        releaseStep(out, s, record);
    playStep(out, env, s, record, true);
    s->swingDelay = 0;
    s->noteOffCountdown = note_repeater_get_note_length(record);
}

void NoteRepeaterPipe::tick(const PipeContext &ctx, uint8_t elapsed) const
{
    SequencerState *s = sequencerState(ctx);
    const pipe_t *record = ctx.pipe;
    if (!s || !record || !ctx.environment)
        return;
    if (s->swingDelay) {
        if (s->swingDelay > elapsed)
            s->swingDelay = uint16_t(s->swingDelay - elapsed);
        else
            playSecondStep(ctx.transport, ctx.environment, s, record);
    }
    if (!note_repeater_get_quantize_note_ends(record) && s->noteOffCountdown) {
        if (s->noteOffCountdown > elapsed) {
            s->noteOffCountdown = uint16_t(s->noteOffCountdown - elapsed);
        } else {
            releaseStep(ctx.transport, s, record);
            s->noteOffCountdown = 0;
        }
    }
    s->stepTimer = uint16_t(s->stepTimer + elapsed);
}

void NoteRepeaterPipe::resetSteps(SequencerState *s) const
{
    s->swingDelay = 0;
    s->stepTimer = 0;
    s->secondStep = 0;
}

void NoteRepeaterPipe::playStep(IMidiEventTransport *out, IMidiEnvironment *, SequencerState *s,
                                const pipe_t *record, bool accent) const
{
    const uint8_t velocity = accent ? accent_velocity(record, s->velocity) : s->velocity;
    if (velocity == 0)
        return;
    for (int note = 0; note < 128; ++note) {
        const uint16_t mask = s->held.masks[note];
        for (int channel = 0; mask && channel < 16; ++channel) {
            if (mask & (1u << channel))
                sendIfAny(out, kRepeatNoteOnHead, uint8_t(0x90 | channel), uint8_t(note), velocity);
        }
    }
}

void NoteRepeaterPipe::releaseKey(const PipeContext &ctx, midi_event_t noteOff) const
{
    BasePipe::process(ctx, noteOff);
}

void NoteRepeaterPipe::releaseStep(IMidiEventTransport *out, SequencerState *, const pipe_t *) const
{
    send_release_all(out);
}

// ---- Arpeggiator --------------------------------------------------------------------------------

// A pattern move: the index of the chosen held pair, whether the cycle started over and, for
// the Up and Down moves, whether it reached the last pair in its direction.
struct PatternMove
{
    int index = 0;
    bool wrapped = false;
    bool turn = false;
};

class ArpeggiatorPipe : public NoteRepeaterPipe
{
public:
    void setParam(const PipeContext &ctx, int param, int value) const override;
    int getParam(const PipeContext &ctx, int param) const override;
    bool applyMappedValue(const PipeContext &ctx, MidiPipesEditor &editor, uint16_t recordIndex, uint32_t mapping0,
                          uint32_t mapping1, uint8_t value) const override;

    void resetSteps(SequencerState *s) const override;
    void playStep(IMidiEventTransport *out, IMidiEnvironment *env, SequencerState *s, const pipe_t *record,
                  bool accent) const override;
    void releaseKey(const PipeContext &ctx, midi_event_t noteOff) const override;
    void releaseStep(IMidiEventTransport *out, SequencerState *s, const pipe_t *record) const override;

protected:
    void releaseBeforeRestart(IMidiEventTransport *out, SequencerState *s, const pipe_t *record) const override;

private:
    static uint8_t stepVelocity(const SequencerState *s, const pipe_t *record, bool accent)
    {
        return accent ? accent_velocity(record, s->velocity) : s->velocity;
    }
    static void resetPattern(SequencerState *s, const pipe_t *record);
    static void advanceOctave(SequencerState *s, const pipe_t *record);
    static void sendSoundingNoteOff(IMidiEventTransport *out, const SequencerState *s, const pipe_t *record);
    // The next (note, channel) to play for the patterns that play one pair at a time; false when
    // nothing is held.
    static bool choosePair(SequencerState *s, const pipe_t *record, int *note, int *channel);
    static PatternMove movePattern(SequencerState *s, uint8_t type, const HeldPairs &pairs);
    void chordStep(IMidiEventTransport *out, SequencerState *s, const pipe_t *record, bool accent) const;
    void randomStep(IMidiEventTransport *out, IMidiEnvironment *env, SequencerState *s, const pipe_t *record,
                    bool accent) const;
};

int ArpeggiatorPipe::getParam(const PipeContext &ctx, int param) const
{
    const pipe_t *p = ctx.pipe;
    if (!p)
        return 0;
    switch (param) {
    case kParamType:
        return arpeggiator_get_type(p);
    case kParamOctaveRange:
        return arpeggiator_get_octave_range(p);
    case kParamRepetitions:
        return pipe_get_nibble9_plus1(p);
    case kParamRetriggerOctave:
        return (arp_get_flags(p) & ARP_FLAG_RETRIGGER_OCTAVE) ? 1 : 0;
    case kParamRetriggerRepetitions:
        return 1; // the hub answers 1 whatever the flag holds
    case kParamStepsPerOctave:
        return arpeggiator_get_steps_per_octave(p);
    default:
        return NoteRepeaterPipe::getParam(ctx, param);
    }
}

void ArpeggiatorPipe::setParam(const PipeContext &ctx, int param, int value) const
{
    pipe_t *p = ctx.pipe;
    // A write of the value getParam already gives is no write (note that parameter 7 reads as the
    // signed range but is written as range + 8, and parameter 10 always reads 1).
    if (!p || value == getParam(ctx, param))
        return;
    SequencerState *s = sequencerState(ctx);
    switch (param) {
    case kParamBypass: {
        const bool switchingOn = value != 0 && !pipe_get_bypass(p) && s && ctx.transport;
        NoteRepeaterPipe::setParam(ctx, param, value);
        if (switchingOn) {
            s->repetitionsLeft = 0;
            s->octave = 0;
            s->cursor = 0;
            s->currentNote = 0;
            s->currentChannel = 0;
            s->patternFlags = 0;
        }
        break;
    }
    case kParamType:
        if (value < 0 || value >= ARP_TYPE_COUNT)
            return;
        if (ctx.transport && s)
            send_release_all(ctx.transport);
        arpeggiator_set_type(p, uint8_t(value));
        break;
    case kParamOctaveRange: {
        if (value < 0 || value > 15)
            return;
        const int range = value - 8;
        arpeggiator_set_octave_range(p, int8_t(range));
        if (s) {
            const int octave = std::clamp<int>(s->octave, std::min(0, range), std::max(0, range));
            if (octave != s->octave) {
                if (ctx.transport)
                    releaseStep(ctx.transport, s, p);
                s->octave = int8_t(octave);
            }
        }
        break;
    }
    case kParamRepetitions:
        if (value < 1 || value > 16)
            return;
        pipe_set_nibble9_minus1(p, uint8_t(value));
        break;
    case kParamRetriggerOctave:
        arpeggiator_set_retrigger_flags(
            p, uint8_t((arp_get_flags(p) & ARP_FLAG_RETRIGGER_REPETITIONS) | (value != 0 ? ARP_FLAG_RETRIGGER_OCTAVE : 0)));
        break;
    case kParamRetriggerRepetitions:
        arpeggiator_set_retrigger_flags(
            p, uint8_t((arp_get_flags(p) & ARP_FLAG_RETRIGGER_OCTAVE) | (value != 0 ? ARP_FLAG_RETRIGGER_REPETITIONS : 0)));
        break;
    case kParamStepsPerOctave:
        if (value < 1 || value > 16)
            return;
        if (value != arpeggiator_get_steps_per_octave(p)) {
            if (ctx.transport && s)
                releaseStep(ctx.transport, s, p);
            arpeggiator_set_steps_per_octave(p, uint8_t(value));
        }
        break;
    default:
        NoteRepeaterPipe::setParam(ctx, param, value);
        break;
    }
}

bool ArpeggiatorPipe::applyMappedValue(const PipeContext &ctx, MidiPipesEditor &editor, uint16_t recordIndex,
                                       uint32_t mapping0, uint32_t mapping1, uint8_t value) const
{
    const int param = midilib::mappingParam(mapping1);
    if (param < kParamType || param > kParamStepsPerOctave || !ctx.pipe)
        return NoteRepeaterPipe::applyMappedValue(ctx, editor, recordIndex, mapping0, mapping1, value);

    const uint8_t v = std::min<uint8_t>(value, 127);
    const pipe_t *p = ctx.pipe;
    int wanted = 0;
    int stored = 0;
    switch (param) {
    case kParamType:
        wanted = (v * 14 + 7) >> 7;
        stored = arpeggiator_get_type(p);
        break;
    case kParamOctaveRange:
        wanted = v * 14 / 127 + 1;
        stored = arpeggiator_get_octave_range(p) + 8;
        break;
    case kParamRepetitions:
        wanted = v / 8 + 1;
        stored = pipe_get_nibble9_plus1(p);
        break;
    case kParamRetriggerOctave:
        wanted = v > 63 ? 1 : 0;
        stored = (arp_get_flags(p) & ARP_FLAG_RETRIGGER_OCTAVE) ? 1 : 0;
        break;
    case kParamRetriggerRepetitions:
        if (v > 63)
            return false;
        editor.setParam(ctx, param, 0);
        return true;
    case kParamStepsPerOctave:
        editor.setParam(ctx, param, v / 8 + 1);
        return true;
    default:
        return false;
    }
    if (wanted == stored)
        return false;
    editor.setParam(ctx, param, wanted);
    return true;
}

void ArpeggiatorPipe::resetSteps(SequencerState *s) const
{
    NoteRepeaterPipe::resetSteps(s);
    s->cursor = 0;
    s->repetitionsLeft = 0;
    s->octave = 0;
    s->patternFlags &= kPatternStarted;
}

void ArpeggiatorPipe::resetPattern(SequencerState *s, const pipe_t *record)
{
    s->repetitionsLeft = 0;
    if (arp_get_flags(record) & ARP_FLAG_RETRIGGER_OCTAVE)
        s->octave = 0;
    s->patternFlags = 0;
    s->cursor = 0;
}

void ArpeggiatorPipe::advanceOctave(SequencerState *s, const pipe_t *record)
{
    const int range = arpeggiator_get_octave_range(record);
    const int octave = s->octave;
    const uint8_t type = arpeggiator_get_type(record);
    if (type == ARP_TYPE_ENTIRELY_UP_THEN_DOWN || type == ARP_TYPE_ENTIRELY_DOWN_THEN_UP) {
        if (range == 0 || (range > 0 ? octave > range : octave < range)) {
            s->octave = 0;
            return;
        }
        // Rising moves toward the range's end, falling back toward 0, for either sign of range.
        const int towardRange = range > 0 ? 1 : -1;
        const int step = (s->patternFlags & kPatternFalling) ? -towardRange : towardRange;
        s->octave = int8_t(std::clamp(octave + step, -std::abs(range), std::abs(range)));
        return;
    }
    // An octave already past the range (only a damaged state holds one) starts over too.
    if (range == 0 || octave == range || (range > 0 ? (octave > range || octave < 0) : (octave < range || octave > 0)))
        s->octave = 0;
    else
        s->octave = int8_t(octave + (range > 0 ? 1 : -1));
}

// Up or Down over the whole held list.
PatternMove moveStraight(const HeldPairs &pairs, bool hasCursor, int cursorPosition, bool up)
{
    const int last = pairs.count() - 1;
    PatternMove m;
    if (up) {
        m.index = hasCursor ? pairs.indexAfter(cursorPosition) : pairs.count();
        if (m.index > last) {
            m.index = 0;
            m.wrapped = true;
        }
        m.turn = m.index == last || pairs.count() == 1;
    } else {
        m.index = hasCursor ? pairs.indexBefore(cursorPosition) : -1;
        if (m.index < 0) {
            m.index = last;
            m.wrapped = true;
        }
        m.turn = m.index == 0 || pairs.count() == 1;
    }
    return m;
}

// Rising from `lo` to `hi` (held-pair indices) and starting over at `lo`.
PatternMove moveRising(const HeldPairs &pairs, bool hasCursor, int cursorPosition, int lo, int hi)
{
    PatternMove m;
    m.index = hasCursor ? std::max(pairs.indexAfter(cursorPosition), lo) : hi + 1;
    if (m.index > hi) {
        m.index = lo;
        m.wrapped = true;
    }
    return m;
}

// There and back between `lo` and `hi`, starting at `lo` when `forward` is +1 and at `hi` when
// it is -1. `back` (a pattern flag) is set on the way back. With `endsTwice` both ends are
// played twice in a row; otherwise the far end once and the start end once per cycle, and with
// `restartOnly` the move never turns but starts over at its start end.
PatternMove moveBounce(const HeldPairs &pairs, bool hasCursor, int cursorPosition, int lo, int hi, int forward,
                       uint8_t *flags, uint8_t backBit, bool endsTwice, bool restartOnly)
{
    const int start = forward > 0 ? lo : hi;
    const int far = forward > 0 ? hi : lo;
    PatternMove m;
    if (lo == hi || !hasCursor) {
        *flags &= uint8_t(~backBit);
        m.index = start;
        m.wrapped = true;
        return m;
    }
    if (!(*flags & backBit)) {
        int next = forward > 0 ? pairs.indexAfter(cursorPosition) : pairs.indexBefore(cursorPosition);
        next = forward > 0 ? std::max(next, lo) : std::min(next, hi);
        const bool past = forward > 0 ? next > hi : next < lo;
        if (!past) {
            m.index = next;
        } else if (restartOnly) {
            m.index = start;
            m.wrapped = true;
        } else {
            m.index = endsTwice ? far : far - forward;
            *flags |= backBit;
        }
        return m;
    }
    int next = forward > 0 ? pairs.indexBefore(cursorPosition) : pairs.indexAfter(cursorPosition);
    next = forward > 0 ? std::min(next, hi) : std::max(next, lo);
    const bool done = endsTwice ? (forward > 0 ? next < lo : next > hi) : (forward > 0 ? next <= lo : next >= hi);
    if (done) {
        m.index = start;
        m.wrapped = true;
        *flags &= uint8_t(~backBit);
    } else {
        m.index = next;
    }
    return m;
}

PatternMove ArpeggiatorPipe::movePattern(SequencerState *s, uint8_t type, const HeldPairs &pairs)
{
    const int count = pairs.count();
    const int last = count - 1;
    const bool hasCursor = s->cursor != 0;
    const int cursorPosition = s->cursor - 1;
    uint8_t *flags = &s->patternFlags;
    PatternMove m;
    bool pedalStep = false;

    switch (type) {
    case ARP_TYPE_DOWN:
        m = moveStraight(pairs, hasCursor, cursorPosition, false);
        break;
    case ARP_TYPE_UP_AND_DOWN:
        m = moveBounce(pairs, hasCursor, cursorPosition, 0, last, 1, flags, kPatternPhase, false, false);
        break;
    case ARP_TYPE_DOWN_AND_UP:
        m = moveBounce(pairs, hasCursor, cursorPosition, 0, last, -1, flags, kPatternPhase, false, false);
        break;
    case ARP_TYPE_UP_AND_DOWN_INCL:
        m = moveBounce(pairs, hasCursor, cursorPosition, 0, last, 1, flags, kPatternPhase, true, false);
        break;
    case ARP_TYPE_DOWN_AND_UP_INCL:
        m = moveBounce(pairs, hasCursor, cursorPosition, 0, last, -1, flags, kPatternPhase, true, false);
        break;
    case ARP_TYPE_LOW_UP:
    case ARP_TYPE_LOW_UP_AND_DOWN:
        // The lowest pair is the pedal, played first; phase set: the next step is another pair.
        if (count == 1) {
            m.wrapped = true;
        } else if (!(*flags & kPatternPhase)) {
            pedalStep = true;
            m.index = 0;
            *flags |= kPatternPhase;
        } else {
            *flags &= uint8_t(~kPatternPhase);
            m = type == ARP_TYPE_LOW_UP
                    ? moveRising(pairs, hasCursor, cursorPosition, 1, last)
                    : moveBounce(pairs, hasCursor, cursorPosition, 1, last, 1, flags, kPatternFalling, false, count < 4);
            // The first of the other pairs follows the opening pedal in the same cycle: only a
            // later start over moves the octave.
            if (!hasCursor)
                m.wrapped = false;
        }
        break;
    case ARP_TYPE_HIGH_UP:
    case ARP_TYPE_HIGH_UP_AND_DOWN:
        // The highest pair is the pedal, played after each other pair; phase set: pedal next.
        if (count == 1) {
            m.wrapped = true;
        } else if (*flags & kPatternPhase) {
            pedalStep = true;
            m.index = last;
            *flags &= uint8_t(~kPatternPhase);
        } else {
            *flags |= kPatternPhase;
            m = type == ARP_TYPE_HIGH_UP
                    ? moveRising(pairs, hasCursor, cursorPosition, 0, last - 1)
                    : moveBounce(pairs, hasCursor, cursorPosition, 0, last - 1, 1, flags, kPatternFalling, false,
                                 false);
        }
        break;
    case ARP_TYPE_ENTIRELY_UP_THEN_DOWN:
    case ARP_TYPE_ENTIRELY_DOWN_THEN_UP:
        m = moveStraight(pairs, hasCursor, cursorPosition,
                         (type == ARP_TYPE_ENTIRELY_UP_THEN_DOWN) != bool(*flags & kPatternFalling));
        break;
    default:
        // Up, and any pattern number the hub does not know (only a damaged record holds one).
        m = moveStraight(pairs, hasCursor, cursorPosition, true);
        break;
    }
    // The cursor follows the moving pairs, not the pedal, so the pattern resumes after a pedal.
    if (!pedalStep)
        s->cursor = uint16_t(pairs.position(m.index) + 1);
    return m;
}

bool ArpeggiatorPipe::choosePair(SequencerState *s, const pipe_t *record, int *note, int *channel)
{
    const HeldPairs pairs(s->held);
    if (pairs.count() == 0) {
        resetPattern(s, record);
        return false;
    }
    const int steps = arpeggiator_get_steps_per_octave(record);
    if (s->repetitionsLeft && s->currentChannel && s->currentChannel <= 16) {
        *note = s->currentNote - s->octave * steps;
        *channel = s->currentChannel - 1;
        return true;
    }

    const uint8_t type = arpeggiator_get_type(record);
    const PatternMove m = movePattern(s, type, pairs);
    if (m.wrapped && (s->patternFlags & kPatternStarted))
        advanceOctave(s, record);
    if (m.turn && (type == ARP_TYPE_ENTIRELY_UP_THEN_DOWN || type == ARP_TYPE_ENTIRELY_DOWN_THEN_UP)) {
        // The move direction was chosen from the falling flag before the octave moved.
        const bool movedUp = (type == ARP_TYPE_ENTIRELY_UP_THEN_DOWN) != bool(s->patternFlags & kPatternFalling);
        const bool upThenDown = type == ARP_TYPE_ENTIRELY_UP_THEN_DOWN;
        const int range = arpeggiator_get_octave_range(record);
        if ((s->octave == 0 && movedUp != upThenDown) || (s->octave == range && movedUp == upThenDown))
            s->patternFlags ^= kPatternFalling;
    }
    s->patternFlags |= kPatternStarted;
    s->repetitionsLeft = pipe_get_nibble9_plus1(record);
    *note = pairs.position(m.index) / 16;
    *channel = pairs.position(m.index) % 16;
    return true;
}

void ArpeggiatorPipe::playStep(IMidiEventTransport *out, IMidiEnvironment *env, SequencerState *s,
                               const pipe_t *record, bool accent) const
{
    if (s->repetitionsLeft)
        --s->repetitionsLeft;
    const uint8_t type = arpeggiator_get_type(record);
    if (type == ARP_TYPE_CHORDS) {
        chordStep(out, s, record, accent);
        return;
    }
    if (type == ARP_TYPE_RANDOM) {
        randomStep(out, env, s, record, accent);
        return;
    }
    int pairNote = 0;
    int channel = 0;
    if (!choosePair(s, record, &pairNote, &channel)) {
        s->currentNote = 0;
        s->currentChannel = 0;
        return;
    }
    const int note = s->octave * arpeggiator_get_steps_per_octave(record) + pairNote;
    if (note < 0 || note > 127)
        return;
    sendIfAny(out, kArpNoteOnHead, uint8_t(0x90 | channel), uint8_t(note), stepVelocity(s, record, accent));
    s->currentChannel = uint8_t(channel + 1);
    s->currentNote = uint8_t(note);
}

void ArpeggiatorPipe::chordStep(IMidiEventTransport *out, SequencerState *s, const pipe_t *record, bool accent) const
{
    const uint8_t repetitions = pipe_get_nibble9_plus1(record);
    if (!(s->patternFlags & kPatternStarted))
        s->repetitionsLeft = uint8_t(repetitions - 1);
    const uint8_t velocity = stepVelocity(s, record, accent);
    const int shift = s->octave * arpeggiator_get_steps_per_octave(record);
    bool sent = false;
    for (int note = 0; note < 128; ++note) {
        const uint16_t mask = s->held.masks[note];
        const int shifted = note + shift;
        if (!mask || shifted < 0 || shifted > 127)
            continue;
        for (int channel = 0; channel < 16; ++channel) {
            if (mask & (1u << channel)) {
                sendIfAny(out, kRepeatNoteOnHead, uint8_t(0x90 | channel), uint8_t(shifted), velocity);
                sent = true;
            }
        }
    }
    if (!sent) {
        resetPattern(s, record);
        return;
    }
    if (s->repetitionsLeft == 0) {
        advanceOctave(s, record);
        s->repetitionsLeft = repetitions;
    }
    s->patternFlags |= kPatternStarted;
}

void ArpeggiatorPipe::randomStep(IMidiEventTransport *out, IMidiEnvironment *env, SequencerState *s,
                                 const pipe_t *record, bool accent) const
{
    const HeldPairs pairs(s->held);
    if (pairs.count() == 0) {
        resetPattern(s, record);
        return;
    }
    if (s->repetitionsLeft == 0) {
        IMidiRandomSource *random = env ? env->randomSource() : nullptr;
        const uint32_t pick = random ? random->next() : 0;
        const uint32_t octaveDraw = random ? random->next() : 0;
        const int position = pairs.position(int(pick % uint32_t(pairs.count())));
        const int range = arpeggiator_get_octave_range(record);
        const uint32_t octaves = range == 0 ? 0 : uint32_t(std::abs(range) + 1);
        int octave = octaves ? int(octaveDraw % octaves) : 0;
        if (range < 0)
            octave = -octave;
        s->octave = int8_t(octave);
        const int note = octave * arpeggiator_get_steps_per_octave(record) + position / 16;
        s->currentNote = uint8_t(note);
        s->currentChannel = note >= 0 && note <= 127 ? uint8_t(position % 16 + 1) : 0;
        advanceOctave(s, record);
        s->repetitionsLeft = pipe_get_nibble9_plus1(record);
    }
    if (s->currentChannel && s->currentChannel <= 16)
        sendIfAny(out, kArpNoteOnHead, uint8_t(0x90 | (s->currentChannel - 1)), s->currentNote,
                  stepVelocity(s, record, accent));
    s->patternFlags |= kPatternStarted;
}

void ArpeggiatorPipe::releaseKey(const PipeContext &ctx, midi_event_t noteOff) const
{
    const SequencerState *s = sequencerState(ctx);
    const pipe_t *record = ctx.pipe;
    const int channel = noteOff.bytes[1] & 0x0F;
    const int note = noteOff.bytes[2];
    if (s->currentNote == note + s->octave * arpeggiator_get_steps_per_octave(record) &&
        s->currentChannel == channel + 1 && noteHeldOn(s->held, note, channel))
        sendIfAny(ctx.transport, kArpNoteOffHead, uint8_t(0x80 | channel), s->currentNote, noteOff.bytes[3]);
}

void ArpeggiatorPipe::sendSoundingNoteOff(IMidiEventTransport *out, const SequencerState *s, const pipe_t *record)
{
    if (!s->currentChannel || s->currentChannel > 16)
        return;
    const int channel = s->currentChannel - 1;
    const int base = s->currentNote - s->octave * arpeggiator_get_steps_per_octave(record);
    if (noteHeldOn(s->held, base, channel))
        sendIfAny(out, kArpNoteOffHead, uint8_t(0x80 | channel), s->currentNote, 0);
}

void ArpeggiatorPipe::releaseStep(IMidiEventTransport *out, SequencerState *s, const pipe_t *record) const
{
    const uint8_t type = arpeggiator_get_type(record);
    if (type == ARP_TYPE_CHORDS || type == ARP_TYPE_RANDOM)
        send_release_all(out);
    else
        sendSoundingNoteOff(out, s, record);
    if (s->repetitionsLeft == 0) {
        s->currentNote = 255;
        s->currentChannel = 0;
    }
}

void ArpeggiatorPipe::releaseBeforeRestart(IMidiEventTransport *out, SequencerState *s, const pipe_t *record) const
{
    // A Start sets the octave back to 0, after which the sounding note's key could no longer be
    // worked out from it, and neither the key's release nor the step's would end the note. The
    // chord and random steps end with a release of all channels, which needs no octave.
    const uint8_t type = arpeggiator_get_type(record);
    if (type == ARP_TYPE_CHORDS || type == ARP_TYPE_RANDOM)
        return;
    if (s->noteOffCountdown)
        sendSoundingNoteOff(out, s, record);
    s->currentNote = 255;
    s->currentChannel = 0;
}

const NoteRepeaterPipe kNoteRepeater;
const ArpeggiatorPipe kArpeggiator;

} // namespace

void registerSequencerPipes(const midilib::IPipe **table)
{
    table[PIPE_TYPE_NOTE_REPEATER] = &kNoteRepeater;
    table[PIPE_TYPE_ARPEGGIATOR] = &kArpeggiator;
}
