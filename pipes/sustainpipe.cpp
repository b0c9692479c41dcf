/*
 * Edits a Sustain record through two rows, the pedal state and the mode, whose ordinals equal
 * their paramIndexes. Names and keys come from kTexts by ordinal. value wraps the stored state as
 * a BoolValue or a ComboValue, and displayValue swaps the combo for its label. setValue returns an
 * edit only when the new state differs from the record.
 */
#include "pipes/sustainpipe.h"

#include "pipecore/records_basic.h"
#include "pipes/kindvalues.h"
#include "pipes/optionlists.h"
#include "pipes/valuetypes.h"

namespace {

enum : int32_t { kPedal = 1, kMode = 2 };

// Texts marked for translation in the SustainPipe context and resolved by kindParamName.
const KindParamText kTexts[] = {
    {kPedal, QT_TRANSLATE_NOOP("SustainPipe", "Pedal On"), "pedalOn"},
    {kMode, QT_TRANSLATE_NOOP("SustainPipe", "Mode"), "mode"},
};

} // namespace

SustainPipe::SustainPipe()
{
    addParam(kPedal, 0, kPedal, this);
    addParam(kMode, 0, kMode, this);
}

QString SustainPipe::name(const pipe_t &, const IParam *param) const
{
    return kindParamName("SustainPipe", findKindParamText(kTexts, param->ordinal()));
}

QString SustainPipe::key(const pipe_t &, const IParam *param) const
{
    return kindParamKey(findKindParamText(kTexts, param->ordinal()));
}

ParamEdit SustainPipe::setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const
{
    switch (param->ordinal()) {
    case kPedal: {
        const bool down = boolFromVariant(value);
        // Any nonzero byte 0 counts as down, so turning the pedal on over a stored 5 is no change.
        if (down == pipe_get_byte0_nonzero(&pipe))
            return ParamEdit::none();
        return ParamEdit(kPedal, down ? 1 : 0);
    }
    case kMode: {
        // The combo index is compared and written as the mode number itself.
        const int32_t mode = ComboValue::fromVariant(value).selected;
        if (mode == sustain_get_mode(&pipe))
            return ParamEdit::none();
        return ParamEdit(kMode, mode);
    }
    default:
        return ParamEdit::none();
    }
}

QVariant SustainPipe::displayValue(const pipe_t &pipe, const IParam *param) const
{
    if (param->ordinal() == kMode)
        return QString::fromLatin1(sustainModeOptions.labelOf(sustain_get_mode(&pipe)));
    return value(pipe, param);
}

QVariant SustainPipe::value(const pipe_t &pipe, const IParam *param) const
{
    switch (param->ordinal()) {
    case kPedal:
        return QVariant::fromValue(BoolValue(pipe_get_byte0_nonzero(&pipe), "On", "Off"));
    case kMode:
        return QVariant::fromValue(makeComboValue(sustainModeOptions, sustain_get_mode(&pipe)));
    default:
        return {};
    }
}
