// Engine objects of the CC Table, Limiter, Rescale, Equalizer, Transform and the CC, RPN and NRPN kinds.
//
// All of them are stateless flyweights: the record holds the parameters, the slot's PipeState the live
// values (CC table slots, controller targets and what was sent downstream, the equalizer's curve). Without
// a state (every store of the editor) only the record's parameters work and the event path is inert.

#include "pipecore/enginekinds.h"

#include "pipecore/enginestate.h"
#include "pipecore/mappedvalue.h"
#include "pipecore/midimappings.h"
#include "pipecore/midipipeseditor.h"
#include "pipecore/records_cc.h"
#include "pipecore/records_cctable.h"
#include "pipecore/records_equalizer.h"
#include "pipecore/records_limiter.h"
#include "pipecore/records_remap.h"
#include "pipecore/records_transform.h"

#include <cmath>
#include <cstdint>

namespace {

using midilib::BasePipe;
using midilib::mappedWrite;
using midilib::mappingParam;

// Code index numbers (low nibble of packet byte 0) of the channel messages.
enum : uint8_t {
    CIN_NOTE_OFF = 0x8,
    CIN_NOTE_ON = 0x9,
    CIN_POLY_PRESSURE = 0xA,
    CIN_CONTROL_CHANGE = 0xB,
    CIN_PROGRAM_CHANGE = 0xC,
    CIN_CHANNEL_PRESSURE = 0xD,
    CIN_PITCH_BEND = 0xE,
    // Code index 0xF carries single-byte messages, which isSystemPacket treats as system traffic
    // alongside indices 2-7.
    CIN_SINGLE_BYTE = 0xF,
};

// Every packet leaving a pipe goes through here. With no transport in the context, as in the
// editor's stores, the packet is dropped without notice, which is what makes the event paths inert
// there.
void forward(const PipeContext &ctx, midi_event_t event)
{
    if (ctx.transport)
        ctx.transport->send(event);
}

// A control change on cable 0, the form of every packet the controller kinds make.
void sendControlChange(const PipeContext &ctx, uint8_t channel, uint8_t controller, uint8_t value)
{
    // The masks keep the channel in 0-15 and both data bytes below 128 whatever the caller passes.
    // For example, channel 3, controller 7 and value 200 go out as status 0xB3, controller 7 and
    // value 72.
    forward(ctx, midi_event_make(0, CIN_CONTROL_CHANGE, uint8_t(0xB0 | (channel & 0x0F)), uint8_t(controller & 0x7F),
                                 uint8_t(value & 0x7F)));
}

// Replaces the code index of a packet, keeping its cable.
void setCodeIndex(midi_event_t &event, uint8_t cin) { event.bytes[0] = uint8_t((event.bytes[0] & 0xF0) | (cin & 0x0F)); }

// ---- CC Table ----------------------------------------------------------------------------------

// Live state of a CC table: which mapping record last drove each slot (0 = none, or a direct
// parameter write) and the value last stored for it.
struct CCBankState
{
    // Record index of the mapping that last took each slot. 0 means the slot is free, either never
    // driven or released by a direct parameter write, so the next mapping takes it at once.
    uint16_t slotOwner[CC_BANK_SLOT_COUNT];
    // Last value stored for each slot, always 7-bit because sendTableSlot masks it before storing.
    uint8_t slotValue[CC_BANK_SLOT_COUNT];
};

// Parameter layout: 0 belongs to BasePipe, 1-8 hold the controller numbers of the slots in order,
// 9-16 the live slot values, 17 the channel and 18 the mode. A slot index is the parameter minus
// the first number of its group.
enum : int {
    CC_BANK_PARAM_FIRST_CC = 1,
    CC_BANK_PARAM_FIRST_VALUE = 9,
    CC_BANK_PARAM_CHANNEL = 17,
    CC_BANK_PARAM_MODE = 18,
};

// Table of controller slots. The record keeps each slot's controller number, the channel and the
// mode. Writing a slot value, directly or through a mapping, sends a control change and stores the
// value in the state. In takeover mode a second mapping must first pass the value the current
// owner left before it drives the slot.
class CCBank : public BasePipe
{
public:
    // Controller numbers and the channel are masked to 7 and 4 bits and written only when they
    // differ from the record. Value parameters never touch the record: they go to liveWrite, which
    // sends through the state. A mode outside 0-1, including any negative value once cast to
    // unsigned, is ignored.
    void setParam(const PipeContext &ctx, int param, int value) const override
    {
        pipe_t *p = ctx.pipe;
        if (!p)
            return;
        if (param == 0) {
            BasePipe::setParam(ctx, param, value);
        } else if (param >= CC_BANK_PARAM_FIRST_CC && param < CC_BANK_PARAM_FIRST_VALUE) {
            // For example, parameter 3 names slot 2; a value of 200 is stored as 200 & 0x7F = 72.
            const unsigned slot = unsigned(param - CC_BANK_PARAM_FIRST_CC);
            if (cc_bank_get_cc(p, slot) != (value & 0x7F))
                cc_bank_set_cc(p, slot, uint8_t(value & 0x7F));
        } else if (param >= CC_BANK_PARAM_FIRST_VALUE && param < CC_BANK_PARAM_CHANNEL) {
            // Parameter 9 maps to slot 0 and parameter 16 to slot 7.
            liveWrite(ctx, unsigned(param - CC_BANK_PARAM_FIRST_VALUE), value);
        } else if (param == CC_BANK_PARAM_CHANNEL) {
            if (cc_bank_get_channel(p) != (value & 0x0F))
                cc_bank_set_channel(p, uint8_t(value & 0x0F));
        } else if (param == CC_BANK_PARAM_MODE) {
            if (unsigned(value) <= 1)
                cc_bank_set_mode(p, value);
        }
    }

    // The controller numbers, channel and mode come from the record. Slot values come from the
    // state, so without a state, as in an editor store, they all read 0.
    int getParam(const PipeContext &ctx, int param) const override
    {
        const pipe_t *p = ctx.pipe;
        if (!p)
            return 0;
        if (param == 0)
            return BasePipe::getParam(ctx, param);
        if (param >= CC_BANK_PARAM_FIRST_CC && param < CC_BANK_PARAM_FIRST_VALUE)
            return cc_bank_get_cc(p, unsigned(param - CC_BANK_PARAM_FIRST_CC));
        if (param >= CC_BANK_PARAM_FIRST_VALUE && param < CC_BANK_PARAM_CHANNEL) {
            // Reading the value masks it to 7 bits again, so the result stays in 0-127 even if the
            // state holds something else.
            const CCBankState *st = pipe_state_as<CCBankState>(ctx.state);
            return st ? st->slotValue[param - CC_BANK_PARAM_FIRST_VALUE] & 0x7F : 0;
        }
        if (param == CC_BANK_PARAM_CHANNEL)
            return cc_bank_get_channel(p);
        if (param == CC_BANK_PARAM_MODE)
            return cc_bank_get_mode(p);
        return 0;
    }

    // BasePipe gets the first try at the mapping. After that, parameter 0 and anything above the
    // mode are refused. A slot value drives the slot directly with the mapping's record index as
    // its source, so takeover can tell mappings apart. Every other parameter scales the 0-127
    // controller value onto its own range before mappedWrite.
    bool applyMappedValue(const PipeContext &ctx, MidiPipesEditor &editor, uint16_t recordIndex, uint32_t mapping0,
                          uint32_t mapping1, uint8_t value) const override
    {
        if (BasePipe::applyMappedValue(ctx, editor, recordIndex, mapping0, mapping1, value))
            return true;
        const int param = mappingParam(mapping1);
        if (!ctx.pipe || param == 0 || param > CC_BANK_PARAM_MODE)
            return false;
        if (param >= CC_BANK_PARAM_FIRST_VALUE && param < CC_BANK_PARAM_CHANNEL) {
            // An inactive table ignores mapped slot values completely: nothing is sent, no owner
            // is taken and the mapping reports no change.
            if (!pipe_is_active(ctx.pipe))
                return false;
            return sendTableSlot(ctx, recordIndex, unsigned(param - CC_BANK_PARAM_FIRST_VALUE), value);
        }
        // Scaling examples for values 0-127: a channel value of 100 becomes 100 >> 3 = 12. The
        // mode is 0 for values 0-63 and 1 for 64-127. Controller numbers pass through masked to 7
        // bits.
        int wanted;
        if (param == CC_BANK_PARAM_CHANNEL)
            wanted = value >> 3;
        else if (param == CC_BANK_PARAM_MODE)
            wanted = (value >> 6) & 3;
        else
            wanted = value & 0x7F;
        return mappedWrite(*this, ctx, editor, param, wanted);
    }

    // Stores and sends one slot value. `source` is the mapping record that drives the slot, 0 for a
    // direct parameter write. True when the slot's stored value changed.
    static bool sendTableSlot(const PipeContext &ctx, uint16_t source, unsigned slot, int value)
    {
        // Returns false when there is no state or the slot lies outside the table. In that case
        // nothing is sent.
        CCBankState *st = pipe_state_as<CCBankState>(ctx.state);
        if (!st || slot >= CC_BANK_SLOT_COUNT)
            return false;
        const uint8_t v = uint8_t(value & 0x7F);
        const uint8_t old = st->slotValue[slot];
        // In takeover mode a source that is refused the slot sends nothing and leaves the stored
        // value untouched.
        if (cc_bank_get_mode(ctx.pipe) == CC_BANK_MODE_TAKEOVER && !takeOver(ctx, st, source, slot, v))
            return false;
        // The control change goes out before the stored value is compared. An unchanged value is
        // therefore sent again, but only a change is stored and reported as true.
        sendControlChange(ctx, cc_bank_get_channel(ctx.pipe), cc_bank_get_cc(ctx.pipe, slot), v);
        if (v == old)
            return false;
        st->slotValue[slot] = v;
        return true;
    }

private:
    // A direct write needs an active pipe and a state, and it clears the slot's owner first.
    // Because owner 0 equals the source 0 passed on, takeover lets the write through. The cleared
    // owner then lets the next mapping take the slot without having to pass any value.
    void liveWrite(const PipeContext &ctx, unsigned slot, int value) const
    {
        if (!pipe_is_active(ctx.pipe))
            return;
        CCBankState *st = pipe_state_as<CCBankState>(ctx.state);
        if (!st)
            return;
        // Clearing the owner happens even when the value turns out unchanged and nothing is sent.
        st->slotOwner[slot] = 0;
        // The whole value is compared: only an unchanged write sends nothing.
        if (value != st->slotValue[slot])
            sendTableSlot(ctx, 0, slot, value);
    }

    // Whether `source` may drive the slot now; takes the slot for it when so. Another mapping takes a
    // slot over only when its controller passes the value the owner left it at, so the value does not
    // jump when a second controller starts to move.
    static bool takeOver(const PipeContext &ctx, CCBankState *st, uint16_t source, unsigned slot, uint8_t v)
    {
        // A source that already owns the slot keeps it without further checks.
        const uint16_t owner = st->slotOwner[slot];
        if (owner == source)
            return true;
        if (owner != 0) {
            // A lastValue of 255 marks an owner with no known value, and the same value is used
            // when there are no mappings. In either case the slot is handed over at once. This
            // also means lastValue(source) below is only reached when ctx.mappings is set.
            const uint8_t left = ctx.mappings ? ctx.mappings->lastValue(owner) : 255;
            if (left != 255) {
                // The value this source had before this one.
                const uint8_t before = ctx.mappings->lastValue(source);
                // A source with no previous value, 128 or more, cannot show any movement, so it is
                // refused until it has one.
                if (before >= 128)
                    return false;
                // The owner's value must lie on the path from before to v, with v itself excluded
                // going up and included going down. Example: the owner left 60. A source moving 50
                // to 65 passes, since 50 <= 60 < 65, and takes the slot. Moving 50 to 55 is
                // refused. A source that did not move (before == v) never passes.
                const bool passes = before > v ? (v < left && left <= before) : (before <= left && left < v);
                if (!passes)
                    return false;
            }
        }
        // The slot changes owner only here, on a successful pass or when the slot had no owner.
        st->slotOwner[slot] = source;
        return true;
    }
};

// ---- Limiter and Rescale -----------------------------------------------------------------------

// The message a limiter or rescale kind works on, with the place of its value: its kind (byte 5)
// picks the message, the id (note, controller or channel) must match unless any id is set.
bool limiterSelect(const pipe_t *p, const midi_event_t &event, uint8_t *valueByte)
{
    // key is the number compared with the record's id: the note or controller number from byte 2,
    // or the channel for channel pressure.
    uint8_t key;
    switch (limiter_get_kind(p)) {
    case LIMITER_KIND_NOTE_VELOCITY:
        // A note-on with velocity 0 acts as a note-off and is not selected.
        if (event.cin() != CIN_NOTE_ON || event.bytes[3] == 0)
            return false;
        key = event.bytes[2];
        *valueByte = 3;
        break;
    case LIMITER_KIND_CONTROL_CHANGE:
        if (event.cin() != CIN_CONTROL_CHANGE)
            return false;
        key = event.bytes[2];
        *valueByte = 3;
        break;
    case LIMITER_KIND_POLY_AFTERTOUCH:
        if (event.cin() != CIN_POLY_PRESSURE)
            return false;
        key = event.bytes[2];
        *valueByte = 3;
        break;
    case LIMITER_KIND_CHANNEL_PRESSURE:
        if (event.cin() != CIN_CHANNEL_PRESSURE)
            return false;
        // Channel pressure has a single data byte, so its value sits in byte 2 and the channel
        // nibble serves as the id.
        key = event.bytes[1] & 0x0F;
        *valueByte = 2;
        break;
    default:
        // Kinds other than these four never select anything, and their events pass unchanged.
        return false;
    }
    // With anyId set every message of the kind is selected. Otherwise only the one whose key
    // equals the id byte is.
    return limiter_get_any_id(p) || key == limiter_get_id(p);
}

// System messages and SysEx (code indices 2-7 and 15) pass every value-changing kind untouched.
bool isSystemPacket(const midi_event_t &event)
{
    // Code indices 2-7 and 15 count as system traffic. Index 0 and 1, and the channel codes 8-14,
    // do not.
    const uint8_t cin = event.cin();
    return (cin >= 2 && cin <= 7) || cin == CIN_SINGLE_BYTE;
}

// Common part of the two kinds: kind, id and anyId parameters, and the event path that limits the
// selected value to [lo, hi] of two record bytes before the kind's own mapping.
class RangeValuePipe : public BasePipe
{
public:
    // A selected value is first clamped into [lo, hi] taken from record bytes 0 and 1 in either
    // order, then passed through the kind's mapValue, then capped at 127. The event is forwarded
    // in every case, changed or not. Example: bytes 100 and 20 give the range 20..100, so a
    // velocity of 110 becomes 100 and a velocity of 5 becomes 20.
    bool process(const PipeContext &ctx, midi_event_t event) const override
    {
        const pipe_t *p = ctx.pipe;
        uint8_t valueByte = 0;
        if (p && pipe_is_active(p) && !isSystemPacket(event) && limiterSelect(p, event, &valueByte)) {
            // The bounds are read raw from the record bytes, not through the masked setters, which
            // is why the cap below is still needed.
            const uint8_t a = p->bytes[0];
            const uint8_t b = p->bytes[1];
            const uint8_t lo = a < b ? a : b;
            const uint8_t hi = a < b ? b : a;
            uint8_t value = event.bytes[valueByte];
            if (value > hi)
                value = hi;
            else if (value < lo)
                value = lo;
            value = mapValue(p, value);
            // A record from outside may hold bounds above 127; a data byte never leaves with bit 7 set.
            event.bytes[valueByte] = value > 127 ? 127 : value;
        }
        forward(ctx, event);
        return false;
    }

protected:
    // Per-kind step applied after clamping: the limiter returns the value as it is and the rescale
    // kind remaps it onto its output range.
    virtual uint8_t mapValue(const pipe_t *p, uint8_t limited) const = 0;

    // Parameter numbers of id and anyId (kind is 1, the two bounds 2 and 3 in both kinds).
    virtual int idParam() const = 0;

    // Parameter 1 stores the kind byte unmasked. Parameters 2 and 3 and the id are masked to 7
    // bits. The anyId flag stores any non-zero value as true. A number the common part does not
    // own returns false and writes nothing.
    bool setCommon(pipe_t *p, int param, int value) const
    {
        if (param == 1)
            pipe_set_byte5(p, uint8_t(value));
        else if (param == 2)
            pipe_set_byte0(p, uint8_t(value & 0x7F));
        else if (param == 3)
            pipe_set_byte1(p, uint8_t(value & 0x7F));
        else if (param == idParam())
            pipe_set_7bit4(p, uint8_t(value & 0x7F));
        else if (param == idParam() + 1)
            limiter_set_any_id(p, value != 0);
        else
            return false;
        return true;
    }

    // Mirrors setCommon's numbering. An unknown parameter leaves *out untouched and returns false,
    // and the callers then return 0.
    bool getCommon(const pipe_t *p, int param, int *out) const
    {
        if (param == 1)
            *out = limiter_get_kind(p);
        else if (param == 2)
            *out = pipe_get_byte0(p);
        else if (param == 3)
            *out = pipe_get_sbyte1(p);
        else if (param == idParam())
            *out = limiter_get_id(p);
        else if (param == idParam() + 1)
            *out = limiter_get_any_id(p) ? 1 : 0;
        else
            return false;
        return true;
    }

    // Scales a 0-127 mapped value onto each common parameter. The kind is value >> 5, so 96
    // becomes 3. Parameters 2 to lastPlainParam take the value as it is. The id is divided by 8
    // for channel pressure, where it names a channel, so 127 becomes 15. anyId switches on above
    // 63.
    bool applyMappedCommon(const PipeContext &ctx, MidiPipesEditor &editor, int param, uint8_t value,
                           int lastPlainParam) const
    {
        int wanted;
        if (param == 1)
            wanted = value >> 5;
        else if (param >= 2 && param <= lastPlainParam)
            wanted = value;
        else if (param == idParam())
            wanted = limiter_get_kind(ctx.pipe) == LIMITER_KIND_CHANNEL_PRESSURE ? value / 8 : value;
        else if (param == idParam() + 1)
            wanted = value > 63 ? 1 : 0;
        else
            return false;
        return mappedWrite(*this, ctx, editor, param, wanted);
    }
};

// Clamps the selected value into the record's range and changes it no further. The id is parameter
// 4 and anyId parameter 5.
class LimiterPipe : public RangeValuePipe
{
public:
    void setParam(const PipeContext &ctx, int param, int value) const override
    {
        if (!ctx.pipe)
            return;
        if (param == 0)
            BasePipe::setParam(ctx, param, value);
        else
            setCommon(ctx.pipe, param, value);
    }

    int getParam(const PipeContext &ctx, int param) const override
    {
        if (!ctx.pipe)
            return 0;
        if (param == 0)
            return BasePipe::getParam(ctx, param);
        int out = 0;
        return getCommon(ctx.pipe, param, &out) ? out : 0;
    }

    bool applyMappedValue(const PipeContext &ctx, MidiPipesEditor &editor, uint16_t recordIndex, uint32_t mapping0,
                          uint32_t mapping1, uint8_t value) const override
    {
        if (BasePipe::applyMappedValue(ctx, editor, recordIndex, mapping0, mapping1, value))
            return true;
        if (!ctx.pipe)
            return false;
        // lastPlainParam 3 covers only the two bounds, so parameter 4 falls through to the id
        // branch.
        return applyMappedCommon(ctx, editor, mappingParam(mapping1), value, 3);
    }

protected:
    uint8_t mapValue(const pipe_t *, uint8_t limited) const override { return limited; }
    int idParam() const override { return 4; }
};

// Clamps the selected value into the input range from bytes 0 and 1, then remaps it onto the
// output range from bytes 2 and 3. Parameters 4 and 5 hold the output bounds, which pushes the id
// to 6 and anyId to 7.
class RescalePipe : public RangeValuePipe
{
public:
    void setParam(const PipeContext &ctx, int param, int value) const override
    {
        if (!ctx.pipe)
            return;
        // Output bounds are masked to 7 bits here. Input bounds and the rest go through setCommon.
        if (param == 0)
            BasePipe::setParam(ctx, param, value);
        else if (param == 4)
            pipe_set_byte2(ctx.pipe, uint8_t(value & 0x7F));
        else if (param == 5)
            pipe_set_byte3(ctx.pipe, uint8_t(value & 0x7F));
        else
            setCommon(ctx.pipe, param, value);
    }

    int getParam(const PipeContext &ctx, int param) const override
    {
        if (!ctx.pipe)
            return 0;
        if (param == 0)
            return BasePipe::getParam(ctx, param);
        if (param == 4)
            return pipe_get_sbyte2(ctx.pipe);
        if (param == 5)
            return pipe_get_sbyte3(ctx.pipe);
        int out = 0;
        return getCommon(ctx.pipe, param, &out) ? out : 0;
    }

    bool applyMappedValue(const PipeContext &ctx, MidiPipesEditor &editor, uint16_t recordIndex, uint32_t mapping0,
                          uint32_t mapping1, uint8_t value) const override
    {
        if (BasePipe::applyMappedValue(ctx, editor, recordIndex, mapping0, mapping1, value))
            return true;
        if (!ctx.pipe)
            return false;
        // lastPlainParam 5 lets the two output bounds take the mapped value directly as well.
        return applyMappedCommon(ctx, editor, mappingParam(mapping1), value, 5);
    }

protected:
    // The limited value lies inside the input range, so the mapping always succeeds.
    uint8_t mapValue(const pipe_t *p, uint8_t limited) const override
    {
        // Bytes 0-3 are passed in record order: input bounds, then output bounds.
        uint8_t bounds[4];
        pipe_get_bytes0_3(p, bounds);
        uint8_t value = limited;
        range_remap_value(&value, bounds[0], bounds[1], bounds[2], bounds[3]);
        return value;
    }
    int idParam() const override { return 6; }
};

// ---- Equalizer ---------------------------------------------------------------------------------

// The curve's coefficients, computed on the first event after a reset or a band write.
struct EqualizerState
{
    // 0 forces the coefficients to be computed again from the record on the next shaped event.
    // Only a band write and the start of the state clear it.
    uint8_t valid;
    uint8_t reserved[3];
    // The curve is gain = a x² + b x + c, where a gain of 64 means unity.
    float a;
    float b;
    float c;
};

// Parameter layout: 1-3 are the bands, followed by the kind, the anyId flag and the id.
enum : int {
    EQUALIZER_PARAM_KIND = 4,
    EQUALIZER_PARAM_ANY_ID = 5,
    EQUALIZER_PARAM_ID = 6,
};

class EqualizerPipe : public BasePipe
{
public:
    // A band write stores the byte unmasked and invalidates the cached curve, so the next matching
    // event recomputes it from the record. The kind keeps 3 bits and the id 7. No parameter other
    // than a band clears the cache.
    void setParam(const PipeContext &ctx, int param, int value) const override
    {
        pipe_t *p = ctx.pipe;
        if (!p)
            return;
        if (param == 0) {
            BasePipe::setParam(ctx, param, value);
        } else if (param >= 1 && param <= 3) {
            equalizer_set_band(p, unsigned(param - 1), uint8_t(value));
            if (EqualizerState *st = pipe_state_as<EqualizerState>(ctx.state))
                st->valid = 0;
        } else if (param == EQUALIZER_PARAM_KIND) {
            equalizer_set_kind(p, uint8_t(value & 7));
        } else if (param == EQUALIZER_PARAM_ANY_ID) {
            equalizer_set_any_id(p, value != 0);
        } else if (param == EQUALIZER_PARAM_ID) {
            pipe_set_7bit4(p, uint8_t(value & 0x7F));
        }
    }

    int getParam(const PipeContext &ctx, int param) const override
    {
        const pipe_t *p = ctx.pipe;
        if (!p)
            return 0;
        if (param == 0)
            return BasePipe::getParam(ctx, param);
        if (param >= 1 && param <= 3)
            return equalizer_get_band(p, unsigned(param - 1));
        if (param == EQUALIZER_PARAM_KIND)
            return equalizer_get_kind(p);
        if (param == EQUALIZER_PARAM_ANY_ID)
            return equalizer_get_any_id(p) ? 1 : 0;
        if (param == EQUALIZER_PARAM_ID)
            return equalizer_get_id(p);
        return 0;
    }

    // Shaping needs the state because the curve is cached there. Without a state, or when
    // inactive, the event is forwarded unchanged.
    bool process(const PipeContext &ctx, midi_event_t event) const override
    {
        const pipe_t *p = ctx.pipe;
        EqualizerState *st = pipe_state_as<EqualizerState>(ctx.state);
        if (p && st && pipe_is_active(p))
            shape(p, st, event);
        forward(ctx, event);
        return false;
    }

    // The kind is value / 22, so 0-127 covers kinds 0-5 (for example 110 becomes 5). anyId
    // switches on at 64. The id is divided by 8 for channel pressure and pitch bend, whose id is a
    // channel, so 127 becomes channel 15.
    bool applyMappedValue(const PipeContext &ctx, MidiPipesEditor &editor, uint16_t recordIndex, uint32_t mapping0,
                          uint32_t mapping1, uint8_t value) const override
    {
        if (BasePipe::applyMappedValue(ctx, editor, recordIndex, mapping0, mapping1, value))
            return true;
        if (!ctx.pipe)
            return false;
        const int param = mappingParam(mapping1);
        int wanted;
        if (param >= 1 && param <= 3) {
            wanted = value;
        } else if (param == EQUALIZER_PARAM_KIND) {
            wanted = value / 22;
        } else if (param == EQUALIZER_PARAM_ANY_ID) {
            wanted = value >= 64 ? 1 : 0;
        } else if (param == EQUALIZER_PARAM_ID) {
            const uint8_t kind = equalizer_get_kind(ctx.pipe);
            wanted = kind == EQUALIZER_KIND_CHANNEL_PRESSURE || kind == EQUALIZER_KIND_PITCH_BEND ? value / 8 : value;
        } else {
            return false;
        }
        return mappedWrite(*this, ctx, editor, param, wanted);
    }

private:
    // Bends the kind's value of a matching message through the curve, in single precision as the hub
    // does. A gain byte of 64 is unity, hence the factor 1/64.
    static void shape(const pipe_t *p, EqualizerState *st, midi_event_t &event)
    {
        // Each kind chooses x, the input of the curve, and valueByte, the byte that gets scaled.
        // Only the velocity kinds set lower to 1 so that a note-on never leaves with velocity 0.
        const uint8_t kind = equalizer_get_kind(p);
        const int eventKind = midi_event_kind(event);
        uint8_t key = 0;
        int x = 0;
        int valueByte = 0;
        int lower = 0;
        switch (kind) {
        case EQUALIZER_KIND_VELOCITY_BY_NOTE:
            if (eventKind != MIDI_KIND_NOTE_ON)
                return;
            // Velocity by note reads the curve at the note number. It is never filtered by id, as
            // the test below shows.
            x = event.bytes[2];
            valueByte = 3;
            lower = 1;
            break;
        case EQUALIZER_KIND_VELOCITY:
            if (eventKind != MIDI_KIND_NOTE_ON)
                return;
            key = event.bytes[2];
            // The velocity kind reads the curve at the velocity itself and filters on the note
            // number.
            x = event.bytes[3];
            valueByte = 3;
            lower = 1;
            break;
        case EQUALIZER_KIND_CONTROL_CHANGE:
            if (eventKind != MIDI_KIND_CONTROL_CHANGE)
                return;
            key = event.bytes[2];
            x = event.bytes[3];
            valueByte = 3;
            break;
        case EQUALIZER_KIND_POLY_AFTERTOUCH:
            if (eventKind != MIDI_KIND_POLY_PRESSURE)
                return;
            key = event.bytes[2];
            x = event.bytes[3];
            valueByte = 3;
            break;
        case EQUALIZER_KIND_CHANNEL_PRESSURE:
            if (eventKind != MIDI_KIND_CHANNEL_PRESSURE)
                return;
            key = event.bytes[1] & 0x0F;
            x = event.bytes[2];
            valueByte = 2;
            break;
        case EQUALIZER_KIND_PITCH_BEND:
            if (eventKind != MIDI_KIND_PITCH_BEND)
                return;
            // Pitch bend only picks the channel as its key. Its value spans two bytes and is
            // handled by bendPitch.
            key = event.bytes[1] & 0x0F;
            break;
        default:
            return;
        }
        if (kind != EQUALIZER_KIND_VELOCITY_BY_NOTE && !equalizer_get_any_id(p) && key != equalizer_get_id(p))
            return;
        // The curve is computed at most once per invalidation, on the first matching event, and
        // never for events that leave earlier.
        if (!st->valid) {
            const equalizer_curve_t curve = equalizer_compute_curve(p);
            st->a = curve.a;
            st->b = curve.b;
            st->c = curve.c;
            st->valid = 1;
        }
        if (kind == EQUALIZER_KIND_PITCH_BEND) {
            bendPitch(st, event);
            return;
        }
        const float fx = float(x);
        const float gain = st->a * fx * fx + st->b * fx + st->c;
        // The byte is scaled by gain / 64 and rounded. Example: gain 96 and velocity 80 give 120,
        // while gain 128 and velocity 80 give 160, which is clamped to 127.
        const long r = lroundf(float(event.bytes[valueByte]) * gain * 0.015625f);
        // The result is clamped to 127 at the top and to lower at the bottom: 1 for velocities and
        // 0 for the other kinds.
        event.bytes[valueByte] = uint8_t(r > 127 ? 127 : (r < lower ? lower : r));
    }

    // The curve is read at |m| on a -127..127 scale, so the bend is shaped symmetrically around the
    // centre; both halves are scaled back to their own extent (-8192 and 8191).
    static void bendPitch(const EqualizerState *st, midi_event_t &event)
    {
        // Joins the 14-bit bend into a signed value from -8192 to 8191, with byte 3 as the high
        // seven bits and byte 2 as the low ones. The centre, 64 and 0, gives v = 0.
        const int v = (int(event.bytes[3]) - 64) * 128 + int(event.bytes[2]);
        const bool negative = v < 0;
        // Each half uses its own factor so that -8192 and 8191 both land on the ends of the
        // -127..127 scale.
        const float m = float(v) * (negative ? 0.0155029296875f : 0.015504822f);
        const float am = std::fabs(m);
        const float s = negative ? 64.503937f : 64.496063f;
        // m times the curve at |m|, divided by 64 and scaled back by s. At unity gain (a = b = 0,
        // c = 64) the bend comes out as it went in: v = -8192 gives m = -127 and t = -8192.
        long t = lroundf(m * (st->a * m * m + st->b * am + st->c) * 0.015625f * s);
        if (t < -8192)
            t = -8192;
        else if (t > 8191)
            t = 8191;
        // Moves the bend back to 0..16383 and splits it into the low seven bits (byte 2) and the
        // high seven bits (byte 3). The centre returns as 0 and 64.
        const unsigned u = unsigned(t + 8192);
        event.bytes[2] = uint8_t(u & 0x7F);
        event.bytes[3] = uint8_t((u >> 7) & 0x7F);
    }
};

// ---- Transform ---------------------------------------------------------------------------------

enum : int {
    // Parameter numbers 1-18 of the transform record. Parameter 0 belongs to BasePipe.
    TRANSFORM_PARAM_MODE = 1,
    TRANSFORM_PARAM_INPUT_TYPE = 2,
    TRANSFORM_PARAM_OUTPUT_TYPE = 3,
    TRANSFORM_PARAM_DATA1_SOURCE = 4,
    TRANSFORM_PARAM_DATA2_SOURCE = 5,
    TRANSFORM_PARAM_ARG1 = 6,
    TRANSFORM_PARAM_ARG2 = 7,
    TRANSFORM_PARAM_PRIORITIZE = 8,
    TRANSFORM_PARAM_INPUT_CHANNEL = 9,
    TRANSFORM_PARAM_ANY_CHANNEL = 10,
    TRANSFORM_PARAM_CHANNEL_ARG = 11,
    TRANSFORM_PARAM_CHANNEL_SOURCE = 12,
    TRANSFORM_PARAM_DATA1_LOW = 13,
    TRANSFORM_PARAM_DATA1_HIGH = 14,
    TRANSFORM_PARAM_DATA2_LOW = 15,
    TRANSFORM_PARAM_DATA2_HIGH = 16,
    TRANSFORM_PARAM_DATA1_MATCH = 17,
    TRANSFORM_PARAM_DATA2_MATCH = 18,
};

class TransformPipe : public BasePipe
{
public:
    // Values are passed to the record's setters as they come, with no masking here. Each input
    // range bound is changed by reading the whole range, replacing one end and writing it back, so
    // the other end survives.
    void setParam(const PipeContext &ctx, int param, int value) const override
    {
        pipe_t *p = ctx.pipe;
        if (!p)
            return;
        transform_range_t range;
        switch (param) {
        case 0: BasePipe::setParam(ctx, param, value); break;
        case TRANSFORM_PARAM_MODE: transform_set_mode(p, value); break;
        case TRANSFORM_PARAM_INPUT_TYPE: transform_set_input_type(p, value); break;
        case TRANSFORM_PARAM_OUTPUT_TYPE: transform_set_output_type(p, value); break;
        case TRANSFORM_PARAM_DATA1_SOURCE: transform_set_output_data1_source(p, value); break;
        case TRANSFORM_PARAM_DATA2_SOURCE: transform_set_output_data2_source(p, value); break;
        case TRANSFORM_PARAM_ARG1: transform_set_arg1(p, value); break;
        case TRANSFORM_PARAM_ARG2: transform_set_arg2(p, value); break;
        case TRANSFORM_PARAM_PRIORITIZE: transform_set_prioritize_realtime(p, value); break;
        case TRANSFORM_PARAM_INPUT_CHANNEL: transform_set_input_channel(p, value); break;
        case TRANSFORM_PARAM_ANY_CHANNEL: transform_set_work_with_any_channel(p, value); break;
        case TRANSFORM_PARAM_CHANNEL_ARG: transform_set_channel_arg(p, value); break;
        case TRANSFORM_PARAM_CHANNEL_SOURCE: transform_set_output_channel_source(p, value); break;
        case TRANSFORM_PARAM_DATA1_LOW:
            range = transform_get_input_data1_range(p);
            range.low = uint8_t(value);
            transform_set_input_data1_range(p, range);
            break;
        case TRANSFORM_PARAM_DATA1_HIGH:
            range = transform_get_input_data1_range(p);
            range.high = uint8_t(value);
            transform_set_input_data1_range(p, range);
            break;
        case TRANSFORM_PARAM_DATA2_LOW:
            range = transform_get_input_data2_range(p);
            range.low = uint8_t(value);
            transform_set_input_data2_range(p, range);
            break;
        case TRANSFORM_PARAM_DATA2_HIGH:
            range = transform_get_input_data2_range(p);
            range.high = uint8_t(value);
            transform_set_input_data2_range(p, range);
            break;
        case TRANSFORM_PARAM_DATA1_MATCH: transform_set_input_data1_match_mode(p, value); break;
        case TRANSFORM_PARAM_DATA2_MATCH: transform_set_input_data2_match_mode(p, value); break;
        default: break;
        }
    }

    // Flags read back as 0 or 1, and a range bound as its single byte. Unknown parameters read 0.
    int getParam(const PipeContext &ctx, int param) const override
    {
        const pipe_t *p = ctx.pipe;
        if (!p)
            return 0;
        switch (param) {
        case 0: return BasePipe::getParam(ctx, param);
        case TRANSFORM_PARAM_MODE: return transform_get_mode(p);
        case TRANSFORM_PARAM_INPUT_TYPE: return transform_get_input_type(p);
        case TRANSFORM_PARAM_OUTPUT_TYPE: return transform_get_output_type(p);
        case TRANSFORM_PARAM_DATA1_SOURCE: return transform_get_output_data1_source(p);
        case TRANSFORM_PARAM_DATA2_SOURCE: return transform_get_output_data2_source(p);
        case TRANSFORM_PARAM_ARG1: return transform_get_arg1(p);
        case TRANSFORM_PARAM_ARG2: return transform_get_arg2(p);
        case TRANSFORM_PARAM_PRIORITIZE: return transform_get_prioritize_realtime(p) ? 1 : 0;
        case TRANSFORM_PARAM_INPUT_CHANNEL: return transform_get_input_channel(p);
        case TRANSFORM_PARAM_ANY_CHANNEL: return transform_get_work_with_any_channel(p) ? 1 : 0;
        case TRANSFORM_PARAM_CHANNEL_ARG: return transform_get_channel_arg(p);
        case TRANSFORM_PARAM_CHANNEL_SOURCE: return transform_get_output_channel_source(p);
        case TRANSFORM_PARAM_DATA1_LOW: return transform_get_input_data1_range(p).low;
        case TRANSFORM_PARAM_DATA1_HIGH: return transform_get_input_data1_range(p).high;
        case TRANSFORM_PARAM_DATA2_LOW: return transform_get_input_data2_range(p).low;
        case TRANSFORM_PARAM_DATA2_HIGH: return transform_get_input_data2_range(p).high;
        case TRANSFORM_PARAM_DATA1_MATCH: return transform_get_input_data1_match_mode(p) ? 1 : 0;
        case TRANSFORM_PARAM_DATA2_MATCH: return transform_get_input_data2_match_mode(p) ? 1 : 0;
        default: return 0;
        }
    }

    // An event that is not matched leaves unchanged. A matched one is handled by mode. Drop
    // forwards nothing. Insert-after sends the original and then the built message. Insert-before
    // sends the built message first. Any other mode sends the built message alone.
    bool process(const PipeContext &ctx, midi_event_t event) const override
    {
        const pipe_t *p = ctx.pipe;
        // A damaged record may name an output type above 16; such a pipe changes nothing.
        if (!p || !pipe_is_active(p) || transform_get_output_type(p) >= TRANSFORM_TYPE_COUNT || !matches(p, event)) {
            forward(ctx, event);
            return false;
        }
        const uint8_t mode = transform_get_mode(p);
        if (mode == TRANSFORM_MODE_DROP)
            return false;
        const midi_event_t output = build(p, event);
        if (mode == TRANSFORM_MODE_INSERT_AFTER)
            forward(ctx, event);
        forward(ctx, output);
        if (mode == TRANSFORM_MODE_INSERT_BEFORE)
            forward(ctx, event);
        return false;
    }

    // Scaling examples for 0-127: the mode is (value >> 5) & 7, so 0-3. A type is value * 16 /
    // 120, so 60 becomes 8 and 127 becomes 16. A source is (value * 6 + 3) >> 7, so 0-5, with 64
    // becoming 3. Channels are value >> 3. Flags switch on above 63.
    bool applyMappedValue(const PipeContext &ctx, MidiPipesEditor &editor, uint16_t recordIndex, uint32_t mapping0,
                          uint32_t mapping1, uint8_t value) const override
    {
        if (BasePipe::applyMappedValue(ctx, editor, recordIndex, mapping0, mapping1, value))
            return true;
        if (!ctx.pipe)
            return false;
        const int param = mappingParam(mapping1);
        int wanted;
        switch (param) {
        case TRANSFORM_PARAM_MODE: wanted = (value >> 5) & 7; break;
        case TRANSFORM_PARAM_INPUT_TYPE:
        case TRANSFORM_PARAM_OUTPUT_TYPE: wanted = value * 16 / 120; break;
        case TRANSFORM_PARAM_DATA1_SOURCE:
        case TRANSFORM_PARAM_DATA2_SOURCE:
        case TRANSFORM_PARAM_CHANNEL_SOURCE: wanted = (value * 6 + 3) >> 7; break;
        case TRANSFORM_PARAM_ARG1:
        case TRANSFORM_PARAM_ARG2:
        case TRANSFORM_PARAM_DATA1_LOW:
        case TRANSFORM_PARAM_DATA1_HIGH:
        case TRANSFORM_PARAM_DATA2_LOW:
        case TRANSFORM_PARAM_DATA2_HIGH: wanted = value; break;
        case TRANSFORM_PARAM_INPUT_CHANNEL:
        case TRANSFORM_PARAM_CHANNEL_ARG: wanted = value >> 3; break;
        case TRANSFORM_PARAM_PRIORITIZE:
        case TRANSFORM_PARAM_ANY_CHANNEL:
        case TRANSFORM_PARAM_DATA1_MATCH:
        case TRANSFORM_PARAM_DATA2_MATCH: wanted = value > 63 ? 1 : 0; break;
        default: return false;
        }
        return mappedWrite(*this, ctx, editor, param, wanted);
    }

private:
    // Depends on the order of the type enumeration: every type up to pitch bend is a channel
    // message, everything after it is a system message.
    static bool isChannelType(uint8_t type) { return type <= TRANSFORM_TYPE_PITCH_BEND; }

    static bool matchesType(uint8_t type, const midi_event_t &event)
    {
        const uint8_t cin = event.cin();
        switch (type) {
        // Note-on matches any note-on code, including those with velocity 0.
        case TRANSFORM_TYPE_NOTE_ON: return cin == CIN_NOTE_ON;
        // A note-on with velocity 0 counts as a note-off here.
        case TRANSFORM_TYPE_NOTE_OFF: return cin == CIN_NOTE_OFF || (cin == CIN_NOTE_ON && event.bytes[3] == 0);
        case TRANSFORM_TYPE_NOTE_ON_AND_OFF: return cin == CIN_NOTE_ON || cin == CIN_NOTE_OFF;
        case TRANSFORM_TYPE_CONTROL_CHANGE: return cin == CIN_CONTROL_CHANGE;
        case TRANSFORM_TYPE_PROGRAM_CHANGE: return cin == CIN_PROGRAM_CHANGE;
        case TRANSFORM_TYPE_POLY_AFTERTOUCH: return cin == CIN_POLY_PRESSURE;
        case TRANSFORM_TYPE_CHANNEL_PRESSURE: return cin == CIN_CHANNEL_PRESSURE;
        case TRANSFORM_TYPE_PITCH_BEND: return cin == CIN_PITCH_BEND;
        default:
            // System types compare the status byte only, whatever the code index.
            return type < TRANSFORM_TYPE_COUNT && event.bytes[1] == transform_output_formats[type].status;
        }
    }

    // Inside when between the smaller and the larger bound, both included; match mode 1 wants outside.
    static bool dataMatches(uint8_t data, transform_range_t range, bool outside)
    {
        // Example: bounds 100 and 20 span 20..100. With match mode 1 a data byte of 10 matches and
        // 50 does not.
        const uint8_t lo = range.low < range.high ? range.low : range.high;
        const uint8_t hi = range.low < range.high ? range.high : range.low;
        const bool inside = data >= lo && data <= hi;
        return inside != outside;
    }

    static bool matches(const pipe_t *p, const midi_event_t &event)
    {
        const uint8_t inputType = transform_get_input_type(p);
        if (!matchesType(inputType, event))
            return false;
        // The channel check applies only to channel types; system types ignore byte 1's low
        // nibble.
        if (isChannelType(inputType) && !transform_get_work_with_any_channel(p) &&
            (event.bytes[1] & 0x0F) != transform_get_input_channel(p))
            return false;
        // Data byte 2 is checked only when the message carries it (size 3), and data byte 1 only
        // from size 2 up. A one-byte message passes both checks.
        const int size = midi_event_size(event);
        if (size == 3 && !dataMatches(event.bytes[3], transform_get_input_data2_range(p),
                                      transform_get_input_data2_match_mode(p)))
            return false;
        if (size >= 2 && !dataMatches(event.bytes[2], transform_get_input_data1_range(p),
                                      transform_get_input_data1_match_mode(p)))
            return false;
        return true;
    }

    // Which source a field reads when the incoming message lacks the data byte its configured source
    // names: the channel falls back to the channel argument, the data bytes to their arguments.
    enum Field { FIELD_CHANNEL, FIELD_DATA1, FIELD_DATA2 };
    // Example: for a program change (size 2), a data-2 field whose source is DATA2 reads ARG2
    // instead. A channel field whose source is DATA1 reads the channel argument when the message
    // has only one byte.
    static uint8_t adjustSource(uint8_t source, Field field, int incomingSize)
    {
        const bool missing = (source == TRANSFORM_SOURCE_DATA2 && incomingSize < 3) ||
                             (source == TRANSFORM_SOURCE_DATA1 && incomingSize < 2);
        if (!missing)
            return source;
        switch (field) {
        case FIELD_CHANNEL: return TRANSFORM_SOURCE_CHANNEL_ARG;
        case FIELD_DATA1: return TRANSFORM_SOURCE_ARG1;
        default: return TRANSFORM_SOURCE_ARG2;
        }
    }

    // Channel sources give the channel x 8, so every source spans 0-127.
    static uint8_t sourceValue(const pipe_t *p, uint8_t source, const midi_event_t &in, bool inIsChannelMessage)
    {
        // Data bytes are returned as they stand, so a data source feeding the channel field picks
        // the channel as value / 8: data 100 gives channel 12.
        switch (source) {
        case TRANSFORM_SOURCE_ARG1: return transform_get_arg1(p);
        case TRANSFORM_SOURCE_ARG2: return transform_get_arg2(p);
        // Example: channel argument 5 gives 40, which build divides by 8 back to channel 5.
        case TRANSFORM_SOURCE_CHANNEL_ARG: return uint8_t(transform_get_channel_arg(p) * 8);
        case TRANSFORM_SOURCE_DATA1: return in.bytes[2];
        case TRANSFORM_SOURCE_DATA2: return in.bytes[3];
        // A system message has no channel, so the incoming-channel source reads 0 for it.
        case TRANSFORM_SOURCE_INCOMING_CHANNEL: return inIsChannelMessage ? uint8_t((in.bytes[1] & 0x0F) * 8) : 0;
        default: return 0;
        }
    }

    // Starts from a copy of the input. The status byte and code index come from the output type's
    // format, except note-to-note, which keeps the incoming status nibble and code index. Fields
    // then come from their sources: the channel goes into the low nibble for channel output types
    // only, and both data bytes are overwritten whenever the output has at least two bytes.
    static midi_event_t build(const pipe_t *p, const midi_event_t &in)
    {
        const uint8_t inputType = transform_get_input_type(p);
        const uint8_t outputType = transform_get_output_type(p);
        midi_event_t out = in;
        if (outputType == TRANSFORM_TYPE_NOTE_ON_AND_OFF && inputType == TRANSFORM_TYPE_NOTE_ON_AND_OFF) {
            // A note keeps its kind (on or off); only the channel is rebuilt below.
            out.bytes[1] = uint8_t(in.bytes[1] & 0xF0);
        } else {
            // outputType is below the type count here, because process passes only such pipes to
            // build.
            const transform_output_format_t format = transform_output_formats[outputType];
            out.bytes[1] = format.status;
            setCodeIndex(out, format.codeIndex);
        }
        if (outputType == TRANSFORM_TYPE_START || outputType == TRANSFORM_TYPE_CONTINUE ||
            outputType == TRANSFORM_TYPE_STOP) {
            // The prioritize mark: bit 7 of byte 2, clear when realtime goes first.
            if (transform_get_prioritize_realtime(p))
                out.bytes[2] &= 0x7F;
            else
                out.bytes[2] |= 0x80;
        }
        // A one-byte output, such as the realtime types marked above, keeps only its status and
        // mark.
        if (midi_event_size(out) < 2)
            return out;
        const int inSize = midi_event_size(in);
        const bool inIsChannelMessage = isChannelType(inputType);
        const uint8_t channel = sourceValue(
            p, adjustSource(transform_get_output_channel_source(p), FIELD_CHANNEL, inSize), in, inIsChannelMessage);
        const uint8_t data1 = sourceValue(
            p, adjustSource(transform_get_output_data1_source(p), FIELD_DATA1, inSize), in, inIsChannelMessage);
        const uint8_t data2 = sourceValue(
            p, adjustSource(transform_get_output_data2_source(p), FIELD_DATA2, inSize), in, inIsChannelMessage);
        // The channel source spans 0-127, so dividing by 8 turns it back into 0-15.
        if (isChannelType(outputType))
            out.bytes[1] = uint8_t((out.bytes[1] & 0xF0) | ((channel / 8) & 0x0F));
        out.bytes[2] = data1;
        out.bytes[3] = data2;
        return out;
    }
};

// ---- CC, RPN and NRPN --------------------------------------------------------------------------

// Live state of the three controller kinds. The range cache mirrors the record's range code (bit 31
// marks it valid) with min <= max; `sent` is what the receiver has last seen per (kind, channel),
// `target` what the pipe is to send. Values are 14-bit.
struct ControllerState
{
    // The record's range code with bit 31 set once the fields below are unpacked from it. When the
    // stored code without that bit equals the record's, refreshRange skips the work.
    uint32_t cacheCode;
    // Lower bound of the range, 14-bit, already ordered so that min <= max whatever order the
    // record holds.
    uint16_t min;
    uint16_t max;
    // The resolution from the record. It chooses which of the coarse and fine controllers act and
    // the fullScale mask below.
    uint8_t resolution;
    // Which part triggers a send in the parameter kinds: 0 either part, 1 the coarse part only, 2
    // the fine part only.
    uint8_t updateOn;
    // Mask of the bits a value may use: 0x3FFF at 14-bit, 0x7F for the fine part only, and 0x3F80
    // for the coarse part only.
    uint16_t fullScale;
    PresentValueTable sent;
    PresentValueTable target;
    // Set for the length of a mapped live write. While this flag or eventWrite is set, the
    // parameter kinds apply the update-on filter to their send.
    uint8_t mappedWrite;
    uint8_t eventWrite;
    // 1 when the last value written came in as a coarse part, 0 when fine. The update-on filter
    // and the CC kind's resend of an unchanged value use it.
    uint8_t lastCoarse;
};

constexpr uint32_t CACHE_VALID = 0x80000000u;
// Stands for a missing table entry. It is at least 16384, so tests against 16384 tell it apart
// from any 14-bit value.
constexpr uint16_t UNKNOWN_VALUE = 0xFFFF;

enum : int {
    CTRL_PARAM_MSB = 1,
    CTRL_PARAM_LSB = 2,
    CTRL_PARAM_NUMBER14 = 3,
    CTRL_PARAM_USE_INCOMING_CHANNEL = 4,
    CTRL_PARAM_CHANNEL = 5,
    CTRL_PARAM_MIN = 6,
    CTRL_PARAM_MAX = 7,
    CTRL_PARAM_COARSE_CC_ENABLED = 8,
    CTRL_PARAM_COARSE_CC = 9,
    CTRL_PARAM_FINE_CC_ENABLED = 10,
    CTRL_PARAM_FINE_CC = 11,
    CTRL_PARAM_UPDATE_ON = 12,
    CTRL_PARAM_ALWAYS_SELECT = 13,
    CTRL_PARAM_ALWAYS_BOTH = 14,
    CTRL_PARAM_ALWAYS_END = 15,
    CTRL_PARAM_RESOLUTION = 16,
    // Example: parameter 29 names channel (29 - 20) / 3 = 3, part (29 - 20) % 3 = 0, the coarse
    // part.
    CTRL_PARAM_LIVE_FIRST = 17, // 17-19 the pipe's own channel, 20-67 channel (i-20)/3
    CTRL_PARAM_LIVE_CHANNELS = 20,
    CTRL_PARAM_LAST = 67,
};

// Part indices follow the order of the live parameters: coarse, fine, then the whole 14-bit value.
enum : int { PART_COARSE = 0, PART_FINE = 1, PART_14BIT = 2 };

enum : uint8_t {
    DATA_ENTRY_COARSE = 6,
    DATA_ENTRY_FINE = 38,
    DATA_INCREMENT = 96,
    DATA_DECREMENT = 97,
};

// Bits of the always-emit byte, in the same order as parameters 13-15, so that bit = 1 << (param -
// 13).
constexpr uint8_t ALWAYS_SELECT = 1;
constexpr uint8_t ALWAYS_BOTH = 2;
constexpr uint8_t ALWAYS_END = 4;

// Brings the range cache up to date with the record's range code.
void refreshRange(ControllerState *st, const pipe_t *p)
{
    // Reads the code on every call, but unpacks it only when it differs from the cached one or the
    // cache has never been filled.
    const uint32_t code = cc_get_range_code(p);
    if ((st->cacheCode & CACHE_VALID) && (st->cacheCode & ~CACHE_VALID) == code)
        return;
    const cc_range_t r = cc_range_unpack(code);
    st->min = r.min < r.max ? r.min : r.max;
    st->max = r.min < r.max ? r.max : r.min;
    st->resolution = r.resolution;
    st->updateOn = r.updateOn;
    // Example: at 7-bit MSB resolution the mask 0x3F80 keeps only the coarse bits of a value.
    st->fullScale = r.resolution == CC_RES_14BIT ? 0x3FFF : r.resolution == CC_RES_7BIT_LSB ? 0x7F : 0x3F80;
    st->cacheCode = code | CACHE_VALID;
}

// Example: clampTo(200, 0, 127) gives 127 and clampTo(-5, 0, 127) gives 0. The high bound is
// tested first.
uint16_t clampTo(int value, int lo, int hi) { return uint16_t(value > hi ? hi : (value < lo ? lo : value)); }

// A present value of the table, or `absent`.
uint16_t tableValue(const PresentValueTable *table, int row, uint8_t channel, uint16_t absent)
{
    uint16_t value = 0;
    // The row is cast to 8 bits, so callers pass the kind index, 0 or 1.
    return present_table_get(table, uint8_t(row), channel, &value) ? value : absent;
}

bool hasValue(const PresentValueTable *table, int row, uint8_t channel)
{
    uint16_t value = 0;
    return present_table_get(table, uint8_t(row), channel, &value);
}

// The (channel, part) a live parameter 17-67 names; false for any other index.
bool liveTarget(const pipe_t *p, int param, uint8_t *channel, int *part)
{
    // Parameters 17-19 use the record's channel, and 20-67 cover the 16 channels with three parts
    // each.
    if (param < CTRL_PARAM_LIVE_FIRST || param > CTRL_PARAM_LAST)
        return false;
    if (param < CTRL_PARAM_LIVE_CHANNELS) {
        *channel = cc_get_channel(p);
        *part = param - CTRL_PARAM_LIVE_FIRST;
    } else {
        *channel = uint8_t((param - CTRL_PARAM_LIVE_CHANNELS) / 3);
        *part = (param - CTRL_PARAM_LIVE_CHANNELS) % 3;
    }
    return true;
}

// What the three kinds share: the record's parameters, the live values and the application of mapped
// values. `kindIndex` is the row of the state tables (0 CC and NRPN, 1 RPN).
class ControllerPipeBase : public BasePipe
{
public:
    // kindIndex chooses the row of the sent and target tables. parameterKind turns on the RPN and
    // NRPN parameters 8-15, which the CC kind does not have.
    explicit ControllerPipeBase(int kindIndex, bool parameterKind)
        : m_kindIndex(kindIndex), m_parameterKind(parameterKind)
    {
    }

    // Live parameters come first and go to the state, never to the record. Writing 0 to parameter
    // 0, or changing min, max or resolution, sends every channel with a known target again so the
    // receiver gets the target clamped to the current range. An out-of-range resolution becomes
    // 14-bit.
    void setParam(const PipeContext &ctx, int param, int value) const override
    {
        pipe_t *p = ctx.pipe;
        if (!p)
            return;
        uint8_t channel = 0;
        int part = 0;
        if (liveTarget(p, param, &channel, &part)) {
            liveWrite(ctx, channel, part, value);
            return;
        }
        // Only the parameter kinds own parameters 8-15. For the CC kind those numbers end in the
        // default branch and do nothing.
        if (m_parameterKind && setParameterKindParam(p, param, value))
            return;
        switch (param) {
        case 0:
            BasePipe::setParam(ctx, param, value);
            if (value == 0)
                sendChannel(ctx, 255);
            break;
        case CTRL_PARAM_MSB: pipe_set_7bit0(p, uint8_t(value & 0x7F)); break;
        case CTRL_PARAM_LSB: cc_set_lsb(p, uint8_t(value & 0x7F)); break;
        // Splits a 14-bit number into its two controller bytes. Example: 300 becomes MSB 2 and LSB
        // 44.
        case CTRL_PARAM_NUMBER14:
            pipe_set_7bit0(p, uint8_t((value >> 7) & 0x7F));
            cc_set_lsb(p, uint8_t(value & 0x7F));
            break;
        case CTRL_PARAM_USE_INCOMING_CHANNEL: pipe_set_bit3_7(p, value != 0); break;
        case CTRL_PARAM_CHANNEL: cc_set_channel(p, uint8_t(value & 0x0F)); break;
        case CTRL_PARAM_MIN:
            cc_set_min(p, uint16_t(value));
            sendChannel(ctx, 255);
            break;
        case CTRL_PARAM_MAX:
            cc_set_max(p, uint16_t(value));
            sendChannel(ctx, 255);
            break;
        case CTRL_PARAM_RESOLUTION:
            cc_set_resolution(p, unsigned(value) < 3 ? uint8_t(value) : uint8_t(CC_RES_14BIT));
            sendChannel(ctx, 255);
            break;
        default: break;
        }
    }

    int getParam(const PipeContext &ctx, int param) const override
    {
        const pipe_t *p = ctx.pipe;
        if (!p)
            return 0;
        uint8_t channel = 0;
        int part = 0;
        // Live parameters read the target table, not the record, so they read 0 when there is no
        // state.
        if (liveTarget(p, param, &channel, &part))
            return liveRead(ctx, channel, part);
        if (m_parameterKind) {
            switch (param) {
            case CTRL_PARAM_COARSE_CC_ENABLED: return cc_nrpn_get_value_coarse_cc_enabled(p) ? 1 : 0;
            case CTRL_PARAM_COARSE_CC: return cc_nrpn_get_value_coarse_cc(p);
            case CTRL_PARAM_FINE_CC_ENABLED: return cc_nrpn_get_value_fine_cc_enabled(p) ? 1 : 0;
            case CTRL_PARAM_FINE_CC: return cc_nrpn_get_value_fine_cc(p);
            case CTRL_PARAM_UPDATE_ON: return cc_get_update_on(p);
            case CTRL_PARAM_ALWAYS_SELECT:
            case CTRL_PARAM_ALWAYS_BOTH:
            // Each always-emit flag reads as its own bit: parameter 13 is bit 0 and parameter 15
            // is bit 2.
            case CTRL_PARAM_ALWAYS_END: return (cc_nrpn_get_always_emit(p) >> (param - CTRL_PARAM_ALWAYS_SELECT)) & 1;
            default: break;
            }
        }
        switch (param) {
        case 0: return BasePipe::getParam(ctx, param);
        case CTRL_PARAM_MSB: return pipe_get_7bit0(p);
        case CTRL_PARAM_LSB: return cc_get_lsb(p);
        case CTRL_PARAM_NUMBER14: return pipe_get_7bit0(p) << 7 | cc_get_lsb(p);
        case CTRL_PARAM_USE_INCOMING_CHANNEL: return pipe_get_bit3_7(p) ? 1 : 0;
        case CTRL_PARAM_CHANNEL: return cc_get_channel(p);
        case CTRL_PARAM_MIN: return cc_get_min(p);
        case CTRL_PARAM_MAX: return cc_get_max(p);
        case CTRL_PARAM_RESOLUTION: return cc_get_resolution(p);
        default: return 0;
        }
    }

    // After BasePipe, a mapped value is scaled per parameter. A live 14-bit part cannot take a
    // 7-bit value and is refused, while coarse and fine live parts are applied within the range.
    // Value-controller parameters need value controllers in the record, and the always and
    // update-on parameters need a parameter kind.
    bool applyMappedValue(const PipeContext &ctx, MidiPipesEditor &editor, uint16_t recordIndex, uint32_t mapping0,
                          uint32_t mapping1, uint8_t value) const override
    {
        if (BasePipe::applyMappedValue(ctx, editor, recordIndex, mapping0, mapping1, value))
            return true;
        const pipe_t *p = ctx.pipe;
        const int param = mappingParam(mapping1);
        if (!p || param == 0 || param > CTRL_PARAM_LAST)
            return false;
        uint8_t channel = 0;
        int part = 0;
        if (liveTarget(p, param, &channel, &part)) {
            if (part == PART_14BIT)
                return false;
            return applyMappedLivePart(ctx, editor, param, channel, part, value);
        }
        int wanted;
        switch (param) {
        case CTRL_PARAM_MSB:
        case CTRL_PARAM_LSB: wanted = value & 0x7F; break;
        case CTRL_PARAM_USE_INCOMING_CHANNEL: wanted = value > 63 ? 1 : 0; break;
        // Example: 100 becomes channel 12.
        case CTRL_PARAM_CHANNEL: wanted = value >> 3; break;
        case CTRL_PARAM_COARSE_CC:
        case CTRL_PARAM_FINE_CC:
            if (!hasValueControllers(p))
                return false;
            wanted = value & 0x7F;
            break;
        case CTRL_PARAM_COARSE_CC_ENABLED:
        case CTRL_PARAM_FINE_CC_ENABLED:
            if (!hasValueControllers(p))
                return false;
            wanted = value > 63 ? 1 : 0;
            break;
        case CTRL_PARAM_ALWAYS_SELECT:
        case CTRL_PARAM_ALWAYS_BOTH:
        case CTRL_PARAM_ALWAYS_END:
            if (!m_parameterKind)
                return false;
            wanted = value > 63 ? 1 : 0;
            break;
        case CTRL_PARAM_UPDATE_ON:
            if (!m_parameterKind)
                return false;
            // Spreads 0-127 over the three update-on modes: 0-42 give 0, 43-85 give 1, and 86-127
            // give 2.
            wanted = value / 43;
            break;
        default:
            // The 14-bit number, the range bounds and the resolution take no 7-bit value.
            return false;
        }
        return mappedWrite(*this, ctx, editor, param, wanted);
    }

protected:
    // Sends the target of one channel (255: of every channel with a known target).
    virtual void sendChannel(const PipeContext &ctx, uint8_t channel) const = 0;
    // CC only: whether a live write of the part suits the resolution.
    virtual bool acceptsLivePart(uint8_t resolution, int part) const = 0;

    int kindIndex() const { return m_kindIndex; }

    // The sender needs both a state and a transport: without a transport nothing is recorded as sent.
    static ControllerState *senderState(const PipeContext &ctx)
    {
        // Returns null, so nothing is sent, for a missing state, transport or record, or an
        // inactive pipe. A target may still have been stored before this check.
        ControllerState *st = pipe_state_as<ControllerState>(ctx.state);
        if (!st || !ctx.transport || !ctx.pipe || !pipe_is_active(ctx.pipe))
            return nullptr;
        // The range is refreshed before each send, so the clamp and fullScale follow the record
        // even if it changed without a setParam.
        refreshRange(st, ctx.pipe);
        return st;
    }

private:
    // The value controllers of RPN and NRPN lie in bytes 1 and 2, which in a generator hold the
    // row index and the source link: there they are neither written nor mapped.
    bool hasValueControllers(const pipe_t *p) const { return m_parameterKind && pipe_get_modifier_flag(p); }

    // Returns true when the parameter belongs to the parameter kinds, even when it is not written
    // because there are no value controllers. The caller then stops. An update-on value outside
    // 0-2 stores 0.
    bool setParameterKindParam(pipe_t *p, int param, int value) const
    {
        switch (param) {
        case CTRL_PARAM_COARSE_CC_ENABLED:
        case CTRL_PARAM_COARSE_CC:
        case CTRL_PARAM_FINE_CC_ENABLED:
        case CTRL_PARAM_FINE_CC:
            if (!hasValueControllers(p))
                return true;
            break;
        default: break;
        }
        switch (param) {
        case CTRL_PARAM_COARSE_CC_ENABLED: cc_nrpn_set_value_coarse_cc_enabled(p, value != 0); return true;
        case CTRL_PARAM_COARSE_CC: cc_nrpn_set_value_coarse_cc(p, uint8_t(value & 0x7F)); return true;
        case CTRL_PARAM_FINE_CC_ENABLED: cc_nrpn_set_value_fine_cc_enabled(p, value != 0); return true;
        case CTRL_PARAM_FINE_CC: cc_nrpn_set_value_fine_cc(p, uint8_t(value & 0x7F)); return true;
        case CTRL_PARAM_UPDATE_ON: cc_set_update_on(p, unsigned(value) < 3 ? uint8_t(value) : 0); return true;
        case CTRL_PARAM_ALWAYS_SELECT:
        case CTRL_PARAM_ALWAYS_BOTH:
        case CTRL_PARAM_ALWAYS_END: {
            const uint8_t bit = uint8_t(1u << (param - CTRL_PARAM_ALWAYS_SELECT));
            const uint8_t flags = cc_nrpn_get_always_emit(p);
            // Sets or clears only this parameter's bit and keeps the other two flags.
            cc_nrpn_set_always_emit(p, value != 0 ? uint8_t(flags | bit) : uint8_t(flags & ~bit));
            return true;
        }
        default: return false;
        }
    }

    int liveRead(const PipeContext &ctx, uint8_t channel, int part) const
    {
        const ControllerState *st = pipe_state_as<ControllerState>(ctx.state);
        if (!st)
            return 0;
        // An absent target reads UNKNOWN_VALUE and is reported as 0 for every part.
        const uint16_t value = tableValue(&st->target, m_kindIndex, channel, UNKNOWN_VALUE);
        if (value >= 16384)
            return 0;
        switch (part) {
        // The coarse part is bits 7-13 and the fine part bits 0-6. Example: 0x0285 reads coarse 5
        // and fine 5.
        case PART_COARSE: return (value >> 7) & 0x7F;
        case PART_FINE: return value & 0x7F;
        default: return value;
        }
    }

    // Stores the new target in the state and then sends that channel. The target is stored even
    // when the pipe is inactive or has no transport, in which case only the send is skipped. A
    // part the CC kind's resolution does not use is ignored.
    void liveWrite(const PipeContext &ctx, uint8_t channel, int part, int value) const
    {
        ControllerState *st = pipe_state_as<ControllerState>(ctx.state);
        if (!st)
            return;
        refreshRange(st, ctx.pipe);
        if (!acceptsLivePart(st->resolution, part))
            return;
        // An absent target counts as 0, so the part that is not written starts at 0.
        const uint16_t old = tableValue(&st->target, m_kindIndex, channel, 0);
        uint16_t target;
        if (part == PART_COARSE)
            target = uint16_t((value & 0x7F) << 7 | (old & 0x7F));
        else if (part == PART_FINE)
            target = uint16_t((old & 0x3F80) | (value & 0x7F));
        else
            target = uint16_t(value & 0x7FFF);
        present_table_set(&st->target, uint8_t(m_kindIndex), channel, target);
        sendChannel(ctx, channel);
    }

    // Turns a 7-bit mapped value into a 14-bit target within the range, then writes the matching
    // part through the editor. mappedWrite and lastCoarse are set around that write so the
    // resulting send can apply the update-on filter. Returns false, writing nothing, when the part
    // does not fit the resolution or the limited value equals the current one.
    bool applyMappedLivePart(const PipeContext &ctx, MidiPipesEditor &editor, int param, uint8_t channel, int part,
                             uint8_t value) const
    {
        ControllerState *st = pipe_state_as<ControllerState>(ctx.state);
        if (!st)
            return false;
        refreshRange(st, ctx.pipe);
        int lo = st->min;
        int hi = st->max;
        if (st->resolution == CC_RES_7BIT_MSB) {
            if (part == PART_FINE)
                return false;
            // At 7-bit MSB resolution the bounds are rounded down to whole coarse steps.
            lo &= 0x3F80;
            hi &= 0x3F80;
        } else if (st->resolution == CC_RES_7BIT_LSB) {
            if (part == PART_COARSE)
                return false;
            // At 7-bit LSB resolution the bounds are capped at 127, the largest value a fine part
            // alone can carry.
            lo = lo > 127 ? 127 : lo;
            hi = hi > 127 ? 127 : hi;
        }
        // Reads the whole 14-bit target of the channel through the per-channel live parameter,
        // which also works for the record's own channel. An absent target reads 0.
        const int current = getParam(ctx, CTRL_PARAM_LIVE_CHANNELS + 3 * channel + PART_14BIT);
        // A coarse value clears the fine part, and a fine value keeps the current coarse part.
        // Example: coarse 10 gives 1280. With a range of 0..1000 that is limited to 1000, and the
        // editor receives 1000 >> 7 = 7.
        const int wanted = part == PART_COARSE ? value << 7 : (current & 0x3F80) | (value & 0x7F);
        const uint16_t limited = clampTo(wanted, lo, hi);
        if (limited == current)
            return false;
        st->mappedWrite = 1;
        st->lastCoarse = part == PART_COARSE ? 1 : 0;
        // The editor's write comes back to setParam as a live parameter, and from there to
        // liveWrite and the send.
        editor.setParam(ctx, param, part == PART_COARSE ? limited >> 7 : limited & 0x7F);
        st->mappedWrite = 0;
        return true;
    }

    int m_kindIndex;
    bool m_parameterKind;
};

// Sends one controller value as a coarse (CCMSB) and a fine (CCLSB) control change, each only when it
// changed; the fine part alone in 7-bit LSB resolution and the coarse part alone in 7-bit MSB.
class CCPipe : public ControllerPipeBase
{
public:
    // Row 0 of the tables, and no parameter-kind parameters.
    CCPipe() : ControllerPipeBase(0, false) {}

    // Acts only on active control changes whose controller is the coarse or the fine number
    // allowed by the resolution. Anything else passes unchanged. A matching event on a matching
    // channel is not forwarded: the target, limited to the range, is sent instead and true is
    // returned.
    bool process(const PipeContext &ctx, midi_event_t event) const override
    {
        const pipe_t *p = ctx.pipe;
        ControllerState *st = pipe_state_as<ControllerState>(ctx.state);
        if (!p || !st || !pipe_is_active(p) || event.cin() != CIN_CONTROL_CHANGE) {
            forward(ctx, event);
            return false;
        }
        refreshRange(st, p);
        const uint8_t channel = event.bytes[1] & 0x0F;
        // The channel matches when the use-incoming-channel bit is set or when it equals the
        // record's channel.
        const bool match = pipe_get_bit3_7(p) || channel == cc_get_channel(p);
        // The part not carried by this event is taken from what the receiver has last seen on the
        // channel, or 0 if nothing.
        const uint16_t known = tableValue(&st->sent, 0, channel, 0);
        const uint8_t controller = event.bytes[2];
        const uint8_t data = event.bytes[3] & 0x7F;
        uint16_t value;
        // When the coarse and fine numbers are equal, the coarse reading wins unless the
        // resolution uses the fine part only.
        if (controller == pipe_get_7bit0(p) && st->resolution != CC_RES_7BIT_LSB) {
            value = uint16_t(data << 7 | (known & 0x7F));
            st->lastCoarse = 1;
        } else if (controller == cc_get_lsb(p) && st->resolution != CC_RES_7BIT_MSB) {
            value = uint16_t((known & 0x3F80) | data);
            st->lastCoarse = 0;
        } else {
            forward(ctx, event);
            return false;
        }
        if (!match) {
            // What the receiver has seen on that channel.
            present_table_set(&st->sent, 0, channel, value);
            forward(ctx, event);
            return false;
        }
        int lo = st->min;
        int hi = st->max;
        // At 7-bit LSB resolution only the low seven bits of the bounds count. Example: a min of
        // 200 becomes 72.
        if (st->resolution == CC_RES_7BIT_LSB) {
            lo %= 128;
            hi %= 128;
        }
        present_table_set(&st->target, 0, channel, clampTo(value, lo, hi));
        // eventWrite is set only for the length of this send.
        st->eventWrite = 1;
        sendChannel(ctx, channel);
        st->eventWrite = 0;
        return true;
    }

protected:
    // Any channel of 16 or more, such as 255, resends every channel that has a target. Channels
    // without a target are left alone.
    void sendChannel(const PipeContext &ctx, uint8_t channel) const override
    {
        ControllerState *st = senderState(ctx);
        if (!st)
            return;
        if (channel >= 16) {
            for (uint8_t c = 0; c < 16; ++c) {
                if (hasValue(&st->target, 0, c))
                    sendControllerValue(ctx, st, c);
            }
            return;
        }
        sendControllerValue(ctx, st, channel);
    }

    // Live writes of a part the resolution does not send are refused. At 14-bit every part is
    // accepted.
    bool acceptsLivePart(uint8_t resolution, int part) const override
    {
        switch (resolution) {
        case CC_RES_7BIT_MSB: return part == PART_COARSE;
        case CC_RES_7BIT_LSB: return part == PART_FINE;
        default: return true;
        }
    }

private:
    // An unknown sent value compares as all ones, so a first value whose part is all ones (127) is
    // taken as already sent.
    static void sendControllerValue(const PipeContext &ctx, ControllerState *st, uint8_t channel)
    {
        const pipe_t *p = ctx.pipe;
        const uint16_t value =
            clampTo(tableValue(&st->target, 0, channel, UNKNOWN_VALUE) & st->fullScale, st->min, st->max);
        const uint16_t sent = tableValue(&st->sent, 0, channel, UNKNOWN_VALUE);
        // Only the bits that differ from what the receiver has decide which part is sent. Example
        // at 14-bit: sent 0x0280 and target 0x0285 differ by 0x05, so only the fine control change
        // goes out, with value 5.
        const uint16_t changed = uint16_t((value ^ sent) & st->fullScale);
        bool coarse;
        bool fine;
        if (changed) {
            coarse = changed & 0x3F80;
            fine = changed & 0x7F;
        } else {
            // An unchanged value goes out again as the part that came in last.
            coarse = st->resolution == CC_RES_7BIT_MSB || (st->resolution == CC_RES_14BIT && st->lastCoarse);
            fine = !coarse;
        }
        if (coarse)
            sendControlChange(ctx, channel, pipe_get_7bit0(p), uint8_t((value >> 7) & 0x7F));
        if (fine)
            sendControlChange(ctx, channel, cc_get_lsb(p), uint8_t(value & 0x7F));
        // The sent table is updated even when neither part changed, so it always holds the last
        // value handled.
        present_table_set(&st->sent, 0, channel, value);
    }
};

// Sends one parameter value as a registered (RPN, select controllers 101/100) or non-registered (NRPN,
// 99/98) parameter: the parameter select when the receiver's selection differs, then data entry 6/38.
template <int RPN>
class TCCNRPNPipe : public ControllerPipeBase
{
public:
    // The template argument is both the table row and the choice of select controllers: 1 for RPN
    // and 0 for NRPN.
    TCCNRPNPipe() : ControllerPipeBase(RPN, true) {}

    // The coarse and fine parameter-select controllers of this kind, also used for the null
    // parameter at the end.
    static constexpr uint8_t selectCoarse = RPN ? 101 : 99;
    static constexpr uint8_t selectFine = RPN ? 100 : 98;

    // Bypass is not looked at: while passing through the tables still follow the stream and only the
    // sender stays silent.
    bool process(const PipeContext &ctx, midi_event_t event) const override
    {
        const pipe_t *p = ctx.pipe;
        ControllerState *st = pipe_state_as<ControllerState>(ctx.state);
        if (!p || !st || event.cin() != CIN_CONTROL_CHANGE) {
            forward(ctx, event);
            return false;
        }
        refreshRange(st, p);
        int lo = st->min;
        int hi = st->max;
        if (st->resolution == CC_RES_7BIT_LSB) {
            lo %= 128;
            hi %= 128;
        }
        const uint8_t channel = event.bytes[1] & 0x0F;
        const bool match = pipe_get_bit3_7(p) || channel == cc_get_channel(p);
        const uint8_t controller = event.bytes[2];
        const uint8_t data = event.bytes[3] & 0x7F;
        const int kind = kindIndex();

        // Data entry, increment and decrement are always forwarded. When the output's current
        // selection on this channel is this pipe's own kind and number, they first update both
        // tables and may have their data byte limited.
        if (controller == DATA_ENTRY_COARSE || controller == DATA_ENTRY_FINE || controller == DATA_INCREMENT ||
            controller == DATA_DECREMENT) {
            int selectedKind = 0;
            uint16_t number = 0x3FFF;
            const bool selected = param_select_at_output(ctx, channel, &selectedKind, &number);
            const uint16_t own = uint16_t(pipe_get_7bit0(p) << 7 | cc_get_lsb(p));
            // 0x3FFF is the null parameter, which never counts as selected.
            if (selected && selectedKind == kind && number < 0x3FFF && number == own) {
                const uint16_t cur = tableValue(&st->sent, selectedKind, channel, 0);
                dataEntry(st, event, controller, data, cur, lo, hi, match, channel);
            }
            forward(ctx, event);
            return false;
        }

        // The part not carried by the event comes from the stored target, with 0 when there is
        // none.
        const uint16_t stored = tableValue(&st->target, kind, channel, 0);
        uint16_t value;
        bool trigger;
        // If the coarse and fine value controllers share a number, the coarse branch wins.
        if (controller == cc_nrpn_get_value_coarse_cc(p)) {
            value = clampTo(data << 7 | (stored & 0x7F), lo, hi);
            st->lastCoarse = 1;
            trigger = st->updateOn == 0 || st->updateOn == 1;
            // Only an enabled value controller stores its value as the new target.
            if (cc_nrpn_get_value_coarse_cc_enabled(p))
                present_table_set(&st->target, uint8_t(kind), channel, value);
        } else if (controller == cc_nrpn_get_value_fine_cc(p)) {
            value = clampTo((stored & 0x3F80) | data, lo, hi);
            st->lastCoarse = 0;
            trigger = st->updateOn == 0 || st->updateOn == 2;
            if (cc_nrpn_get_value_fine_cc_enabled(p))
                present_table_set(&st->target, uint8_t(kind), channel, value);
        } else {
            forward(ctx, event);
            return false;
        }
        forward(ctx, event);
        // The controller event has already gone through. A send follows only if the part's
        // update-on setting triggers it and the channel matches.
        if (!trigger || !match)
            return false;
        // A disabled value controller still sends the stored target.
        st->eventWrite = 1;
        sendChannel(ctx, channel);
        st->eventWrite = 0;
        return true;
    }

protected:
    // Any channel of 16 or more resends every channel with a target in this kind's row.
    void sendChannel(const PipeContext &ctx, uint8_t channel) const override
    {
        ControllerState *st = senderState(ctx);
        if (!st)
            return;
        if (channel >= 16) {
            for (uint8_t c = 0; c < 16; ++c) {
                if (hasValue(&st->target, kindIndex(), c))
                    sendParameterValue(ctx, st, c);
            }
            return;
        }
        sendParameterValue(ctx, st, channel);
    }

    // Every part is accepted, since the resolution is applied later by the range clamp and
    // fullScale.
    bool acceptsLivePart(uint8_t, int) const override { return true; }

private:
    // Data entry, increment and decrement for the selected parameter: they move what the receiver has
    // and what the pipe is to send alike; the data byte of a matching entry is limited to the range.
    void dataEntry(ControllerState *st, midi_event_t &event, uint8_t controller, uint8_t data, uint16_t cur, int lo,
                   int hi, bool match, uint8_t channel) const
    {
        const uint8_t kind = uint8_t(kindIndex());
        uint16_t value;
        // A coarse entry keeps the current fine part. A fine entry keeps the coarse part, except
        // at 7-bit LSB resolution, where the data byte alone is the value.
        if (controller == DATA_ENTRY_COARSE || controller == DATA_ENTRY_FINE) {
            if (controller == DATA_ENTRY_COARSE)
                value = uint16_t(data << 7 | (cur & 0x7F));
            else
                value = st->resolution == CC_RES_7BIT_LSB ? data : uint16_t((cur & 0x3F80) | data);
            value = clampTo(value, lo, hi);
            // Only on a matching channel is the outgoing data byte replaced by the limited part,
            // so the receiver and the sent table agree.
            if (match)
                event.bytes[3] = controller == DATA_ENTRY_COARSE ? uint8_t((value >> 7) & 0x7F) : uint8_t(value & 0x7F);
            present_table_set(&st->sent, kind, channel, value);
            present_table_set(&st->target, kind, channel, value);
            return;
        }
        // At 7-bit MSB resolution one step is one coarse unit, 128. Otherwise it is 1. Example:
        // cur 100 at LSB resolution with range 0..127 increments to 101.
        const int step = st->resolution == CC_RES_7BIT_MSB ? 128 : 1;
        if (controller == DATA_INCREMENT) {
            value = clampTo(cur + step, lo, hi);
            present_table_set(&st->sent, kind, channel, value);
            present_table_set(&st->target, kind, channel, value);
        } else if (cur >= step) {
            value = clampTo(cur - step, lo, hi);
            present_table_set(&st->sent, kind, channel, value);
            present_table_set(&st->target, kind, channel, value);
        } else {
            present_table_set(&st->target, kind, channel, cur);
        }
    }

    // For mapped or event-triggered sends the update-on mode can hold the send back. After that,
    // the selection is sent where needed, then the changed data parts, and finally the null
    // parameter if always-end is set.
    void sendParameterValue(const PipeContext &ctx, ControllerState *st, uint8_t channel) const
    {
        const pipe_t *p = ctx.pipe;
        const uint8_t kind = uint8_t(kindIndex());
        bool send = true;
        // Direct parameter writes and range resends leave both flags clear, so they always send.
        if (st->mappedWrite || st->eventWrite) {
            if (st->updateOn == 1)
                send = st->lastCoarse;
            else if (st->updateOn == 2)
                send = !st->lastCoarse;
        }
        if (!send)
            return;

        const uint8_t always = cc_nrpn_get_always_emit(p);
        const uint8_t msb = pipe_get_7bit0(p);
        const uint8_t lsb = cc_get_lsb(p);
        int selectedKind = 0;
        uint16_t number = 0x3FFF;
        // An unknown selection counts as another kind. Example: a selected number of 0x0105 with
        // own MSB 2 and LSB 5 needs no select controller at all.
        const bool otherKind = !param_select_at_output(ctx, channel, &selectedKind, &number) || selectedKind != kind;
        const bool always_select = always & ALWAYS_SELECT;
        // Each half of the selection is checked by itself, so only the differing select controller
        // is sent unless always-select or another kind forces both.
        if (always_select || otherKind || (number >> 7) != msb)
            sendControlChange(ctx, channel, selectCoarse, msb);
        if (always_select || otherKind || (number & 0x7F) != lsb)
            sendControlChange(ctx, channel, selectFine, lsb);

        const uint16_t value =
            clampTo(tableValue(&st->target, kind, channel, UNKNOWN_VALUE) & st->fullScale, st->min, st->max);
        const uint16_t sent = tableValue(&st->sent, kind, channel, UNKNOWN_VALUE);
        bool coarse = true;
        bool fine = true;
        // An unknown sent value, or always-both, sends both data parts. Otherwise only the changed
        // parts go out, and an unchanged value sends no data entry at all.
        if (sent < 16384 && !(always & ALWAYS_BOTH)) {
            coarse = (value ^ sent) & 0x3F80;
            fine = (value ^ sent) & 0x7F;
        }
        if (coarse)
            sendControlChange(ctx, channel, DATA_ENTRY_COARSE, uint8_t((value >> 7) & 0x7F));
        if (fine)
            sendControlChange(ctx, channel, DATA_ENTRY_FINE, uint8_t(value & 0x7F));
        // Recorded as sent before the null parameter, which does not change the value the receiver
        // holds.
        present_table_set(&st->sent, kind, channel, value);
        if (always & ALWAYS_END) {
            // The null parameter closes the selection on the receiver.
            sendControlChange(ctx, channel, selectCoarse, 127);
            sendControlChange(ctx, channel, selectFine, 127);
        }
    }
};

// One shared, constant instance per kind. Every pipe of that kind uses it with its own record and
// state passed in the context.
const CCBank ccBankPipe;
const LimiterPipe limiterPipe;
const RescalePipe rescalePipe;
const EqualizerPipe equalizerPipe;
const TransformPipe transformPipe;
const CCPipe ccPipe;
const TCCNRPNPipe<1> rpnPipe;
const TCCNRPNPipe<0> nrpnPipe;

} // namespace

// Fills the entries of the dispatch table for these eight kinds and leaves every other entry as it
// was. The table must have room for each of these PIPE_TYPE indices.
void registerControllerPipes(const midilib::IPipe **table)
{
    table[PIPE_TYPE_CC_TABLE] = &ccBankPipe;
    table[PIPE_TYPE_LIMITER] = &limiterPipe;
    table[PIPE_TYPE_RESCALE] = &rescalePipe;
    table[PIPE_TYPE_EQUALIZER] = &equalizerPipe;
    table[PIPE_TYPE_TRANSFORM] = &transformPipe;
    table[PIPE_TYPE_CC] = &ccPipe;
    table[PIPE_TYPE_CC_RPN] = &rpnPipe;
    table[PIPE_TYPE_CC_NRPN] = &nrpnPipe;
}
