// Engine objects of the filter kinds, the Dispatcher and Micro Scale.

#include "pipecore/channelvoicetable.h"
#include "pipecore/enginekinds.h"
#include "pipecore/enginestate.h"
#include "pipecore/floatbits.h"
#include "pipecore/mappedvalue.h"
#include "pipecore/midipipeseditor.h"
#include "pipecore/records_dispatcher.h"
#include "pipecore/records_filter.h"
#include "pipecore/records_microscale.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

using midilib::mappingParam;
using midilib::mappedWrite;

// Forwards only when the context has a transport; without one the event is discarded. Every
// process method below returns false, so an event's fate is only whether and how it is sent from
// here.
void send(const PipeContext &ctx, midi_event_t event)
{
    if (ctx.transport)
        ctx.transport->send(event);
}

// The status byte is bytes[1], and its low nibble is the channel; bytes[0] is the USB MIDI header,
// with the cable in its high nibble and the code index in its low nibble.
uint8_t eventChannel(midi_event_t event) { return event.bytes[1] & 0x0F; }

// A copy of the event with a new code index and status byte, cable and data bytes kept.
midi_event_t restatus(midi_event_t event, uint8_t cin, uint8_t status)
{
    // Keeps the cable nibble and replaces only the code index. For example, header 0x19 with cin
    // 0x8 becomes 0x18, and the data bytes are left as they were.
    event.bytes[0] = uint8_t((event.bytes[0] & 0xF0) | (cin & 0x0F));
    event.bytes[1] = status;
    return event;
}

// The bit must be 0-31: a shift by the full width of the word or more is undefined.
bool hasBit(uint32_t set, int bit) { return (set >> bit) & 1u; }

uint16_t withBit(uint16_t set, int bit, bool on)
{
    // For example, set 0x0005 with bit 1 on gives 0x0007, and with bit 0 off gives 0x0004. The
    // result is truncated back to 16 bits, so bits 16 and up are lost.
    return on ? uint16_t(set | (1u << bit)) : uint16_t(set & ~(1u << bit));
}

// ---- Message-kind filter -------------------------------------------------------------------

// The SysEx message under way, in the first two bytes of the state.
struct FilterTypeState
{
    uint8_t dropping; // the SysEx message under way is being dropped
    uint8_t inSysEx;  // a SysEx message is under way
};

// Bit k of the mask set means events of kind k are dropped. Params 1-32 address bits 0-31, so
// param 5 is bit 4.
constexpr int FILTER_TYPE_MASK_BITS = 32;

// Drops events whose kind bit is set in the record's mask. SysEx is judged once per message, at
// its first packet, and the rest of the message follows that decision through the state.
class FilterTypePipe : public midilib::BasePipe
{
public:
    // Param 0 is handed to the base, which keeps the bypass. A nonzero value sets the kind's bit,
    // so that kind is dropped, and zero clears it.
    void setParam(const PipeContext &ctx, int param, int value) const override
    {
        if (param == 0) {
            BasePipe::setParam(ctx, param, value);
            return;
        }
        // Params out of range, and any write without a record, are ignored silently.
        if (param < 1 || param > FILTER_TYPE_MASK_BITS || !ctx.pipe)
            return;
        uint32_t mask = filter_type_get_mask(ctx.pipe);
        const uint32_t bit = 1u << (param - 1);
        mask = value ? (mask | bit) : (mask & ~bit);
        filter_type_set_mask(ctx.pipe, mask);
    }

    // Reads back the same bit that setParam writes, as 0 or 1. Params outside 0-32, or a missing
    // record, read as 0.
    int getParam(const PipeContext &ctx, int param) const override
    {
        if (param == 0)
            return BasePipe::getParam(ctx, param);
        if (param < 1 || param > FILTER_TYPE_MASK_BITS || !ctx.pipe)
            return 0;
        return hasBit(filter_type_get_mask(ctx.pipe), param - 1) ? 1 : 0;
    }

    // The result is carried only by what gets sent; the return value is always false.
    bool process(const PipeContext &ctx, midi_event_t event) const override
    {
        // A bypassed pipe passes everything and does not touch the SysEx state. A message that
        // starts while the pipe is bypassed therefore leaves the flags as they were.
        if (!pipe_is_active(ctx.pipe)) {
            send(ctx, event);
            return false;
        }
        const uint32_t mask = filter_type_get_mask(ctx.pipe);
        const int kind = midi_event_kind(event);
        // Events whose kind cannot be told pass unchanged.
        if (kind == MIDI_KIND_NONE) {
            send(ctx, event);
            return false;
        }
        // The SysEx bit alone governs start, continuation and end packets alike.
        const bool dropSysEx = hasBit(mask, MIDI_KIND_SYSEX);
        if (kind == MIDI_KIND_SYSEX || kind == MIDI_KIND_SYSEX_END) {
            // The state is optional, so a pipe without one judges each packet on its own.
            auto *s = pipe_state_as<FilterTypeState>(ctx.state);
            if (!s) {
                // No record of a message under way: every SysEx packet is judged by the mask.
                if (!dropSysEx)
                    send(ctx, event);
                return false;
            }
            // A start or continuation packet. Once a message is being dropped, its later packets
            // stay dropped even if the mask changes partway through.
            if (kind == MIDI_KIND_SYSEX) {
                if (s->dropping)
                    return false;
                // The drop decision is taken only at the first packet of a message, when no
                // message is under way. Both flags are set so that the continuation and end
                // packets are dropped too.
                if (!s->inSysEx && dropSysEx) {
                    s->dropping = 1;
                    s->inSysEx = 1;
                    return false;
                }
                // A packet of a message that passes: either a new start that the mask allows, or a
                // continuation of a passed message. Clearing dropping here keeps a passed message
                // passing whole, even if the mask changes to drop SysEx partway through.
                s->dropping = 0;
                s->inSysEx = 1;
                send(ctx, event);
                return false;
            }
            // An end packet. When no message is under way and it starts with 0xF0 it is a whole
            // message of up to three bytes, judged by the mask like any other start.
            if (!s->inSysEx && event.bytes[1] == 0xF0) {
                // A complete short message leaves inSysEx clear, so the next packet is judged as a
                // new start.
                s->dropping = 0;
                if (!dropSysEx)
                    send(ctx, event);
                return false;
            }
            // The end packet closes the message either way. A dropped message's end is dropped
            // with it, and dropping is cleared so the next message is judged afresh.
            s->inSysEx = 0;
            if (s->dropping) {
                s->dropping = 0;
                return false;
            }
            // Reached for the end of a passed message, and also for an end packet with no recorded
            // start that does not begin with 0xF0; such a packet passes regardless of the mask.
            send(ctx, event);
            return false;
        }
        // The range check keeps the shift valid; kinds outside 0-31 always pass.
        if (kind >= 0 && kind < FILTER_TYPE_MASK_BITS && hasBit(mask, kind))
            return false;
        send(ctx, event);
        return false;
    }

    // The base class handles its own mappings first. Otherwise the mapped controller value becomes
    // a switch: 0-63 writes 0 (pass the kind) and 64-127 writes 1 (drop it).
    bool applyMappedValue(const PipeContext &ctx, MidiPipesEditor &editor, uint16_t recordIndex, uint32_t mapping0,
                          uint32_t mapping1, uint8_t value) const override
    {
        if (BasePipe::applyMappedValue(ctx, editor, recordIndex, mapping0, mapping1, value))
            return true;
        const int param = mappingParam(mapping1);
        if (param < 1 || param > FILTER_TYPE_MASK_BITS)
            return false;
        return mappedWrite(*this, ctx, editor, param, value >= 64 ? 1 : 0);
    }
};

// ---- Channel filter ------------------------------------------------------------------------

class FilterChannelPipe : public midilib::BasePipe
{
public:
    // Word0 holds one bit per channel, and a set bit means that channel is dropped. Param 3, for
    // example, is channel 2, bit 2.
    void setParam(const PipeContext &ctx, int param, int value) const override
    {
        if (param == 0) {
            BasePipe::setParam(ctx, param, value);
            return;
        }
        if (param < 1 || param > 16 || !ctx.pipe)
            return;
        const int channel = param - 1;
        // The write is made before the releases are sent, and it is stored even when the bit is
        // unchanged.
        pipe_set_word0(ctx.pipe, withBit(pipe_get_word0(ctx.pipe), channel, value != 0));
        // Every write that drops a channel silences it downstream, also when it was dropped already.
        if (value != 0 && ctx.state && ctx.transport)
            send_channel_releases(uint16_t(1u << channel), ctx.transport);
    }

    // Returns 1 when the channel is dropped. Params outside 1-16, or a missing record, read as 0.
    int getParam(const PipeContext &ctx, int param) const override
    {
        if (param == 0)
            return BasePipe::getParam(ctx, param);
        if (param < 1 || param > 16 || !ctx.pipe)
            return 0;
        return hasBit(pipe_get_word0(ctx.pipe), param - 1) ? 1 : 0;
    }

    // The held-note table is fed every event before the bypass check, so it also follows traffic
    // that flows while the pipe is bypassed.
    bool process(const PipeContext &ctx, midi_event_t event) const override
    {
        held_notes_track(pipe_state_as<HeldNoteTable>(ctx.state), event);
        if (!pipe_is_active(ctx.pipe)) {
            send(ctx, event);
            return false;
        }
        uint8_t released = 0;
        // A channel reset whose released value is not 255 passes whatever the channel mask says.
        // One with 255 falls through to the channel test below.
        if (midi_event_channel_reset(event, &released) && released != 255) {
            send(ctx, event);
            return false;
        }
        // A release packet for all channels is judged by the channel in its status byte.
        if (midi_event_is_channel_message(event) && hasBit(pipe_get_word0(ctx.pipe), eventChannel(event)))
            return false;
        send(ctx, event);
        return false;
    }

    // Channel params 1-16 are mappable as switches, with a controller value of 64 or more meaning
    // drop.
    bool applyMappedValue(const PipeContext &ctx, MidiPipesEditor &editor, uint16_t recordIndex, uint32_t mapping0,
                          uint32_t mapping1, uint8_t value) const override
    {
        if (BasePipe::applyMappedValue(ctx, editor, recordIndex, mapping0, mapping1, value))
            return true;
        const int param = mappingParam(mapping1);
        if (param < 1 || param > 16)
            return false;
        return mappedWrite(*this, ctx, editor, param, value >= 64 ? 1 : 0);
    }
};

// ---- Note and controller range filters -----------------------------------------------------

class FilterRange : public midilib::BasePipe
{
public:
    // Params: 0 is the bypass, 1 is the drop-in-range flag, 2 is the range count, and 3-11 are the
    // nine range bytes. onParamChanged runs only when a write changed the stored value.
    void setParam(const PipeContext &ctx, int param, int value) const override
    {
        if (param < 0 || param > 11 || !ctx.pipe)
            return;
        bool changed = false;
        if (param == 0) {
            changed = pipe_get_bypass(ctx.pipe) != (value != 0);
            BasePipe::setParam(ctx, param, value);
        } else if (param == 1) {
            changed = filter_range_get_drop_in_range(ctx.pipe) != (value != 0);
            filter_range_set_drop_in_range(ctx.pipe, value != 0);
        } else if (param == 2) {
            // Compared unclamped: a write above 9 over a count of 9 counts as a change.
            changed = int(filter_range_get_count(ctx.pipe)) != value;
            filter_range_set_count(ctx.pipe, uint32_t(value));
        } else {
            // param - 3 runs from 0 to 8, so this buffer must hold at least nine bytes. The whole
            // block is read, one byte is patched, and the block is written back.
            uint8_t ranges[FILTER_RANGE_MAX_BYTES];
            filter_range_get_ranges(ctx.pipe, ranges);
            // The value is truncated to a byte before the compare, so 300 is stored as 44 and
            // counts as a change only if the stored byte was not already 44.
            const uint8_t byte = uint8_t(value);
            changed = ranges[param - 3] != byte;
            ranges[param - 3] = byte;
            filter_range_set_ranges(ctx.pipe, ranges);
        }
        if (changed)
            onParamChanged(ctx, param, value);
    }

    // Reads param 2 back as stored, after any clamping done by the setter. Params outside 0-11
    // read as 0.
    int getParam(const PipeContext &ctx, int param) const override
    {
        if (!ctx.pipe)
            return 0;
        switch (param) {
        case 0:
            return BasePipe::getParam(ctx, param);
        case 1:
            return filter_range_get_drop_in_range(ctx.pipe) ? 1 : 0;
        case 2:
            return filter_range_get_count(ctx.pipe);
        default:
            break;
        }
        if (param < 3 || param > 11)
            return 0;
        uint8_t ranges[FILTER_RANGE_MAX_BYTES];
        filter_range_get_ranges(ctx.pipe, ranges);
        return ranges[param - 3];
    }

    // Only the drop-in-range flag is mappable; a controller value above 63 selects dropping inside
    // the range.
    bool applyMappedValue(const PipeContext &ctx, MidiPipesEditor &editor, uint16_t recordIndex, uint32_t mapping0,
                          uint32_t mapping1, uint8_t value) const override
    {
        if (BasePipe::applyMappedValue(ctx, editor, recordIndex, mapping0, mapping1, value))
            return true;
        if (mappingParam(mapping1) != 1)
            return false;
        return mappedWrite(*this, ctx, editor, 1, value > 63 ? 1 : 0);
    }

    // Called by setParam after parameter `param` changed; `value` is the value written.
    virtual void onParamChanged(const PipeContext &ctx, int param, int value) const = 0;

protected:
    // True when the filter drops an event whose key is `key`.
    static bool dropsKey(const pipe_t *p, uint8_t key)
    {
        // Drops inside the range when the flag is set and outside it when the flag is clear. For
        // example, with range 60-72 and the flag clear, key 40 is dropped and key 65 passes.
        return filter_range_contains(p, key) == filter_range_get_drop_in_range(p);
    }
};

// Filters note ons and offs by key number, and ends sounding notes that a configuration change
// moves into the dropped set.
class FilterRangeNotes : public FilterRange
{
public:
    bool process(const PipeContext &ctx, midi_event_t event) const override
    {
        // The table may be missing; tracking then does nothing and the release sweep in
        // onParamChanged returns at once.
        auto *held = pipe_state_as<HeldNoteTable>(ctx.state);
        held_notes_track(held, event);
        if (!pipe_is_active(ctx.pipe)) {
            send(ctx, event);
            return false;
        }
        // The key is bytes[2]. Both ons and offs are filtered, so the off of a dropped key is
        // dropped along with its on.
        if (midi_event_is_note_on(event) || midi_event_is_note_off(event)) {
            const uint8_t note = event.bytes[2] & 0x7F;
            if (dropsKey(ctx.pipe, note)) {
                // held_notes_track has already seen this event. Clearing the channel's bit here
                // keeps a dropped note out of the held set, so a later sweep sends no note off for
                // a note that never sounded downstream.
                if (held)
                    held->masks[note] = withBit(held->masks[note], eventChannel(event), false);
                return false;
            }
        }
        // Polyphonic key pressure passes whatever its note: only note ons and offs are filtered.
        send(ctx, event);
        return false;
    }

    // A change that may move held notes into the dropped set ends them, so that their note
    // offs, which the filter will now drop, leave nothing hanging. Single range bytes release
    // nothing: the editor writes the count last.
    void onParamChanged(const PipeContext &ctx, int param, int value) const override
    {
        auto *held = pipe_state_as<HeldNoteTable>(ctx.state);
        if (!held || !ctx.transport)
            return;
        // Bypass writes in either direction, flag flips and nonzero count writes start the sweep.
        // A count write of 0 and the single range bytes do not.
        if (!(param == 0 || param == 1 || (param == 2 && value != 0)))
            return;
        // masks[note] is the 16-bit set of channels on which the note is held. Notes held on no
        // channel, or whose key still passes, are skipped.
        for (uint8_t note = 0; note < 128; ++note) {
            if (held->masks[note] == 0 || !dropsKey(ctx.pipe, note))
                continue;
            for (uint8_t channel = 0; channel < 16; ++channel) {
                if (!hasBit(held->masks[note], channel))
                    continue;
                // Sends a note off with velocity 0 on cable 0, then clears the bit so the same
                // note is not released twice.
                ctx.transport->send(midi_event_make(0, 0x8, uint8_t(0x80 | channel), note, 0));
                held->masks[note] = withBit(held->masks[note], channel, false);
            }
        }
    }
};

// Filters control change packets by controller number, which is bytes[2]; it keeps no held state,
// so changes release nothing.
class FilterRangeCC : public FilterRange
{
public:
    bool process(const PipeContext &ctx, midi_event_t event) const override
    {
        // Only packets with code index 0xB are tested; everything else, and everything while
        // bypassed, passes.
        if (pipe_is_active(ctx.pipe) && event.cin() == 0xB && dropsKey(ctx.pipe, event.bytes[2] & 0x7F))
            return false;
        send(ctx, event);
        return false;
    }

    void onParamChanged(const PipeContext &, int, int) const override {}
};

// ---- Channel range filter ------------------------------------------------------------------

class FilterRangeChannels : public midilib::BasePipe
{
public:
    // Byte0 nonzero means the channels in word2 are dropped, and zero means only they pass. Each
    // write that can add channels to the dropped set first sends releases for them.
    void setParam(const PipeContext &ctx, int param, int value) const override
    {
        if (!ctx.pipe)
            return;
        // The old mode and set are read before the write so the release set can be worked out
        // against them.
        const bool drop = pipe_get_byte0_nonzero(ctx.pipe);
        const uint16_t channels = pipe_get_word2(ctx.pipe);
        switch (param) {
        case 0: {
            const bool active = pipe_is_active(ctx.pipe);
            // Releases the currently dropped set whenever the write flips the active state; a
            // nonzero value is the bypass. This holds both when the pipe becomes bypassed and when
            // it becomes active again.
            if ((active && value != 0) || (!active && value == 0))
                releaseChannels(ctx, droppedSet(drop, channels));
            BasePipe::setParam(ctx, param, value);
            break;
        }
        case 1:
            if (drop == (value != 0))
                return;
            // The release set is the one that the new mode will drop. With channels 0x0003,
            // switching to drop mode releases 0x0003, and switching to keep mode releases 0xFFFC.
            releaseChannels(ctx, droppedSet(value != 0, channels));
            pipe_set_byte0(ctx.pipe, value != 0 ? 1 : 0);
            break;
        case 2: {
            // Truncated to 16 bits, one per channel.
            const uint16_t next = uint16_t(value);
            if (next == channels)
                return;
            // Only channels newly dropped are released. In drop mode, going from 0x0003 to 0x0007
            // releases 0x0004; in keep mode, going from 0x0007 to 0x0003 also releases 0x0004.
            releaseChannels(ctx, drop ? uint16_t(next & ~channels) : uint16_t(channels & ~next));
            pipe_set_word2(ctx.pipe, next);
            break;
        }
        default:
            break;
        }
    }

    int getParam(const PipeContext &ctx, int param) const override
    {
        if (!ctx.pipe)
            return 0;
        switch (param) {
        case 0:
            return BasePipe::getParam(ctx, param);
        case 1:
            return pipe_get_byte0_nonzero(ctx.pipe) ? 1 : 0;
        case 2:
            return pipe_get_word2(ctx.pipe);
        default:
            return 0;
        }
    }

    // Non-channel messages always pass, and held notes are tracked before any test, as in the
    // channel filter.
    bool process(const PipeContext &ctx, midi_event_t event) const override
    {
        held_notes_track(pipe_state_as<HeldNoteTable>(ctx.state), event);
        if (!pipe_is_active(ctx.pipe) || !midi_event_is_channel_message(event)) {
            send(ctx, event);
            return false;
        }
        uint8_t released = 0;
        // A channel reset reporting 255 passes whatever the set; other resets are judged by their
        // channel like any channel message.
        if (midi_event_channel_reset(event, &released) && released == 255) {
            send(ctx, event);
            return false;
        }
        const uint16_t dropped = droppedSet(pipe_get_byte0_nonzero(ctx.pipe), pipe_get_word2(ctx.pipe));
        if (hasBit(dropped, eventChannel(event)))
            return false;
        send(ctx, event);
        return false;
    }

    bool applyMappedValue(const PipeContext &ctx, MidiPipesEditor &editor, uint16_t recordIndex, uint32_t mapping0,
                          uint32_t mapping1, uint8_t value) const override
    {
        if (BasePipe::applyMappedValue(ctx, editor, recordIndex, mapping0, mapping1, value))
            return true;
        if (mappingParam(mapping1) != 1)
            return false;
        return mappedWrite(*this, ctx, editor, 1, value > 63 ? 1 : 0);
    }

private:
    // For example, channels 0x00FF with dropInRange false gives 0xFF00, so channels 9-16 are
    // dropped.
    static uint16_t droppedSet(bool dropInRange, uint16_t channels)
    {
        return dropInRange ? channels : uint16_t(~channels);
    }

    // Release packets for the channels that are about to be dropped.
    static void releaseChannels(const PipeContext &ctx, uint16_t set)
    {
        // Needs both a state and a transport; without a state nothing is sent, even when a
        // transport exists.
        if (ctx.state && ctx.transport)
            send_channel_releases(set, ctx.transport);
    }
};

// ---- Dispatcher ----------------------------------------------------------------------------

constexpr int DISPATCHER_PARAM_ALGORITHM = 17;
// Params 1-16 are the output channel bits in word0 and are followed by these three. The grace
// param is also the highest param setParam accepts.
constexpr int DISPATCHER_PARAM_SURPLUS = 18;
constexpr int DISPATCHER_PARAM_GRACE = 19;

// Spreads incoming notes over the output channels in word0 through a ChannelVoiceTable. Note offs
// and polyphonic pressure follow the channels their note ons were given. For the chord algorithms,
// note ons wait in the table and are sent together by flush, either when allocate reports the
// chord complete or when tick runs the countdown out.
class DispatcherPipe : public midilib::BasePipe
{
public:
    void setParam(const PipeContext &ctx, int param, int value) const override
    {
        // Params outside 0-19, and writes without a record, are ignored.
        if (!ctx.pipe || param < 0 || param > DISPATCHER_PARAM_GRACE)
            return;
        if (param == 0) {
            const bool active = pipe_is_active(ctx.pipe);
            // Ends every voice when the write flips the active state, in either direction, so no
            // note is left sounding on a channel it was moved to.
            if ((active && value != 0) || (!active && value == 0))
                releaseVoices(ctx);
            BasePipe::setParam(ctx, param, value);
            return;
        }
        // A write that leaves the bit unchanged returns early. A real change while the pipe is
        // active ends all voices, since their channels may have left the set.
        if (param <= 16) {
            const uint16_t old = pipe_get_word0(ctx.pipe);
            const uint16_t next = withBit(old, param - 1, value != 0);
            if (next == old)
                return;
            pipe_set_word0(ctx.pipe, next);
            if (pipe_is_active(ctx.pipe))
                releaseVoices(ctx);
            return;
        }
        switch (param) {
        case DISPATCHER_PARAM_ALGORITHM:
            // Clamped, so -3 is stored as 0 and anything above DISPATCHER_ALGORITHM_MAX is stored
            // as the maximum.
            dispatcher_set_algorithm(ctx.pipe, uint32_t(std::clamp<int>(value, 0, DISPATCHER_ALGORITHM_MAX)));
            break;
        case DISPATCHER_PARAM_SURPLUS:
            // Stored as given. In process, a negative surplus means unmatched note offs and
            // pressure are dropped rather than sent to a surplus channel.
            dispatcher_set_surplus_ch(ctx.pipe, value);
            break;
        case DISPATCHER_PARAM_GRACE:
            // Clamped to 1-65535, so word4 is never 0: a write of 0 is stored as 1 and 70000 as
            // 65535.
            pipe_set_word4(ctx.pipe, uint16_t(std::clamp<int>(value, 1, 65535)));
            break;
        default:
            break;
        }
    }

    // Mirrors setParam: channel bits read as 0 or 1, the other three read as stored, and unknown
    // params read as 0.
    int getParam(const PipeContext &ctx, int param) const override
    {
        if (!ctx.pipe)
            return 0;
        if (param == 0)
            return BasePipe::getParam(ctx, param);
        if (param >= 1 && param <= 16)
            return hasBit(pipe_get_word0(ctx.pipe), param - 1) ? 1 : 0;
        switch (param) {
        case DISPATCHER_PARAM_ALGORITHM:
            return dispatcher_get_algorithm(ctx.pipe);
        case DISPATCHER_PARAM_SURPLUS:
            return dispatcher_get_surplus_ch(ctx.pipe);
        case DISPATCHER_PARAM_GRACE:
            return pipe_get_word4(ctx.pipe);
        default:
            return 0;
        }
    }

    bool process(const PipeContext &ctx, midi_event_t event) const override
    {
        // Without a state table or while bypassed, every event passes unchanged.
        auto *table = pipe_state_as<ChannelVoiceTable>(ctx.state);
        if (!pipe_is_active(ctx.pipe) || !table) {
            send(ctx, event);
            return false;
        }
        const pipe_t *p = ctx.pipe;
        const uint8_t algorithm = dispatcher_get_algorithm(p);
        const int8_t surplus = dispatcher_get_surplus_ch(p);
        const uint8_t note = event.bytes[2];
        const uint8_t channel = eventChannel(event);

        if (midi_event_is_note_on(event)) {
            // Without an environment there is no random source; the random choice then falls
            // back to round robin.
            IMidiRandomSource *random = ctx.environment ? ctx.environment->randomSource() : nullptr;
            // The table chooses an output channel from the word0 set using the algorithm, the
            // grace from word4, the surplus channel, and the note, source channel and velocity.
            const VoiceAllocation a = table->allocate(random, pipe_get_word0(p), algorithm, pipe_get_word4(p),
                                                      surplus, note, channel, event.bytes[3]);
            // When a voice is taken over, its note off is sent before the new note is placed,
            // using the taken voice's own channel and note.
            if (a.tookOver)
                send(ctx, midi_event_make(0, 0x8, uint8_t(0x80 | a.takenChannel), a.takenNote & 0x7F, 0));
            // A complete chord is flushed. A result below 16 is the output channel; any other
            // result sends nothing now, for example a note held for a chord.
            if (a.result == VOICE_CHORD_COMPLETE)
                flush(ctx, *table, algorithm);
            else if (a.result < 16)
                send(ctx, restatus(event, event.cin(), uint8_t((event.bytes[1] & 0xF0) | a.result)));
            return false;
        }
        // Polyphonic pressure (code index 0xA) is copied to every channel that holds this note
        // from this source channel.
        if (event.cin() == 0xA) {
            const uint16_t set = table->channelsOf(note, channel);
            if (set == 0) {
                // Pressure for a note with no voice goes to the surplus channel when there is one,
                // and is dropped otherwise.
                if (surplus >= 0)
                    send(ctx, restatus(event, 0xA, uint8_t(0xA0 | surplus)));
                return false;
            }
            for (int c = 0; c < 16; ++c) {
                if (hasBit(set, c))
                    send(ctx, restatus(event, 0xA, uint8_t(0xA0 | c)));
            }
            return false;
        }
        if (midi_event_is_note_off(event)) {
            // release returns one output channel per call and VOICE_NONE once no voice of the note
            // from this channel remains.
            uint8_t out = table->release(note, channel, algorithm);
            if (out == VOICE_NONE) {
                if (surplus >= 0)
                    send(ctx, restatus(event, 0x8, uint8_t(0x80 | surplus)));
                return false;
            }
            // Every voice of this note from this channel ends.
            while (out != VOICE_NONE) {
                // Each off is rewritten to code index 0x8 and status 0x8n, whatever form the
                // incoming note off took.
                send(ctx, restatus(event, 0x8, uint8_t(0x80 | out)));
                out = table->release(note, channel, algorithm);
            }
            return false;
        }
        if (midi_event_kind(event) == MIDI_KIND_START) {
            // A start message restarts the table and is passed on.
            table->restart();
            send(ctx, event);
            return false;
        }
        uint8_t released = 0;
        if (midi_event_release_channel(event, &released)) {
            // A channel release ends every voice through the transport and empties the table, then
            // the release itself still passes.
            table->releaseAll(ctx.transport);
            table->reset();
        }
        send(ctx, event);
        return false;
    }

    bool applyMappedValue(const PipeContext &ctx, MidiPipesEditor &editor, uint16_t recordIndex, uint32_t mapping0,
                          uint32_t mapping1, uint8_t value) const override
    {
        if (BasePipe::applyMappedValue(ctx, editor, recordIndex, mapping0, mapping1, value))
            return true;
        const int param = mappingParam(mapping1);
        // Widened to int for the arithmetic below.
        const int m = value;
        if (param >= 1 && param <= 16)
            return mappedWrite(*this, ctx, editor, param, m >= 64 ? 1 : 0);
        switch (param) {
        case DISPATCHER_PARAM_ALGORITHM:
            // 0-21 gives 0, 22-43 gives 1, and 127 gives 5; setParam then clamps the result to
            // DISPATCHER_ALGORITHM_MAX.
            return mappedWrite(*this, ctx, editor, param, m / 22);
        case DISPATCHER_PARAM_SURPLUS:
            // 0-7 take over the oldest voice (-1), then eight values per channel up to 15.
            return mappedWrite(*this, ctx, editor, param, int8_t(m * 16 / 120 - 1));
        case DISPATCHER_PARAM_GRACE:
            // Quadratic from 4 units (1.3 ms) to 3125 units (1 s).
            return mappedWrite(*this, ctx, editor, param, m * m * 3121 / 16129 + 4);
        default:
            return false;
        }
    }

    // Counts the chord countdown down by the elapsed time. A countdown of 0 means nothing is
    // waiting. For example, 10 minus 4 leaves 6, and a later elapsed of 8 zeroes it and flushes
    // the chord.
    void tick(const PipeContext &ctx, uint8_t elapsed) const override
    {
        auto *table = pipe_state_as<ChannelVoiceTable>(ctx.state);
        if (!table || !ctx.pipe)
            return;
        if (table->countdown > elapsed) {
            table->countdown = uint16_t(table->countdown - elapsed);
            return;
        }
        if (table->countdown == 0)
            return;
        table->countdown = 0;
        const uint8_t algorithm = dispatcher_get_algorithm(ctx.pipe);
        // Only the two chord algorithms flush on timeout; for other algorithms, reaching zero just
        // clears the countdown.
        if (algorithm == DISPATCHER_CHORD_ASCENDING || algorithm == DISPATCHER_CHORD_DESCENDING)
            flush(ctx, *table, algorithm);
    }

private:
    // Sends the waiting chord: note ons in note order on the busy channels.
    static void flush(const PipeContext &ctx, ChannelVoiceTable &table, uint8_t algorithm)
    {
        // arrangeChord orders the waiting notes for the algorithm; each note keeps the velocity it
        // arrived with.
        const ChordList list = table.arrangeChord(algorithm);
        for (uint8_t i = 0; i < list.count; ++i) {
            const ChordNote &n = list.notes[i];
            // Flushed note ons go out on cable 0 with code index 0x9.
            send(ctx, midi_event_make(0, 0x9, uint8_t(0x90 | n.channel), n.note & 0x7F, n.velocity));
        }
    }

    // Ends every voice and empties the table, when there are a table and somewhere to send to.
    static void releaseVoices(const PipeContext &ctx)
    {
        // Used by bypass flips and channel-set changes. With no transport the voices are kept,
        // since their note offs could not be sent.
        auto *table = pipe_state_as<ChannelVoiceTable>(ctx.state);
        if (!table || !ctx.transport)
            return;
        table->releaseAll(ctx.transport);
        table->reset();
    }
};

// ---- Micro Scale ---------------------------------------------------------------------------

// Runtime state of a Micro Scale pipe.
struct MicroScaleState
{
    // The voice table for output channels, allocated round robin in process.
    ChannelVoiceTable voices;
    // Per output channel: bits 16-23 the tuned note sounding there, bits 0-15 the pitch bend
    // last sent (14 bits, 8192 = centre).
    uint32_t channelEntries[16];
    // Cached, so the float is not re-read from the record on every note on.
    float baseFrequency; // Hz, as read from the record
    // Zero means baseFrequency must be read from the record again at the next note on; it is
    // cleared by base frequency writes and by releaseVoices.
    uint8_t baseFrequencyValid;
};

// Centre of the 14-bit bend range, 0x2000: the value that leaves the pitch unbent.
constexpr uint16_t PITCH_BEND_CENTRE = 8192;

// Param 0 is the bypass. Scale is the slot in record byte 2, depth the bend range in semitones,
// 3-18 the output channel bits, base note the note of degree 0, base frequency the raw bits of a
// float in Hz, and always bend a single flag.
enum : int {
    MICRO_PARAM_SCALE = 1,
    MICRO_PARAM_DEPTH = 2,
    MICRO_PARAM_CHANNEL_FIRST = 3,
    MICRO_PARAM_CHANNEL_LAST = 18,
    MICRO_PARAM_BASE_NOTE = 19,
    MICRO_PARAM_BASE_FREQUENCY = 20,
    MICRO_PARAM_ALWAYS_BEND = 21,
};

// Unpack a channel entry: the tuned note from bits 16-23, and the bend from the low 16 bits.
uint8_t entryNote(uint32_t entry) { return uint8_t(entry >> 16); }
uint16_t entryBend(uint32_t entry) { return uint16_t(entry); }

// Frequency of an equal-tempered MIDI note, A4 (69) = 440 Hz.
float noteFrequency(int note) { return 440.0f * std::exp2(float(note - 69) / 12.0f); }

// Nearest equal-tempered note of a frequency, wrapped into 0-127.
uint8_t freqToNote(float frequency)
{
    // For example, 261.63 Hz gives log2 of 0.5946, about -0.75, times 12 is -9, plus 69 is note
    // 60. The mask wraps out-of-range results, so 130 becomes 2 and -1 becomes 127.
    const long n = std::lround(12.0f * std::log2(frequency / 440.0f)) + 69;
    return uint8_t(n & 0x7F);
}

struct TunedNote
{
    uint8_t note;
    uint16_t bend; // 14 bits, 8192 = centre
};

// The nearest note and the pitch bend that reaches `frequency` from it, for a bend range of
// `depth` semitones. Depth 0 (a stored byte of 255) gives note 0 without bend.
TunedNote tuneFrequency(float frequency, uint8_t depth)
{
    if (depth == 0)
        return {0, 0};
    const uint8_t note = freqToNote(frequency);
    // There are 8192 bend units per depth semitones. For depth 2 and a frequency 0.2 semitones
    // above the note, the offset is 4096 * 0.2 = 819.2, so the bend is 819 + 8192 = 9011.
    const float offset = 8192.0f / float(depth) * 12.0f * std::log2(frequency / noteFrequency(note));
    const long bend = std::lround(offset) + PITCH_BEND_CENTRE;
    // The nearest note lies within half a semitone, so for any depth of 1 or more the bend stays
    // within 4096 of the centre. The mask keeps 14 bits.
    return {note, uint16_t(bend & 0x3FFF)};
}

// Cents of `note` in a microtuning whose `count` values are the cents of degrees 1..count, the
// last one being the period; `baseNote` is degree 0 of period 0.
float degreeCents(const uint8_t *microtuning, int count, int note, int baseNote)
{
    // Layout: byte 0 holds the count, and the cents follow as floats from byte 1. memcpy reads
    // them without needing alignment.
    auto value = [microtuning](int index) {
        float cents;
        std::memcpy(&cents, microtuning + 1 + index * sizeof(float), sizeof cents);
        return cents;
    };
    // Floor division, so notes below the base fall into earlier periods. With count 12, base 60
    // and note 57: d is -3, which becomes degree 9 of period -1, so the result is -value(11) +
    // value(8). In 12-tone equal temperament that is -1200 + 900 = -300.
    const int d = note - baseNote;
    int degree = d % count;
    int period = d / count;
    if (degree < 0) {
        degree += count;
        --period;
    }
    // Degree 0 adds no cents; whole periods are counted in multiples of the last value.
    return float(period) * value(count - 1) + (degree > 0 ? value(degree - 1) : 0.0f);
}

// Retunes notes: each note on gets an output channel round robin, a pitch bend and the nearest
// note. Note offs and pressure are rewritten to that channel and tuned note, and incoming pitch
// bend is dropped. Every change to the tuning ends the sounding voices.
class MicroScalePipe : public midilib::BasePipe
{
public:
    void setParam(const PipeContext &ctx, int param, int value) const override
    {
        pipe_t *p = ctx.pipe;
        if (!p)
            return;
        switch (param) {
        case 0: {
            const bool active = pipe_is_active(p);
            // Ends the voices when the write flips the active state, in either direction.
            if ((active && value != 0) || (!active && value == 0))
                releaseForChange(ctx);
            BasePipe::setParam(ctx, param, value);
            return;
        }
        case MICRO_PARAM_SCALE:
            // The value is compared before it is truncated, so 256 never matches and is stored as
            // 0.
            if (p->bytes[2] == value)
                return;
            pipe_set_byte2(p, uint8_t(value));
            break;
        case MICRO_PARAM_DEPTH:
            if (micro_scale_get_pitch_bend_depth(p) == value)
                return;
            micro_scale_set_pitch_bend_depth(p, uint32_t(value));
            break;
        case MICRO_PARAM_BASE_NOTE:
            if (micro_scale_get_base_note(p) == value)
                return;
            micro_scale_set_base_note(p, uint8_t(value));
            break;
        case MICRO_PARAM_BASE_FREQUENCY: {
            // The int carries the raw bits of a float, as applyMappedValue builds them with
            // float_to_bits, and is compared bit for bit.
            const uint32_t bits = uint32_t(value);
            if (pipe_get_dword4(p) == bits)
                return;
            pipe_set_dword4(p, bits);
            // The release happens here and the method returns, skipping the common release below.
            if (pipe_is_active(p))
                releaseForChange(ctx);
            // Cleared separately because releaseForChange does nothing without a transport, and
            // the cache must be refreshed either way.
            if (auto *s = pipe_state_as<MicroScaleState>(ctx.state))
                s->baseFrequencyValid = 0;
            return;
        }
        case MICRO_PARAM_ALWAYS_BEND:
            // Sends nothing now; the flag takes effect at the next note on or release.
            if (pipe_get_bit8_7(p) != (value != 0))
                pipe_set_bit8_7(p, value != 0);
            return;
        default:
            if (param < MICRO_PARAM_CHANNEL_FIRST || param > MICRO_PARAM_CHANNEL_LAST)
                return;
            {
                // Param 3 is bit 0 and param 18 is bit 15; an unchanged bit returns without
                // releasing.
                const uint16_t old = pipe_get_word0(p);
                const uint16_t next = withBit(old, param - MICRO_PARAM_CHANNEL_FIRST, value != 0);
                if (next == old)
                    return;
                pipe_set_word0(p, next);
            }
            break;
        }
        // Slot, depth, channels and base note change what the sounding voices mean: end them.
        if (pipe_is_active(p))
            releaseForChange(ctx);
    }

    int getParam(const PipeContext &ctx, int param) const override
    {
        const pipe_t *p = ctx.pipe;
        if (!p)
            return 0;
        switch (param) {
        case 0:
            return BasePipe::getParam(ctx, param);
        case MICRO_PARAM_SCALE:
            return p->bytes[2];
        case MICRO_PARAM_DEPTH:
            return micro_scale_get_pitch_bend_depth(p);
        case MICRO_PARAM_BASE_NOTE:
            return micro_scale_get_base_note(p);
        case MICRO_PARAM_BASE_FREQUENCY:
            return int(pipe_get_dword4(p));
        case MICRO_PARAM_ALWAYS_BEND:
            return pipe_get_bit8_7(p) ? 1 : 0;
        default:
            if (param >= MICRO_PARAM_CHANNEL_FIRST && param <= MICRO_PARAM_CHANNEL_LAST)
                return hasBit(pipe_get_word0(p), param - MICRO_PARAM_CHANNEL_FIRST) ? 1 : 0;
            return 0;
        }
    }

    bool process(const PipeContext &ctx, midi_event_t event) const override
    {
        auto *s = pipe_state_as<MicroScaleState>(ctx.state);
        // The environment supplies the microtuning and the random source, so without it, a state,
        // or while bypassed, every event passes.
        if (!pipe_is_active(ctx.pipe) || !ctx.environment || !s) {
            send(ctx, event);
            return false;
        }
        const pipe_t *p = ctx.pipe;
        // Generated events keep the incoming cable.
        const uint8_t cable = midi_event_cable(event);
        const uint8_t note = event.bytes[2];
        const uint8_t channel = eventChannel(event);

        if (midi_event_is_note_on(event)) {
            float frequency = 0.0f;
            // An untuned note passes unchanged and takes no voice, so its later note off finds no
            // voice and passes unchanged too.
            if (!targetFrequency(ctx, *s, note & 0x7F, &frequency)) {
                send(ctx, event);
                return false;
            }
            // Round robin over the word0 channels with grace 1 and surplus -1, so there is no
            // surplus channel.
            const VoiceAllocation a =
                s->voices.allocate(ctx.environment->randomSource(), pipe_get_word0(p), VOICE_ALGORITHM_ROUND_ROBIN,
                                   1, -1, note, channel, event.bytes[3]);
            if (a.tookOver) {
                // The taken voice is silenced with the tuned note stored for its channel, not the
                // incoming key.
                const uint8_t tuned = entryNote(s->channelEntries[a.takenChannel]);
                send(ctx, midi_event_make(cable, 0x8, uint8_t(0x80 | a.takenChannel), tuned & 0x7F, 0));
            }
            // With no free channel the note on is dropped.
            if (a.result >= 16)
                return false;
            const uint8_t out = a.result;
            const TunedNote tuned = tuneFrequency(frequency, micro_scale_get_pitch_bend_depth(p));
            const uint16_t lastBend = entryBend(s->channelEntries[out]);
            // The entry is updated before sending, so later note offs and pressure use this note.
            s->channelEntries[out] = uint32_t(tuned.note) << 16 | tuned.bend;
            // The bend is skipped when it matches the last bend on that channel, unless always
            // bend is set. Two notes that are both 0.2 semitones sharp at depth 2 share 9011, so
            // only the first sends a bend.
            if (pipe_get_bit8_7(p) || tuned.bend != lastBend)
                send(ctx, pitchBend(cable, out, tuned.bend));
            // The bend goes out before the note on so the note starts at its tuned pitch. The
            // velocity is kept.
            send(ctx, midi_event_make(cable, 0x9, uint8_t(0x90 | out), tuned.note, event.bytes[3]));
            return false;
        }
        if (event.cin() == 0xA) {
            // Pressure for a key with no voice sends nothing.
            const uint16_t set = s->voices.channelsOf(note, channel);
            for (int c = 0; c < 16; ++c) {
                if (!hasBit(set, c))
                    continue;
                midi_event_t e = restatus(event, 0xA, uint8_t(0xA0 | c));
                // The key byte becomes the tuned note on each channel.
                e.bytes[2] = entryNote(s->channelEntries[c]) & 0x7F;
                send(ctx, e);
            }
            return false;
        }
        if (midi_event_is_note_off(event)) {
            uint8_t out = s->voices.release(note, channel, VOICE_ALGORITHM_ROUND_ROBIN);
            if (out == VOICE_NONE) {
                send(ctx, event);
                return false;
            }
            // Every voice of this key ends (the same note may have been struck twice).
            while (out != VOICE_NONE) {
                midi_event_t e = restatus(event, 0x8, uint8_t(0x80 | out));
                e.bytes[2] = entryNote(s->channelEntries[out]) & 0x7F;
                send(ctx, e);
                out = s->voices.release(note, channel, VOICE_ALGORITHM_ROUND_ROBIN);
            }
            return false;
        }
        if (event.cin() == 0xE)
            return false; // the pipe owns the pitch bend of its channels
        uint8_t released = 0;
        // A channel release ends the voices with the bend sent first, and then the release event
        // itself passes.
        if (midi_event_release_channel(event, &released))
            releaseVoices(ctx, *s, cable, true);
        send(ctx, event);
        return false;
    }

    bool applyMappedValue(const PipeContext &ctx, MidiPipesEditor &editor, uint16_t recordIndex, uint32_t mapping0,
                          uint32_t mapping1, uint8_t value) const override
    {
        if (BasePipe::applyMappedValue(ctx, editor, recordIndex, mapping0, mapping1, value))
            return true;
        const int param = mappingParam(mapping1);
        switch (param) {
        case MICRO_PARAM_SCALE:
            // 0-127 shifted right by 4 gives slots 0-7.
            return mappedWrite(*this, ctx, editor, param, value >> 4);
        case MICRO_PARAM_DEPTH:
            // Gives depths 0-63 semitones.
            return mappedWrite(*this, ctx, editor, param, value >> 1);
        case MICRO_PARAM_BASE_NOTE:
            return mappedWrite(*this, ctx, editor, param, value);
        case MICRO_PARAM_BASE_FREQUENCY:
            // 0 to 1000 Hz in 127 steps.
            return mappedWrite(*this, ctx, editor, param, int(float_to_bits(float(value) * 7.874016f)));
        case MICRO_PARAM_ALWAYS_BEND:
            return mappedWrite(*this, ctx, editor, param, value >= 64 ? 1 : 0);
        default:
            if (param >= MICRO_PARAM_CHANNEL_FIRST && param <= MICRO_PARAM_CHANNEL_LAST)
                return mappedWrite(*this, ctx, editor, param, value >= 64 ? 1 : 0);
            return false;
        }
    }

private:
    static midi_event_t pitchBend(uint8_t cable, uint8_t channel, uint16_t bend)
    {
        // The bend is split into two 7-bit data bytes, low first: 8192 becomes 0x00, 0x40.
        return midi_event_make(cable, 0xE, uint8_t(0xE0 | channel), uint8_t(bend & 0x7F), uint8_t((bend >> 7) & 0x7F));
    }

    // The frequency a note is to sound at, from the microtuning of the record's slot. False when
    // there is no usable microtuning: an empty or missing slot, or a result that is not a
    // finite positive frequency (for example a base frequency of 0 Hz); the note then passes
    // untuned.
    static bool targetFrequency(const PipeContext &ctx, MicroScaleState &s, uint8_t note, float *frequency)
    {
        // The slot comes from record byte 2. Byte 0 of the microtuning is the count, and a count
        // of 0 means the slot is empty.
        const uint8_t *microtuning = ctx.environment->microtuning(ctx.pipe->bytes[2]);
        if (!microtuning || microtuning[0] == 0)
            return false;
        if (!s.baseFrequencyValid) {
            s.baseFrequency = bits_to_float(pipe_get_dword4(ctx.pipe));
            s.baseFrequencyValid = 1;
        }
        const float cents = degreeCents(microtuning, microtuning[0], note, micro_scale_get_base_note(ctx.pipe));
        // 1200 cents double the frequency: a base of 261.63 Hz with 700 cents gives 261.63 *
        // 1.4983, about 392 Hz.
        const float f = s.baseFrequency * std::exp2(cents / 1200.0f);
        // !(f > 0) also rejects NaN.
        if (!std::isfinite(f) || !(f > 0.0f))
            return false;
        *frequency = f;
        return true;
    }

    // Ends every voice: a note off with the tuned note and, where the channel is bent (or bends
    // are always sent), a pitch bend back to the centre; `bendFirst` orders the two. Then the
    // table and the channel entries start empty and the base frequency is read again.
    static void releaseVoices(const PipeContext &ctx, MicroScaleState &s, uint8_t cable, bool bendFirst)
    {
        const bool always = pipe_get_bit8_7(ctx.pipe);
        for (uint8_t i = 0; i < s.voices.count(); ++i) {
            // Each voice is released on its own output channel using that channel's stored entry.
            const uint8_t channel = s.voices.voice(i).outputChannel & 0x0F;
            const uint32_t entry = s.channelEntries[channel];
            const midi_event_t off = midi_event_make(cable, 0x8, uint8_t(0x80 | channel), entryNote(entry) & 0x7F, 0);
            const bool bend = always || entryBend(entry) != PITCH_BEND_CENTRE;
            // Incoming channel releases send the bend first; parameter changes send the note off
            // first.
            if (bend && bendFirst)
                send(ctx, pitchBend(cable, channel, PITCH_BEND_CENTRE));
            send(ctx, off);
            if (bend && !bendFirst)
                send(ctx, pitchBend(cable, channel, PITCH_BEND_CENTRE));
        }
        s.voices.reset();
        // Zeroing sets every stored bend to 0 rather than the centre, so the next note on sends a
        // bend unless its bend is also 0.
        std::memset(s.channelEntries, 0, sizeof s.channelEntries);
        s.baseFrequencyValid = 0;
    }

    // A parameter change ends the voices when there are a state and somewhere to send to.
    static void releaseForChange(const PipeContext &ctx)
    {
        auto *s = pipe_state_as<MicroScaleState>(ctx.state);
        if (s && ctx.transport)
            releaseVoices(ctx, *s, 0, false);
    }
};

// The classes hold no data and their methods are const, so one object of each serves every pipe of
// its kind. Per-pipe data comes in through the context.
const FilterTypePipe filterTypePipe;
const FilterChannelPipe filterChannelPipe;
const FilterRangeNotes filterRangeNotesPipe;
const FilterRangeCC filterRangeCCPipe;
const FilterRangeChannels filterRangeChannelsPipe;
const DispatcherPipe dispatcherPipe;
const MicroScalePipe microScalePipe;

} // namespace

// The table is indexed by pipe type and must have room for all seven types; entries for other
// types are left as they are.
void registerVoicePipes(const midilib::IPipe **table)
{
    table[PIPE_TYPE_FILTER] = &filterTypePipe;
    table[PIPE_TYPE_CHANNEL_FILTER] = &filterChannelPipe;
    table[PIPE_TYPE_NOTE_RANGE_FILTER] = &filterRangeNotesPipe;
    table[PIPE_TYPE_CC_RANGE_FILTER] = &filterRangeCCPipe;
    table[PIPE_TYPE_CHANNEL_RANGE_FILTER] = &filterRangeChannelsPipe;
    table[PIPE_TYPE_DISPATCHER] = &dispatcherPipe;
    table[PIPE_TYPE_MICRO_SCALE] = &microScalePipe;
}
