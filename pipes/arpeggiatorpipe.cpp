/*
 * Answers the Arpeggiator kind's own parameters (ordinals 6-11) and hands every other ordinal to
 * NoteRepeaterPipe, whose constructor runs first. Each parameter's ordinal is also its paramIndex,
 * so setValue writes to the same number it switches on. value gives the typed editor value with
 * its range. displayValue turns type, octave range and repetitions into text and passes the rest
 * to value. setValue compares most values with the record, so an unchanged value writes nothing.
 */
#include "pipes/arpeggiatorpipe.h"

#include "pipecore/records_arpeggiator.h"
#include "pipes/kindvalues.h"
#include "pipes/optionlists.h"
#include "pipes/valuetypes.h"

#include <algorithm>

namespace {

// Ordinals, used unchanged as paramIndex and as the write index in setValue.
enum : int32_t {
    kType = 6,
    kOctaveRange = 7,
    kRepetitions = 8,
    kRetriggerOctave = 9,
    kRetriggerRepetitions = 10,
    kStepsPerOctave = 11,
};

// Name and key for each ordinal above; any other ordinal falls through to NoteRepeaterPipe in name
// and key.
const KindParamText kTexts[] = {
    {kType, QT_TRANSLATE_NOOP("ArpeggiatorPipe", "Type"), "type"},
    {kOctaveRange, QT_TRANSLATE_NOOP("ArpeggiatorPipe", "Octave Range"), "octaveRange"},
    {kRepetitions, QT_TRANSLATE_NOOP("ArpeggiatorPipe", "Repetitions"), "repetitions"},
    {kRetriggerOctave, QT_TRANSLATE_NOOP("ArpeggiatorPipe", "Retrigger Octave"), "retriggerOctave"},
    {kRetriggerRepetitions, QT_TRANSLATE_NOOP("ArpeggiatorPipe", "Retrigger Repetitions"), "retriggerRepetitions"},
    {kStepsPerOctave, QT_TRANSLATE_NOOP("ArpeggiatorPipe", "Steps per Octave"), "stepsPerOctave"},
};

// The engine stores an octave range r as r + 8 (1-15 for -7..+7).
constexpr int32_t kOctaveRangeBias = 8;

// True when any bit of the mask is set in the record's arpeggiator flags; the masked result is
// converted to bool, so a flag above bit 0 still gives true.
bool flag(const pipe_t &pipe, uint8_t bit)
{
    return arp_get_flags(&pipe) & bit;
}

// One write of value to index, or no change when it already equals stored; e.g. Repetitions 4 with
// a stored 4 writes nothing.
ParamEdit changed(int32_t index, int32_t value, int32_t stored)
{
    return value == stored ? ParamEdit::none() : ParamEdit(index, value);
}

} // namespace

ArpeggiatorPipe::ArpeggiatorPipe() : NoteRepeaterPipe(false)
{
    // Ordinals 1-9, each with a paramIndex equal to its ordinal, come after the bypass parameter
    // BasePipe added at 0; ordinals below kType reach NoteRepeaterPipe through the default cases.
    for (int32_t index = 1; index <= kRetriggerOctave; ++index)
        addParam(index, 0, index, this);
    addParam(kStepsPerOctave, 0, kStepsPerOctave, this);
}

QString ArpeggiatorPipe::name(const pipe_t &pipe, const IParam *param) const
{
    if (const KindParamText *text = findKindParamText(kTexts, param->ordinal()))
        return kindParamName("ArpeggiatorPipe", text);
    return NoteRepeaterPipe::name(pipe, param);
}

QString ArpeggiatorPipe::key(const pipe_t &pipe, const IParam *param) const
{
    if (const KindParamText *text = findKindParamText(kTexts, param->ordinal()))
        return kindParamKey(text);
    return NoteRepeaterPipe::key(pipe, param);
}

ParamEdit ArpeggiatorPipe::setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const
{
    const int32_t index = param->ordinal();
    switch (index) {
    case kType:
        return changed(kType, ComboValue::fromVariant(value).selected, arpeggiator_get_type(&pipe));
    case kOctaveRange: {
        const int32_t range = IntegerValue::fromVariant(value).value;
        const int32_t stored = arpeggiator_get_octave_range(&pipe);
        if (range == stored)
            return ParamEdit::none();
        ParamEdit edit;
        // The engine drops a write whose encoded value equals the range it reads back (a stored
        // +3 would refuse -5, encoded as 3); a write of range 0 first makes the value differ.
        // A range from outside may be any number: the encoded value wraps, never overflows.
        const int32_t encoded = int32_t(int64_t(range) + kOctaveRangeBias);
        if (encoded == stored)
            edit.add(kOctaveRange, kOctaveRangeBias);
        // In the usual case this is the only write: range +2 with a stored -1 encodes to 10 and
        // writes just 10.
        edit.add(kOctaveRange, encoded);
        return edit;
    }
    case kRepetitions:
        // The record's repetition nibble plus one (1-16), compared in that same plus-one form as
        // the editor value.
        return changed(kRepetitions, IntegerValue::fromVariant(value).value, pipe_get_nibble9_plus1(&pipe));
    case kRetriggerOctave:
        return changed(kRetriggerOctave, boolFromVariant(value) ? 1 : 0, flag(pipe, ARP_FLAG_RETRIGGER_OCTAVE) ? 1 : 0);
    case kRetriggerRepetitions:
        return changed(kRetriggerRepetitions, boolFromVariant(value) ? 1 : 0,
                       flag(pipe, ARP_FLAG_RETRIGGER_REPETITIONS) ? 1 : 0);
    case kStepsPerOctave:
        // Written without comparing to the stored value, so even an unchanged steps value produces
        // a write.
        return ParamEdit(kStepsPerOctave, IntegerValue::fromVariant(value).value);
    default:
        return NoteRepeaterPipe::setValue(pipe, param, value);
    }
}

QVariant ArpeggiatorPipe::displayValue(const pipe_t &pipe, const IParam *param) const
{
    // Type becomes its option label, octave range a signed text and repetitions a plain number;
    // both retrigger flags and steps answer with their typed value.
    switch (param->ordinal()) {
    case kType:
        return QString::fromLatin1(arpeggiatorTypeOptions.labelOf(arpeggiator_get_type(&pipe)));
    case kOctaveRange:
        return signedNumberText(arpeggiator_get_octave_range(&pipe));
    case kRepetitions:
        return QString::number(pipe_get_nibble9_plus1(&pipe));
    case kRetriggerOctave:
    case kRetriggerRepetitions:
    case kStepsPerOctave:
        return value(pipe, param);
    default:
        return NoteRepeaterPipe::displayValue(pipe, param);
    }
}

QVariant ArpeggiatorPipe::value(const pipe_t &pipe, const IParam *param) const
{
    switch (param->ordinal()) {
    case kType:
        return QVariant::fromValue(makeComboValue(arpeggiatorTypeOptions, arpeggiator_get_type(&pipe)));
    case kOctaveRange:
        // The decoded range, the same form setValue compares the user's range against before
        // encoding it.
        return QVariant::fromValue(IntegerValue(arpeggiator_get_octave_range(&pipe), -7, 7));
    case kRepetitions:
        return QVariant::fromValue(IntegerValue(pipe_get_nibble9_plus1(&pipe), 1, 16));
    case kRetriggerOctave:
        return QVariant::fromValue(BoolValue(flag(pipe, ARP_FLAG_RETRIGGER_OCTAVE), "Yes", "No"));
    case kRetriggerRepetitions:
        return QVariant::fromValue(BoolValue(flag(pipe, ARP_FLAG_RETRIGGER_REPETITIONS), "Yes", "No"));
    case kStepsPerOctave:
        return QVariant::fromValue(IntegerValue(arpeggiator_get_steps_per_octave(&pipe), 1, 16));
    default:
        return NoteRepeaterPipe::value(pipe, param);
    }
}
