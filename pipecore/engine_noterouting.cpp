// Engine objects of the remap, Harmonizer, Scale Remap and note lookup kinds.
//
// Every kind here keeps a HeldNoteTable at the start of its slot state, fed with the events as
// they arrive (before any mapping), so that a parameter change can silence or retune what the
// pipe has sent downstream. Without a state (the editor) only the record's parameters work.

#include "pipecore/enginekinds.h"
#include "pipecore/enginestate.h"
#include "pipecore/mappedvalue.h"
#include "pipecore/midipipeseditor.h"
#include "pipecore/pipetypetable.h"
#include "pipecore/records_harmonizer.h"
#include "pipecore/records_remap.h"
#include "pipecore/records_scale.h"
#include "pipecore/scaletable.h"

#include <algorithm>
#include <cstring>

namespace {

using midilib::mappedWrite;
using midilib::mappingParam;

constexpr uint8_t CIN_NOTE_OFF = 0x8;
constexpr uint8_t CIN_NOTE_ON = 0x9;
constexpr uint8_t CIN_POLY_PRESSURE = 0xA;
constexpr uint8_t CIN_CONTROL_CHANGE = 0xB;

HeldNoteTable *heldNotes(const PipeContext &ctx) { return pipe_state_as<HeldNoteTable>(ctx.state); }

// A write of the bypass bit that turns an active pipe off or an inactive one on.
bool bypassReallyChanges(const pipe_t *p, int value) { return pipe_is_active(p) ? value != 0 : value == 0; }

// Note on, note off (also a note on with velocity 0) or polyphonic key pressure.
bool carriesNote(const midi_event_t &e)
{
    return midi_event_is_note_on(e) || midi_event_is_note_off(e) || e.cin() == CIN_POLY_PRESSURE;
}

void sendHeldChannelReleases(const PipeContext &ctx, uint16_t mask, bool clearTable)
{
    HeldNoteTable *held = heldNotes(ctx);
    send_channel_releases(mask, ctx.transport);
    if (clearTable)
        held_notes_clear(held);
}

// ---- Note, channel and controller remaps ---------------------------------------------------
//
// Parameters: 0 bypass, 1 inLow, 2 inHigh, 3 outLow, 4 outHigh.

class RangeRemapPipe : public midilib::BasePipe
{
public:
    int getParam(const PipeContext &ctx, int param) const override
    {
        if (ctx.pipe && param >= 1 && param <= 4) {
            uint8_t b[4];
            bounds(ctx.pipe, b);
            return b[param - 1];
        }
        return BasePipe::getParam(ctx, param);
    }

    bool applyMappedValue(const PipeContext &ctx, MidiPipesEditor &editor, uint16_t recordIndex, uint32_t mapping0,
                          uint32_t mapping1, uint8_t value) const override
    {
        if (BasePipe::applyMappedValue(ctx, editor, recordIndex, mapping0, mapping1, value))
            return true;
        const int param = mappingParam(mapping1);
        if (value >= 128 || param < 1 || param > 4)
            return false;
        return mappedWrite(*this, ctx, editor, param, mappedBound(value));
    }

protected:
    // The four bounds as the kind reads them (inLow, inHigh, outLow, outHigh).
    virtual void bounds(const pipe_t *p, uint8_t out[4]) const = 0;
    virtual void storeBounds(pipe_t *p, const uint8_t b[4]) const = 0;
    // The bound a mapped controller value (0-127) selects.
    virtual int mappedBound(uint8_t v) const { return v; }

    // Replaces one bound (masked as stored); old receives the bounds before the write. True when
    // the stored bytes changed.
    bool writeBound(pipe_t *p, int param, int value, uint8_t old[4]) const
    {
        bounds(p, old);
        uint8_t before[4];
        std::memcpy(before, p->bytes, 4);
        uint8_t b[4];
        std::memcpy(b, old, 4);
        b[param - 1] = uint8_t(value);
        storeBounds(p, b);
        return std::memcmp(before, p->bytes, 4) != 0;
    }

    static bool isNeutral(const uint8_t b[4]) { return b[0] == b[2] && b[1] == b[3]; }
};

class NoteRemapPipe : public RangeRemapPipe
{
public:
    void setParam(const PipeContext &ctx, int param, int value) const override
    {
        if (!ctx.pipe)
            return;
        if (param == 0) {
            uint8_t b[4];
            bounds(ctx.pipe, b);
            if (ctx.state && ctx.transport && bypassReallyChanges(ctx.pipe, value) && !isNeutral(b))
                sendHeldChannelReleases(ctx, held_notes_channels(heldNotes(ctx)), true);
            pipe_set_bypass(ctx.pipe, value);
            return;
        }
        if (param < 1 || param > 4)
            return;
        uint8_t old[4];
        if (writeBound(ctx.pipe, param, value, old) && ctx.state && ctx.transport && pipe_is_active(ctx.pipe))
            sendHeldChannelReleases(ctx, held_notes_channels(heldNotes(ctx)), true);
    }

    bool process(const PipeContext &ctx, midi_event_t event) const override
    {
        held_notes_track(heldNotes(ctx), event);
        if (!ctx.pipe || !pipe_is_active(ctx.pipe) || !carriesNote(event))
            return BasePipe::process(ctx, event);
        uint8_t b[4];
        bounds(ctx.pipe, b);
        if (!range_remap_value(&event.bytes[2], b[0], b[1], b[2], b[3]))
            return false;
        return BasePipe::process(ctx, event);
    }

protected:
    void bounds(const pipe_t *p, uint8_t out[4]) const override { note_remap_get_ranges(p, out); }
    void storeBounds(pipe_t *p, const uint8_t b[4]) const override { note_remap_set_ranges(p, b); }
};

class ChannelRemapPipe : public RangeRemapPipe
{
public:
    void setParam(const PipeContext &ctx, int param, int value) const override
    {
        if (!ctx.pipe)
            return;
        if (param == 0) {
            uint8_t b[4];
            bounds(ctx.pipe, b);
            if (ctx.state && ctx.transport && bypassReallyChanges(ctx.pipe, value) && !isNeutral(b)) {
                const uint16_t held = held_notes_channels(heldNotes(ctx));
                // While active the notes sounded on the remapped channels; while bypassed on their
                // own.
                const uint16_t sounding = value != 0 ? remap_channel_mask(held, b[0], b[1], b[2], b[3]) : held;
                sendHeldChannelReleases(ctx, sounding, true);
            }
            pipe_set_bypass(ctx.pipe, value);
            return;
        }
        if (param < 1 || param > 4)
            return;
        uint8_t old[4];
        if (writeBound(ctx.pipe, param, value, old) && ctx.state && ctx.transport && pipe_is_active(ctx.pipe)) {
            // The held notes sound on the channels the old bounds sent them to; releasing their
            // incoming channels would leave those hanging.
            const uint16_t held = held_notes_channels(heldNotes(ctx));
            sendHeldChannelReleases(ctx, remap_channel_mask(held, old[0], old[1], old[2], old[3]), true);
        }
    }

    bool process(const PipeContext &ctx, midi_event_t event) const override
    {
        held_notes_track(heldNotes(ctx), event);
        if (!ctx.pipe || !pipe_is_active(ctx.pipe) || !carriesChannel(event))
            return BasePipe::process(ctx, event);
        uint8_t channel = 0;
        if (midi_event_channel_reset(event, &channel) && channel == 255)
            return BasePipe::process(ctx, event);
        uint8_t b[4];
        bounds(ctx.pipe, b);
        channel = event.bytes[1] & 0x0F;
        if (!range_remap_value(&channel, b[0], b[1], b[2], b[3]))
            return false;
        event.bytes[1] = uint8_t((event.bytes[1] & 0xF0) | (channel & 0x0F));
        return BasePipe::process(ctx, event);
    }

protected:
    void bounds(const pipe_t *p, uint8_t out[4]) const override { channel_remap_get_ranges(p, out); }
    void storeBounds(pipe_t *p, const uint8_t b[4]) const override { channel_remap_set_ranges(p, b); }
    // Sixteen steps of eight controller values each.
    int mappedBound(uint8_t v) const override { return v / 8; }

private:
    // Channel voice messages and the engine's internal packets (code index 0 and 1).
    static bool carriesChannel(const midi_event_t &e)
    {
        const uint8_t cin = e.cin();
        return cin == 0x0 || cin == 0x1 || (cin >= 0x8 && cin <= 0xE);
    }
};

class CCRemapPipe : public RangeRemapPipe
{
public:
    // Bounds only: a controller remap holds no notes to release.
    void setParam(const PipeContext &ctx, int param, int value) const override
    {
        if (!ctx.pipe)
            return;
        if (param == 0) {
            pipe_set_bypass(ctx.pipe, value);
            return;
        }
        if (param < 1 || param > 4)
            return;
        uint8_t old[4];
        writeBound(ctx.pipe, param, value, old);
    }

    bool process(const PipeContext &ctx, midi_event_t event) const override
    {
        held_notes_track(heldNotes(ctx), event);
        if (!ctx.pipe || !pipe_is_active(ctx.pipe) || event.cin() != CIN_CONTROL_CHANGE)
            return BasePipe::process(ctx, event);
        uint8_t b[4];
        bounds(ctx.pipe, b);
        if (!range_remap_value(&event.bytes[2], b[0], b[1], b[2], b[3]))
            return false;
        return BasePipe::process(ctx, event);
    }

protected:
    // Read unmasked: the controller bounds are compared as stored.
    void bounds(const pipe_t *p, uint8_t out[4]) const override { pipe_get_bytes0_3(p, out); }
    void storeBounds(pipe_t *p, const uint8_t b[4]) const override { cc_remap_set_ranges(p, b); }
};

// ---- Harmonizer ----------------------------------------------------------------------------
//
// Parameters: 0 bypass, 1-8 intervals, 9 playRootNote, 10 inversion, 11 stepsPerOctave.

class HarmonizerPipe : public midilib::BasePipe
{
public:
    int getParam(const PipeContext &ctx, int param) const override
    {
        if (!ctx.pipe)
            return 0;
        const pipe_t *p = ctx.pipe;
        if (param >= 1 && param <= 8)
            return int8_t(p->bytes[param - 1]);
        switch (param) {
        case 9:
            return harmonizer_get_play_root_note(p) ? 1 : 0;
        case 10:
            return harmonizer_get_inversion(p);
        case 11:
            return pipe_get_nibble9_plus1(p);
        default:
            return BasePipe::getParam(ctx, param);
        }
    }

    void setParam(const PipeContext &ctx, int param, int value) const override
    {
        pipe_t *p = ctx.pipe;
        if (!p)
            return;
        if (param == 0) {
            if (ctx.state && ctx.transport && hasInterval(p) && bypassReallyChanges(p, value))
                sendHeldChannelReleases(ctx, held_notes_channels(heldNotes(ctx)), false);
            pipe_set_bypass(p, value);
            return;
        }
        bool changed = false;
        if (param >= 1 && param <= 8) {
            if (int8_t(p->bytes[param - 1]) != int8_t(value)) {
                p->bytes[param - 1] = uint8_t(value);
                changed = true;
            }
        } else if (param == 9) {
            if (harmonizer_get_play_root_note(p) != (value != 0)) {
                harmonizer_set_play_root_note(p, value != 0);
                changed = true;
            }
        } else if (param == 10) {
            if (uint8_t(harmonizer_get_inversion(p)) != uint8_t(value)) {
                harmonizer_set_inversion(p, int8_t(value));
                changed = true;
            }
        } else if (param == 11) {
            if (value >= 1 && value <= 16 && value != pipe_get_nibble9_plus1(p)) {
                harmonizer_set_steps_per_octave(p, uint32_t(value));
                changed = true;
            }
        }
        if (changed && ctx.state && ctx.transport && pipe_is_active(p))
            sendHeldChannelReleases(ctx, held_notes_channels(heldNotes(ctx)), true);
    }

    bool process(const PipeContext &ctx, midi_event_t event) const override
    {
        held_notes_track(heldNotes(ctx), event);
        const pipe_t *p = ctx.pipe;
        if (!p || !pipe_is_active(p) || !carriesNote(event))
            return BasePipe::process(ctx, event);

        // Chord offsets: the root (0) when it plays, then each distinct nonzero interval once.
        int8_t intervals[HARMONIZER_MAX_INTERVALS];
        harmonizer_get_intervals(p, intervals);
        const int kept = harmonizer_compact_intervals(intervals);
        int offsets[HARMONIZER_MAX_INTERVALS + 1];
        int n = 0;
        if (harmonizer_get_play_root_note(p))
            offsets[n++] = 0;
        for (int i = 0; i < kept; ++i)
            offsets[n++] = intervals[i];
        if (n == 0)
            return false;

        const int inversion = harmonizer_get_inversion(p);
        const int steps = pipe_get_nibble9_plus1(p);
        for (int k = 0; k < n; ++k) {
            const int j = inversion + k;
            const int index = ((j % n) + n) % n;
            // The octave is the quotient truncated toward zero, one lower for any negative j (so
            // an exact negative multiple of n goes one octave further down than floor division).
            const int octave = j / n - (j < 0 ? 1 : 0);
            const int16_t note = int16_t(event.bytes[2] + offsets[index] + octave * steps);
            if (note < 0 || note > 127)
                continue;
            midi_event_t voice = event;
            voice.bytes[2] = uint8_t(note);
            BasePipe::process(ctx, voice);
        }
        return false;
    }

    bool applyMappedValue(const PipeContext &ctx, MidiPipesEditor &editor, uint16_t recordIndex, uint32_t mapping0,
                          uint32_t mapping1, uint8_t value) const override
    {
        if (BasePipe::applyMappedValue(ctx, editor, recordIndex, mapping0, mapping1, value))
            return true;
        const int param = mappingParam(mapping1);
        if (param >= 1 && param <= 8)
            return mappedWrite(*this, ctx, editor, param, int8_t(value - 64));
        switch (param) {
        case 9:
            return mappedWrite(*this, ctx, editor, param, value >= 64 ? 1 : 0);
        case 10:
            return mappedWrite(*this, ctx, editor, param, (value + 3) / 4 - 16);
        case 11:
            // Written every time, also when it equals the current steps.
            if (!ctx.pipe)
                return false;
            editor.setParam(ctx, param, (value >> 3) + 1);
            return true;
        default:
            return false;
        }
    }

private:
    static bool hasInterval(const pipe_t *p)
    {
        return std::any_of(p->bytes, p->bytes + HARMONIZER_MAX_INTERVALS, [](uint8_t b) { return b != 0; });
    }
};

// ---- Scale remap and note lookup -------------------------------------------------------------

// Slot state of the note lookup kinds.
struct NoteLookupState
{
    HeldNoteTable held;
    uint8_t matchResult;  // cached degree_to_note_matches_scale
    uint8_t matchValid;   // 0 = recompute
    uint8_t lastVelocity; // of the last note on that arrived; 0 = none yet
};

NoteLookupState *lookupState(const PipeContext &ctx) { return pipe_state_as<NoteLookupState>(ctx.state); }

// Which scale_table column a preset loads, by the record's lookup type.
enum : int {
    NOTE_LOOKUP_TABLE_REMAP = 0,
    NOTE_LOOKUP_TABLE_NOTE_TO_DEGREE = 1,
    NOTE_LOOKUP_TABLE_DEGREE_TO_NOTE = 2,
};

int note_lookup_table_kind(const pipe_t *p)
{
    switch (note_lookup_get_type(p)) {
    case NOTE_LOOKUP_NOTE_TO_DEGREE:
        return NOTE_LOOKUP_TABLE_NOTE_TO_DEGREE;
    case NOTE_LOOKUP_DEGREE_TO_NOTE:
        return NOTE_LOOKUP_TABLE_DEGREE_TO_NOTE;
    default:
        return NOTE_LOOKUP_TABLE_REMAP;
    }
}

} // namespace

namespace midilib {
namespace {

// Everything note_lookup_map needs to turn an input number into an output number.
struct NoteLookupMapping
{
    uint8_t table[NOTE_LOOKUP_ENTRIES];
    uint8_t inputPeriod;
    uint8_t outputPeriod;
    uint8_t base;
    bool transposeCToBase;

    uint8_t map(uint8_t n) const
    {
        return note_lookup_map(transposeCToBase, base, table, inputPeriod, n, outputPeriod);
    }
};

// The number of notes held on the channel whose mapped output is `output`. Counted by output
// rather than by table position, so that a base offset or differing input and output periods
// cannot make unrelated held notes count (or the note itself be missed).
int note_lookup_count_held(const NoteLookupState *state, const NoteLookupMapping &mapping, uint8_t channel,
                           uint8_t output)
{
    const HeldNoteTable *held = &state->held;
    const uint16_t bit = uint16_t(1u << (channel & 0x0F));
    int count = 0;
    for (int c = 0; c < 128; ++c) {
        if ((held->masks[c] & bit) && mapping.map(uint8_t(c)) == output)
            ++count;
    }
    return count;
}

// Shared behaviour of the three lookup kinds; they differ only in their periods.
// Parameters: 0 bypass, 1-15 table entries 0-14, 16 base, 17 transposeCToBase, 18 type and
// 19 degreeCount (not for scale remap), 20 preset (write only), 21 natural6th, 22 natural7th.
class NoteLookupTablePipe : public BasePipe
{
public:
    int getParam(const PipeContext &ctx, int param) const override
    {
        const pipe_t *p = ctx.pipe;
        if (!p)
            return 0;
        if (param >= 1 && param <= 15) {
            uint8_t entries[NOTE_LOOKUP_ENTRIES];
            note_lookup_get_degrees(p, entries);
            return entries[param - 1];
        }
        switch (param) {
        case 16:
            return note_lookup_get_base(p);
        case 17:
            return pipe_get_bit8_7(p) ? 1 : 0;
        case 18:
            return hasTypeAndCount() ? note_lookup_get_type(p) : 0;
        case 19:
            return hasTypeAndCount() ? pipe_get_nibble9_plus1(p) : 0;
        case 21:
            return note_lookup_get_natural6th(p) ? 1 : 0;
        case 22:
            return note_lookup_get_natural7th(p) ? 1 : 0;
        default:
            return BasePipe::getParam(ctx, param);
        }
    }

    void setParam(const PipeContext &ctx, int param, int value) const override
    {
        pipe_t *p = ctx.pipe;
        if (!p)
            return;
        if (param == 0) {
            if (ctx.state && ctx.transport && bypassReallyChanges(p, value))
                send_channel_releases(held_notes_channels(&lookupState(ctx)->held), ctx.transport);
            pipe_set_bypass(p, value);
            return;
        }
        NoteLookupMapping before{};
        const bool captured = ctx.state && ctx.transport && pipe_is_active(p);
        if (captured)
            captureMapping(ctx, &before);
        if (param < 1 || param > 22)
            return;

        const pipe_t old = *p;
        writeParam(p, param, value);
        if (old == *p)
            return;
        clearScaleMatchCache(ctx);
        if (captured)
            retuneHeldNotes(ctx, before);
    }

    bool process(const PipeContext &ctx, midi_event_t event) const override
    {
        NoteLookupState *state = lookupState(ctx);
        if (state) {
            held_notes_track(&state->held, event);
            if (midi_event_is_note_on(event))
                state->lastVelocity = event.bytes[3];
        }
        const pipe_t *p = ctx.pipe;
        if (!p || !pipe_is_active(p) || !carriesNote(event))
            return BasePipe::process(ctx, event);

        NoteLookupMapping mapping{};
        captureMapping(ctx, &mapping);
        const uint8_t output = mapping.map(event.bytes[2]);
        if (output == NOTE_LOOKUP_NONE)
            return false;
        if (state && event.cin() != CIN_POLY_PRESSURE) {
            const int held = note_lookup_count_held(state, mapping, event.bytes[1] & 0x0F, output);
            // Another held note already sounds this output, or still needs it.
            if (midi_event_is_note_on(event) ? held > 1 : held > 0)
                return false;
        }
        event.bytes[2] = output;
        return BasePipe::process(ctx, event);
    }

    bool applyMappedValue(const PipeContext &ctx, MidiPipesEditor &editor, uint16_t recordIndex, uint32_t mapping0,
                          uint32_t mapping1, uint8_t value) const override
    {
        if (BasePipe::applyMappedValue(ctx, editor, recordIndex, mapping0, mapping1, value))
            return true;
        if (!ctx.pipe)
            return false;
        const int param = mappingParam(mapping1);
        if (param >= 1 && param <= 15)
            return mappedWrite(*this, ctx, editor, param, (outputPeriod(ctx.pipe) * value) >> 7);
        switch (param) {
        case 16:
            return mappedWrite(*this, ctx, editor, param, (value * 12) >> 7);
        case 17:
        case 21:
        case 22:
            return mappedWrite(*this, ctx, editor, param, value > 63 ? 1 : 0);
        case 20:
            // Loaded every time: the stored table may have been edited since.
            editor.setParam(ctx, param, (value * 65) >> 7);
            return true;
        default:
            return false;
        }
    }

    // Periods of the lookup: how many input numbers make one cycle of the table, and how far the
    // output moves per cycle.
    virtual uint8_t inputPeriod(const pipe_t *p) const = 0;
    virtual uint8_t outputPeriod(const pipe_t *p) const = 0;

    // The 16 entries, with the natural 6th and 7th of a Minor degree table applied.
    virtual void buildTable(const PipeContext &ctx, uint8_t out[NOTE_LOOKUP_ENTRIES]) const
    {
        const pipe_t *p = ctx.pipe;
        note_lookup_get_degrees(p, out);
        const bool natural6th = note_lookup_get_natural6th(p);
        const bool natural7th = note_lookup_get_natural7th(p);
        if (note_lookup_get_type(p) != NOTE_LOOKUP_DEGREE_TO_NOTE || (!natural6th && !natural7th))
            return;
        if (!matchesMinor(ctx))
            return;
        if (natural6th)
            out[5] = 9;
        if (natural7th)
            out[6] = 11;
    }

    void captureMapping(const PipeContext &ctx, NoteLookupMapping *out) const
    {
        buildTable(ctx, out->table);
        out->inputPeriod = inputPeriod(ctx.pipe);
        out->outputPeriod = outputPeriod(ctx.pipe);
        out->base = note_lookup_get_base(ctx.pipe);
        out->transposeCToBase = pipe_get_bit8_7(ctx.pipe);
    }

    static void clearScaleMatchCache(const PipeContext &ctx)
    {
        if (NoteLookupState *state = lookupState(ctx))
            state->matchValid = 0;
    }

    // Moves every held note from its output under `before` to its output under the current record.
    void retuneHeldNotes(const PipeContext &ctx, const NoteLookupMapping &before) const;

protected:
    // Scale remap has neither a switchable type nor a degree count.
    virtual bool hasTypeAndCount() const { return true; }

private:
    bool matchesMinor(const PipeContext &ctx) const
    {
        NoteLookupState *state = lookupState(ctx);
        if (state && state->matchValid)
            return state->matchResult != 0;
        const bool match = degree_to_note_matches_scale(ctx.pipe);
        if (state) {
            state->matchResult = match ? 1 : 0;
            state->matchValid = 1;
        }
        return match;
    }

    void writeParam(pipe_t *p, int param, int value) const
    {
        if (param >= 1 && param <= 15) {
            // A negative value reads as a large one and stores 15, as any value above 15 does.
            note_lookup_set_degree(p, param - 1, uint32_t(value));
            return;
        }
        switch (param) {
        case 16:
            note_lookup_set_base(p, uint32_t(value));
            break;
        case 17:
            pipe_set_bit8_7(p, value != 0);
            break;
        case 18:
            // Only the two directions of kind 38 can be chosen.
            if (hasTypeAndCount())
                note_lookup_set_type(p, value >= 2 ? NOTE_LOOKUP_DEGREE_TO_NOTE : NOTE_LOOKUP_NOTE_TO_DEGREE);
            break;
        case 19:
            if (hasTypeAndCount())
                pipe_set_nibble9_minus1(p, uint8_t(std::clamp(value, 1, 15)));
            break;
        case 20:
            loadPreset(p, value);
            break;
        case 21:
            note_lookup_set_natural6th(p, value != 0);
            break;
        case 22:
            note_lookup_set_natural7th(p, value != 0);
            break;
        default:
            break;
        }
    }

    static void loadPreset(pipe_t *p, int index)
    {
        if (index < 0 || uint32_t(index) >= scale_table.count)
            return;
        const scale_t &scale = scale_table.entries[index];
        const uint8_t *source = scale.remap;
        uint8_t count = 12;
        switch (note_lookup_table_kind(p)) {
        case NOTE_LOOKUP_TABLE_NOTE_TO_DEGREE:
            source = scale.noteToDegree;
            count = uint8_t(scale.degreeCount);
            break;
        case NOTE_LOOKUP_TABLE_DEGREE_TO_NOTE:
            source = scale.degreeToNote;
            count = uint8_t(scale.degreeCount);
            break;
        default:
            break;
        }
        uint8_t entries[NOTE_LOOKUP_ENTRIES];
        note_lookup_get_degrees(p, entries);
        for (int i = 0; i < 12; ++i)
            entries[i] = std::min<uint8_t>(source[i], NOTE_LOOKUP_NO_VALUE);
        note_lookup_set_degrees(p, entries);
        pipe_set_nibble9_minus1(p, count);
    }
};

class ScaleRemapPipe : public NoteLookupTablePipe
{
public:
    uint8_t inputPeriod(const pipe_t *) const override { return 12; }
    uint8_t outputPeriod(const pipe_t *) const override { return 12; }

protected:
    bool hasTypeAndCount() const override { return false; }
};

class NoteToDegreePipe : public NoteLookupTablePipe
{
public:
    uint8_t inputPeriod(const pipe_t *) const override { return 12; }
    uint8_t outputPeriod(const pipe_t *p) const override { return pipe_get_nibble9_plus1(p); }
};

class DegreeToNotePipe : public NoteLookupTablePipe
{
public:
    uint8_t inputPeriod(const pipe_t *p) const override { return pipe_get_nibble9_plus1(p); }
    uint8_t outputPeriod(const pipe_t *) const override { return 12; }
};

const ScaleRemapPipe scaleRemapPipe;
const NoteToDegreePipe noteToDegreePipe;
const DegreeToNotePipe degreeToNotePipe;

// The lookup object of a record as pipeImplementation picks it; null for none.
const NoteLookupTablePipe *lookupFor(const pipe_t *p)
{
    switch (pipe_get_type(p)) {
    case PIPE_TYPE_SCALE_REMAP:
        return &scaleRemapPipe;
    case PIPE_TYPE_NOTE_TO_DEGREE:
        switch (note_lookup_get_type(p)) {
        case NOTE_LOOKUP_SCALE_REMAP:
            return &scaleRemapPipe;
        case NOTE_LOOKUP_NOTE_TO_DEGREE:
            return &noteToDegreePipe;
        case NOTE_LOOKUP_DEGREE_TO_NOTE:
            return &degreeToNotePipe;
        default:
            return nullptr;
        }
    default:
        return nullptr;
    }
}

void NoteLookupTablePipe::retuneHeldNotes(const PipeContext &ctx, const NoteLookupMapping &before) const
{
    NoteLookupState *state = lookupState(ctx);
    if (!state || !ctx.transport)
        return;
    // A type write may have switched the record to the other direction.
    NoteLookupMapping after{};
    const NoteLookupTablePipe *current = lookupFor(ctx.pipe);
    if (current)
        current->captureMapping(ctx, &after);
    const uint8_t velocity = state->lastVelocity ? state->lastVelocity : 64;
    for (uint8_t note = 0; note < 128; ++note) {
        const uint16_t mask = state->held.masks[note];
        if (!mask)
            continue;
        const uint8_t oldOutput = before.map(note);
        const uint8_t newOutput = current ? after.map(note) : NOTE_LOOKUP_NONE;
        if (oldOutput == newOutput)
            continue;
        for (uint8_t channel = 0; channel < 16; ++channel) {
            if (!(mask & (1u << channel)))
                continue;
            if (oldOutput != NOTE_LOOKUP_NONE)
                ctx.transport->send(midi_event_make(0, CIN_NOTE_OFF, uint8_t(0x80 | channel), oldOutput, 0));
            if (newOutput != NOTE_LOOKUP_NONE)
                ctx.transport->send(midi_event_make(0, CIN_NOTE_ON, uint8_t(0x90 | channel), newOutput, velocity));
        }
    }
}

} // namespace
} // namespace midilib

namespace {

const NoteRemapPipe noteRemapPipe;
const ChannelRemapPipe channelRemapPipe;
const CCRemapPipe ccRemapPipe;
const HarmonizerPipe harmonizerPipe;

} // namespace

void registerNoteRoutingPipes(const midilib::IPipe **table)
{
    table[PIPE_TYPE_NOTE_REMAP] = &noteRemapPipe;
    table[PIPE_TYPE_CHANNEL_REMAP] = &channelRemapPipe;
    table[PIPE_TYPE_CC_REMAP] = &ccRemapPipe;
    table[PIPE_TYPE_HARMONIZER] = &harmonizerPipe;
    table[PIPE_TYPE_SCALE_REMAP] = &midilib::scaleRemapPipe;
    noteLookupModeTable[NOTE_LOOKUP_SCALE_REMAP] = &midilib::scaleRemapPipe;
    noteLookupModeTable[NOTE_LOOKUP_NOTE_TO_DEGREE] = &midilib::noteToDegreePipe;
    noteLookupModeTable[NOTE_LOOKUP_DEGREE_TO_NOTE] = &midilib::degreeToNotePipe;
}
