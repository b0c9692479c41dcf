/*
 * Edits the message-kind filter as eighteen Yes/No switches, one per kKinds entry, each backed by
 * a bit of the mask from filter_type_get_mask. Names and keys are looked up in the table by the
 * parameter's ordinal. value and setValue use the parameter's index to pick the bit.
 */
#include "pipes/filtertypepipe.h"

#include "pipecore/records_filter.h"
#include "pipes/valuetypes.h"

namespace {

struct KindName
{
    const char *name;
    const char *key;
};

// By MidiEventKind, 0-17.
constexpr KindName kKinds[FilterTypePipe::kKindCount] = {
    {"Note On", "noteOn"},
    {"Note Off", "noteOff"},
    {"Channel Pressure", "channelPressure"},
    {"Control Change", "controlChange"},
    {"Program Change", "programChange"},
    {"Pitch Bend", "pitchBend"},
    {"Poly Aftertouch", "polyAftertouch"},
    {"Sysex", "sysex"},
    {"MIDI Timecode", "MIDITimecode"},
    {"Song Position Pointer", "songPositionPointer"},
    {"Song Select", "songSelect"},
    {"Tune Request", "tuneRequest"},
    {"Clock", "clock"},
    {"Start", "start"},
    {"Continue", "continue"},
    {"Stop", "stop"},
    {"Active Sensing", "activeSensing"},
    {"Reset", "reset"},
};

const KindName *kindOf(const IParam *param)
{
    const int32_t ordinal = param->ordinal();
    // Ordinals outside 1-18 give null, and name and key then return an empty string.
    return ordinal >= 1 && ordinal <= FilterTypePipe::kKindCount ? &kKinds[ordinal - 1] : nullptr;
}

bool isKindParam(const IParam *param)
{
    return param->paramIndex() >= 1 && param->paramIndex() <= FilterTypePipe::kKindCount;
}

bool kindBit(const pipe_t &pipe, int32_t paramIndex)
{
    // Index k reads bit k-1; for example, Sysex at index 8 tests bit 7 (mask 0x80).
    return (filter_type_get_mask(&pipe) >> (paramIndex - 1)) & 1u;
}

} // namespace

FilterTypePipe::FilterTypePipe()
{
    for (int32_t i = 1; i <= kKindCount; ++i)
        addParam(i, 0, i, this);
}

QString FilterTypePipe::name(const pipe_t &, const IParam *param) const
{
    const KindName *kind = kindOf(param);
    return kind ? QString::fromLatin1(kind->name) : QString();
}

QString FilterTypePipe::key(const pipe_t &, const IParam *param) const
{
    const KindName *kind = kindOf(param);
    return kind ? QString::fromLatin1(kind->key) : QString();
}

QVariant FilterTypePipe::value(const pipe_t &pipe, const IParam *param) const
{
    if (!isKindParam(param))
        return {};
    return QVariant::fromValue(BoolValue(kindBit(pipe, param->paramIndex()), "Yes", "No"));
}

ParamEdit FilterTypePipe::setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const
{
    if (!isKindParam(param))
        return ParamEdit::none();
    const bool drop = boolFromVariant(value);
    // Only a change of the bit produces an edit, written as 1 to drop the kind and 0 to pass it.
    if (drop == kindBit(pipe, param->paramIndex()))
        return ParamEdit::none();
    return ParamEdit(param->paramIndex(), drop ? 1 : 0);
}
