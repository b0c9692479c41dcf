// Engine objects of the Input, Output, Transpose, Velocity Amp and Sustain kinds.

#include "pipecore/enginekinds.h"

#include "pipecore/enginestate.h"
#include "pipecore/mappedvalue.h"
#include "pipecore/midipipeseditor.h"
#include "pipecore/records_basic.h"

#include <algorithm>

namespace {

using midilib::mappedWrite;
using midilib::mappingParam;

// USB MIDI code index 8 is a note off and 9 a note on; Velocity Amp scales byte 3 of only these
// two.
bool isNoteOnOrOff(midi_event_t e) { return e.cin() == 8 || e.cin() == 9; }

// Input, Output and Transpose keep their held-note table in the slot's PipeState, and this views
// ctx.state as that table.
HeldNoteTable *heldNotes(const PipeContext &ctx) { return pipe_state_as<HeldNoteTable>(ctx.state); }

// Input (type 1): starts a row with the events of one port.
class InputPipe : public midilib::BasePipe
{
public:
    // Parameter 0 is bypass and 1 the port. Turning bypass on from off, or moving to a different
    // port 0-15, first ends what the old setting let through. Turning bypass off only stores the
    // flag. A port equal to the current one or outside 0-15 is ignored.
    void setParam(const PipeContext &ctx, int param, int value) const override
    {
        pipe_t *p = ctx.pipe;
        if (!p)
            return;
        if (param == 0) {
            if (value != 0 && !pipe_get_bypass(p))
                releaseAll(ctx);
            pipe_set_bypass(p, value);
        } else if (param == 1 && value >= 0 && value <= 15 && value != io_get_port(p)) {
            releaseAll(ctx);
            io_set_port(p, port_t(value));
        }
    }

    // Parameter 1 reads the port, or 0 when there is no pipe; other parameters go to BasePipe.
    int getParam(const PipeContext &ctx, int param) const override
    {
        if (param == 1)
            return ctx.pipe ? io_get_port(ctx.pipe) : 0;
        return BasePipe::getParam(ctx, param);
    }

    // Only events whose cable equals the configured port enter the row, and only while the pipe is
    // active. They are recorded in the held-note table before being sent on, so a later bypass or
    // port change can release them.
    bool process(const PipeContext &ctx, midi_event_t event) const override
    {
        const pipe_t *p = ctx.pipe;
        if (!pipe_is_active(p) || midi_event_cable(event) != io_get_port(p))
            return false;
        held_notes_track(heldNotes(ctx), event);
        if (ctx.transport)
            ctx.transport->send(event);
        return false;
    }

    // BasePipe handles the shared mappings first. A mapped port takes the 7-bit value in bands of
    // 8: 0-7 give port 0, 64 gives 8, 127 gives 15.
    bool applyMappedValue(const PipeContext &ctx, MidiPipesEditor &editor, uint16_t recordIndex, uint32_t mapping0,
                          uint32_t mapping1, uint8_t value) const override
    {
        if (BasePipe::applyMappedValue(ctx, editor, recordIndex, mapping0, mapping1, value))
            return true;
        if (mappingParam(mapping1) != 1)
            return false;
        return mappedWrite(*this, ctx, editor, 1, value / 8);
    }

private:
    // Downstream pipes release what this port had started; the table forgets it.
    static void releaseAll(const PipeContext &ctx)
    {
        send_release_all(ctx.transport);
        if (HeldNoteTable *table = heldNotes(ctx))
            held_notes_clear(table);
    }
};

// Output (type 2): ends a row on one port.
class OutputPipe : public midilib::BasePipe
{
public:
    // Same parameters as Input. Before bypass turns on, or before the port changes,
    // held_notes_release sends note offs for what the old port still holds. It needs a transport
    // and a state; without them the setting changes and nothing is sent.
    void setParam(const PipeContext &ctx, int param, int value) const override
    {
        pipe_t *p = ctx.pipe;
        if (!p)
            return;
        if (param == 0) {
            if (value != 0 && !pipe_get_bypass(p) && ctx.transport && ctx.state)
                held_notes_release(255, io_get_port(p), ctx.transport, heldNotes(ctx));
            pipe_set_bypass(p, value);
        } else if (param == 1 && value >= 0 && value <= 15) {
            const port_t old = io_get_port(p);
            if (value != old && ctx.transport && ctx.state)
                held_notes_release(255, old, ctx.transport, heldNotes(ctx));
            io_set_port(p, port_t(value));
        }
    }

    int getParam(const PipeContext &ctx, int param) const override
    {
        if (param == 1)
            return ctx.pipe ? io_get_port(ctx.pipe) : 0;
        return BasePipe::getParam(ctx, param);
    }

    // Release packets are consumed here. Every other event, whether the pipe is active or
    // bypassed, is tracked, stamped with this pipe's port and sent.
    bool process(const PipeContext &ctx, midi_event_t event) const override
    {
        const pipe_t *p = ctx.pipe;
        const port_t port = io_get_port(p);
        HeldNoteTable *table = heldNotes(ctx);
        uint8_t channel = 0;
        if (midi_event_channel_reset(event, &channel)) {
            // Release packets end here: they become note offs for what this port still holds.
            if (table && pipe_is_active(p))
                held_notes_release(channel, port, ctx.transport, table);
            // Tracking comes after the release, so held_notes_release sees the table as it stood
            // before this packet.
            held_notes_track(table, event);
            return false;
        }
        held_notes_track(table, event);
        // The high nibble of byte 0 is the cable and the low nibble the code index: a note on
        // (index 9) leaving port 3 becomes 0x39.
        event.bytes[0] = uint8_t((port << 4) | event.cin());
        if (ctx.transport)
            ctx.transport->send(event);
        return false;
    }

    bool applyMappedValue(const PipeContext &ctx, MidiPipesEditor &editor, uint16_t recordIndex, uint32_t mapping0,
                          uint32_t mapping1, uint8_t value) const override
    {
        if (BasePipe::applyMappedValue(ctx, editor, recordIndex, mapping0, mapping1, value))
            return true;
        if (mappingParam(mapping1) != 1)
            return false;
        return mappedWrite(*this, ctx, editor, 1, value / 8);
    }
};

// Transpose (type 5): shifts notes by a signed number of semitones.
class TransposePipe : public midilib::BasePipe
{
public:
    // Parameter 1 is the shift in semitones, stored as a byte and read back signed (-12 is stored
    // as 0xF4). A zero shift leaves notes unchanged either way. So a bypass change releases held
    // channels only when the shift is non-zero and the bypass state actually flips.
    void setParam(const PipeContext &ctx, int param, int value) const override
    {
        pipe_t *p = ctx.pipe;
        if (!p)
            return;
        if (param == 0) {
            const bool bypassed = pipe_get_bypass(p);
            if (ctx.state && ctx.transport && semitones(p) != 0 && (value != 0) != bypassed)
                releaseHeld(ctx);
            pipe_set_bypass(p, value);
        } else if (param == 1 && value != semitones(p)) {
            pipe_set_byte0(p, uint8_t(value));
            // Notes that sound shifted by the old amount could never be matched by their note
            // offs, so every channel that holds one is released downstream.
            if (ctx.state && ctx.transport && pipe_is_active(p))
                releaseHeld(ctx);
        }
    }

    int getParam(const PipeContext &ctx, int param) const override
    {
        if (param == 1)
            return ctx.pipe ? semitones(ctx.pipe) : 0;
        return BasePipe::getParam(ctx, param);
    }

    // The incoming, unshifted event is tracked first. While active, note on, note off and
    // polyphonic key pressure (code index 10) are shifted. An out-of-range note byte, or a shift
    // that note_add_offset refuses, drops the event entirely. Everything else passes unchanged.
    bool process(const PipeContext &ctx, midi_event_t event) const override
    {
        const pipe_t *p = ctx.pipe;
        held_notes_track(heldNotes(ctx), event);
        const uint8_t cin = event.cin();
        if (pipe_is_active(p) && (cin == 8 || cin == 9 || cin == 10)) {
            uint8_t note = event.bytes[2];
            if (note > 127 || !note_add_offset(&note, semitones(p)))
                return false;
            event.bytes[2] = note;
        }
        if (ctx.transport)
            ctx.transport->send(event);
        return false;
    }

    bool applyMappedValue(const PipeContext &ctx, MidiPipesEditor &editor, uint16_t recordIndex, uint32_t mapping0,
                          uint32_t mapping1, uint8_t value) const override
    {
        if (BasePipe::applyMappedValue(ctx, editor, recordIndex, mapping0, mapping1, value))
            return true;
        if (mappingParam(mapping1) != 1)
            return false;
        // The 7-bit value is centred: 64 gives no shift, 0 gives -64 and 127 gives +63.
        return mappedWrite(*this, ctx, editor, 1, int(value) - 64);
    }

private:
    // Byte 0 read as a signed 8-bit semitone count.
    static int semitones(const pipe_t *p) { return int8_t(pipe_get_byte0(p)); }

    // Sends note offs to every channel the table marks as holding a note, then empties the table.
    static void releaseHeld(const PipeContext &ctx)
    {
        HeldNoteTable *table = heldNotes(ctx);
        send_channel_releases(held_notes_channels(table), ctx.transport);
        held_notes_clear(table);
    }
};

// Velocity Amp (type 6): scales note velocities by a factor in 1/256.
class VelocityAmpPipe : public midilib::BasePipe
{
public:
    // Parameter 1 is the factor in 1/256 (256 = unchanged), stored in word 0 with no range check;
    // everything else, bypass included, goes to BasePipe.
    void setParam(const PipeContext &ctx, int param, int value) const override
    {
        if (param == 1 && ctx.pipe)
            pipe_set_word0(ctx.pipe, uint16_t(value));
        else
            BasePipe::setParam(ctx, param, value);
    }

    int getParam(const PipeContext &ctx, int param) const override
    {
        if (param == 1)
            return ctx.pipe ? pipe_get_word0(ctx.pipe) : 0;
        return BasePipe::getParam(ctx, param);
    }

    // Example: factor 384 (1.5) and velocity 100 give 38400 >> 8 = 150, which is capped to 127;
    // factor 128 gives 50. A note on with velocity 0 stays at 0.
    bool process(const PipeContext &ctx, midi_event_t event) const override
    {
        const pipe_t *p = ctx.pipe;
        if (pipe_is_active(p) && isNoteOnOrOff(event)) {
            const uint32_t scaled = (uint32_t(pipe_get_word0(p)) * event.bytes[3]) >> 8;
            event.bytes[3] = uint8_t(std::min<uint32_t>(127, scaled));
        }
        if (ctx.transport)
            ctx.transport->send(event);
        return false;
    }

    bool applyMappedValue(const PipeContext &ctx, MidiPipesEditor &editor, uint16_t recordIndex, uint32_t mapping0,
                          uint32_t mapping1, uint8_t value) const override
    {
        if (BasePipe::applyMappedValue(ctx, editor, recordIndex, mapping0, mapping1, value))
            return true;
        if (mappingParam(mapping1) != 1)
            return false;
        // Each mapped step adds 16/256: 16 gives 256 (unity) and 127 gives 2032, almost eight
        // times.
        return mappedWrite(*this, ctx, editor, 1, int(value) * 16);
    }
};

// Sustain (type 16): holds notes like a sustain or sostenuto pedal. Its state is a ring of 138
// 16-bit entries, one per sounding note of a channel: bits 9-15 note, bit 8 captured (held by
// the sostenuto modes), bits 4-7 channel, bits 0-3 presses (note ons still down, up to 15;
// 0 = released but still sounding).
struct SustainState
{
    RingHeader header;
    uint16_t entries[138];
};
static_assert(sizeof(SustainState) == sizeof(PipeState), "the sustain ring fills the slot's state");

// Values of parameter 2. While the pedal is down, All and Chord hold every released note, and the
// two sostenuto modes hold only entries marked captured.
enum : uint8_t {
    SUSTAIN_ALL = 0,
    SUSTAIN_CHORD = 1,
    SUSTAIN_SEMI_SOSTENUTO = 2,
    SUSTAIN_SOSTENUTO = 3,
};

// Bit 8 of an entry. Capture sets it, and semi-sostenuto clears it when the note is struck again.
constexpr uint16_t kCaptured = 0x0100;

// Example: note 60, channel 2, one press: 60 << 9 = 0x7800 and 2 << 4 = 0x20, giving 0x7821.
uint16_t entryMake(uint8_t note, uint8_t channel, uint8_t presses)
{
    return uint16_t((note & 0x7F) << 9 | (channel & 0x0F) << 4 | (presses & 0x0F));
}
uint8_t entryNote(uint16_t e) { return uint8_t(e >> 9); }
uint8_t entryChannel(uint16_t e) { return (e >> 4) & 0x0F; }
uint8_t entryPresses(uint16_t e) { return e & 0x0F; }
bool entryCaptured(uint16_t e) { return e & kCaptured; }
bool entryIs(uint16_t e, uint8_t note, uint8_t channel) { return entryNote(e) == note && entryChannel(e) == channel; }
// Replaces only the press count; the note, the channel and the captured bit stay.
uint16_t entryWithPresses(uint16_t e, uint8_t presses) { return uint16_t((e & ~0x0F) | (presses & 0x0F)); }

class SustainPipe : public midilib::BasePipe
{
public:
    // Parameter 1 is the pedal (byte 0) and 2 the mode (byte 1). Pressing the pedal in a sostenuto
    // mode captures the notes whose keys are down. Releasing it ends released notes, only captured
    // ones in sostenuto modes, when the pipe is active with a state and a transport. Switching
    // into a sostenuto mode captures every entry, pressed or not. Turning bypass on from off ends
    // released entries whether or not they are captured.
    void setParam(const PipeContext &ctx, int param, int value) const override
    {
        pipe_t *p = ctx.pipe;
        if (!p)
            return;
        const uint8_t mode = sustain_get_mode(p);
        const bool sostenuto = mode == SUSTAIN_SEMI_SOSTENUTO || mode == SUSTAIN_SOSTENUTO;
        switch (param) {
        case 0:
            if (value != 0 && !pipe_get_bypass(p) && ctx.transport && ctx.state)
                release(ctx, false);
            pipe_set_bypass(p, value);
            break;
        case 1: {
            const bool down = pipe_get_byte0_nonzero(p);
            if (value == 1 && !down) {
                pipe_set_byte0(p, 1);
                if (ctx.state && sostenuto)
                    capture(ctx, true);
            } else if (value == 0 && down) {
                if (pipe_is_active(p) && ctx.state && ctx.transport)
                    release(ctx, sostenuto);
                pipe_set_byte0(p, 0);
            }
            break;
        }
        case 2:
            if (value < SUSTAIN_ALL || value > SUSTAIN_SOSTENUTO)
                return;
            if (ctx.state && value != mode && (value == SUSTAIN_SEMI_SOSTENUTO || value == SUSTAIN_SOSTENUTO))
                capture(ctx, false);
            pipe_set_byte1(p, uint8_t(value));
            break;
        default:
            break;
        }
    }

    int getParam(const PipeContext &ctx, int param) const override
    {
        if (!ctx.pipe)
            return 0;
        if (param == 1)
            return pipe_get_byte0_nonzero(ctx.pipe) ? 1 : 0;
        if (param == 2)
            return sustain_get_mode(ctx.pipe);
        return BasePipe::getParam(ctx, param);
    }

    // Without a state, or with a note byte above 127, the event passes untouched. Note ons and
    // note offs go through the ring; other events pass.
    bool process(const PipeContext &ctx, midi_event_t event) const override
    {
        if (!ctx.state || event.bytes[2] > 127) {
            send(ctx, event);
            return false;
        }
        if (midi_event_is_note_on(event))
            noteOn(ctx, event);
        else if (midi_event_is_note_off(event))
            noteOff(ctx, event);
        else
            send(ctx, event);
        return false;
    }

    bool applyMappedValue(const PipeContext &ctx, MidiPipesEditor &editor, uint16_t recordIndex, uint32_t mapping0,
                          uint32_t mapping1, uint8_t value) const override
    {
        if (BasePipe::applyMappedValue(ctx, editor, recordIndex, mapping0, mapping1, value))
            return true;
        switch (mappingParam(mapping1)) {
        case 1:
            return mappedWrite(*this, ctx, editor, 1, value > 63 ? 1 : 0);
        // Bands: 0-31 give mode 0, 32-63 mode 1, 64-95 mode 2 and 96-127 mode 3.
        case 2:
            // Four equal bands; the top value would give 4, which is no mode, so it joins mode 3.
            return mappedWrite(*this, ctx, editor, 2, std::min(int(value) * 4 / 127, int(SUSTAIN_SOSTENUTO)));
        default:
            return false;
        }
    }

private:
    // Each call builds a ring over the header and entries in ctx.state. Every caller here checks
    // ctx.state first.
    static EntryRing<uint16_t> ring(const PipeContext &ctx)
    {
        SustainState *s = pipe_state_as<SustainState>(ctx.state);
        return EntryRing<uint16_t>(&s->header, s->entries, 138);
    }

    static void send(const PipeContext &ctx, midi_event_t event)
    {
        if (ctx.transport)
            ctx.transport->send(event);
    }

    // Removes every released entry with a note off on cable 0; with capturedOnly, released
    // entries that are not captured stay. Entries with presses always stay.
    static void release(const PipeContext &ctx, bool capturedOnly)
    {
        auto entries = ring(ctx);
        // One pass both sends the note off and drops the entry.
        entries.removeIf([&](uint16_t &e) {
            if (entryPresses(e) != 0 || (capturedOnly && !entryCaptured(e)))
                return false;
            send(ctx, midi_event_make(0, 8, uint8_t(0x80 | entryChannel(e)), entryNote(e), 0));
            return true;
        });
    }

    // Marks every entry, or only those with presses, as captured.
    static void capture(const PipeContext &ctx, bool pressedOnly)
    {
        ring(ctx).forEach([&](uint16_t &e) {
            if (!pressedOnly || entryPresses(e) > 0)
                e |= kCaptured;
        });
    }

    // In Chord mode with the pedal down, a note on that arrives when no key is pressed starts a
    // new chord. So the released notes of the previous chord are ended first.
    void noteOn(const PipeContext &ctx, midi_event_t event) const
    {
        const pipe_t *p = ctx.pipe;
        const uint8_t mode = sustain_get_mode(p);
        const bool pedal = pipe_get_byte0_nonzero(p);
        const uint8_t channel = event.bytes[1] & 0x0F;
        const uint8_t note = event.bytes[2];
        auto entries = ring(ctx);

        if (mode == SUSTAIN_CHORD && pedal && pipe_is_active(p) &&
            entries.findFromFront([](const uint16_t &e) { return entryPresses(e) > 0; }) < 0)
            release(ctx, false);

        enum { Known, New, Full } answer;
        // An entry of this note and channel with fewer than 15 presses takes one more press.
        // Failing that, a new entry is pushed. The answer is Known if a 15-press entry of the note
        // exists and New otherwise. It is Full when the ring has no room, and then the note on is
        // dropped.
        const int pressable = entries.findFromFront(
            [&](const uint16_t &e) { return entryIs(e, note, channel) && entryPresses(e) < 15; });
        if (pressable >= 0) {
            uint16_t &e = entries.at(uint16_t(pressable));
            e = entryWithPresses(e, uint8_t(entryPresses(e) + 1));
            answer = Known;
        } else {
            const bool existed = entries.findFromFront([&](const uint16_t &e) { return entryIs(e, note, channel); }) >= 0;
            if (!entries.pushBack(entryMake(note, channel, 1)))
                answer = Full;
            else
                answer = existed ? Known : New;
        }

        // In semi-sostenuto a re-struck note loses its capture on every entry, so it can end at
        // its own note off. The note off goes out on the incoming cable, ahead of the note on.
        switch (answer) {
        case Known:
            if (mode == SUSTAIN_SEMI_SOSTENUTO) {
                entries.forEach([&](uint16_t &e) {
                    if (entryIs(e, note, channel))
                        e &= uint16_t(~kCaptured);
                });
            }
            // The note sounds already: end it before striking it again.
            send(ctx, midi_event_make(midi_event_cable(event), 8, uint8_t(0x80 | channel), note, 0));
            send(ctx, event);
            break;
        case New:
            send(ctx, event);
            break;
        case Full:
            break;
        }
    }

    // With the pedal down on an active pipe in All or Chord mode, released entries stay in the
    // ring. Otherwise an entry leaves at its last release unless it is captured; an entry with
    // more than one press just loses a press. The note off is withheld while the pedal is down on
    // an active pipe and a matching entry remains. Example in sostenuto: captured note 60 stays
    // with 0 presses and its note off is held back, while uncaptured 62 is removed and its note
    // off sent.
    void noteOff(const PipeContext &ctx, midi_event_t event) const
    {
        const pipe_t *p = ctx.pipe;
        const uint8_t mode = sustain_get_mode(p);
        const bool pedal = pipe_get_byte0_nonzero(p);
        const bool active = pipe_is_active(p);
        const uint8_t channel = event.bytes[1] & 0x0F;
        const uint8_t note = event.bytes[2];
        const bool removable = !pedal || !active || mode == SUSTAIN_SEMI_SOSTENUTO || mode == SUSTAIN_SOSTENUTO;

        int matched = 0;
        int removed = 0;
        ring(ctx).removeIf([&](uint16_t &e) {
            if (!entryIs(e, note, channel))
                return false;
            ++matched;
            if (entryPresses(e) > 1) {
                e = entryWithPresses(e, uint8_t(entryPresses(e) - 1));
                return false;
            }
            e = entryWithPresses(e, 0);
            if (removable && !entryCaptured(e)) {
                ++removed;
                return true;
            }
            return false;
        });

        const bool held = matched > 0 && removed < matched;
        const bool allRemoved = matched > 0 && removed == matched;
        const bool swallow =
            active && pedal && (held || (allRemoved && (mode == SUSTAIN_ALL || mode == SUSTAIN_CHORD)));
        if (!swallow)
            send(ctx, event);
    }
};

// One object per kind. The classes hold no data of their own, so all per-slot data arrives through
// PipeContext.
const InputPipe inputPipe;
const OutputPipe outputPipe;
const TransposePipe transposePipe;
const VelocityAmpPipe velocityAmpPipe;
const SustainPipe sustainPipe;

} // namespace

// Stores each kind's object at its PIPE_TYPE_ index; table must have room for each of those
// indices.
void registerBasicPipes(const midilib::IPipe **table)
{
    table[PIPE_TYPE_INPUT] = &inputPipe;
    table[PIPE_TYPE_OUTPUT] = &outputPipe;
    table[PIPE_TYPE_TRANSPOSE] = &transposePipe;
    table[PIPE_TYPE_VELOCITY_AMP] = &velocityAmpPipe;
    table[PIPE_TYPE_SUSTAIN] = &sustainPipe;
}
