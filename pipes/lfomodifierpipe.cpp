/*
 * Extends the LFO source pipe with five modifier-only parameters and a second reading of depth.
 * Each override first handles what it owns: the kTexts entries, or depth when it reads as a
 * percentage. Everything else goes to LFOSourcePipe, so the source's rules still hold for the
 * shared parameters. The constructor passes false so the base builds no list, then registers all
 * seventeen indexes itself in the order given. depthIsPercentage picks the byte view or the 0-200
 * percentage view, and value, displayValue and setValue all follow that choice.
 */
#include "pipes/lfomodifierpipe.h"

#include "pipecore/records_lfo.h"
#include "pipes/kindvalues.h"
#include "pipes/lfoparams.h"
#include "pipes/optionlists.h"
#include "pipes/valuetypes.h"

#include <algorithm>
#include <cmath>

using namespace lfoparams;

namespace {

// Names and keys for the modifier-only parameters. The shared parameters fall through to the
// source's table.
const KindParamText kTexts[] = {
    {kMode, QT_TRANSLATE_NOOP("LFOModifierPipe", "Mode"), "mode"},
    {kRetrigger, QT_TRANSLATE_NOOP("LFOModifierPipe", "Retrigger"), "retrigger"},
    {kSyncToBpm, QT_TRANSLATE_NOOP("LFOModifierPipe", "Sync to BPM"), "syncToBPM"},
    {kRetriggerOnSysCommon, QT_TRANSLATE_NOOP("LFOModifierPipe", "Retrigger on SysCommon"), "retriggerOnSysCommon"},
    {kStartOnSysCommon, QT_TRANSLATE_NOOP("LFOModifierPipe", "Start on SysCommon"), "startOnSysCommon"},
};

// With Sample & Hold in a modulation mode the depth scales the incoming value: byte 127.5 is 100%.
bool depthIsPercentage(const pipe_t &pipe)
{
    return lfo_get_waveform(&pipe) == LFO_WAVE_SAMPLE_AND_HOLD && lfo_get_mode(&pipe) != LFO_MODE_FREE_RUNNING;
}

int32_t depthPercent(const pipe_t &pipe)
{
    // Scales the depth byte to a percentage and clamps it to 0-200. Byte 64 gives round(50.196) =
    // 50, and byte 255 gives 200.
    return std::clamp(int32_t(std::lround(pipe_get_sbyte6(&pipe) / 127.5 * 100.0)), 0, 200);
}

QVariant yesNo(bool value)
{
    return QVariant::fromValue(BoolValue(value, "Yes", "No"));
}

} // namespace

LFOModifierPipe::LFOModifierPipe() : LFOSourcePipe(false)
{
    // Each index is added with a second argument of 0, so manual retrigger is not live-only here,
    // unlike in the source's own list.
    for (int32_t index : {kStarted, kCC, kResolution, kRate, kPhase, kDepth, kWaveform, kDutyCycle, kOutputEnabled,
                          kMode, kRetrigger, kSyncToBpm, kRetriggerOnSysCommon, kStartOnSysCommon, kManualRetrigger,
                          kOneShot, k14Bit})
        addParam(index, 0, index, this);
}

bool LFOModifierPipe::isParamActive(const pipe_t &pipe, const IParam *param) const
{
    // Depth has no effect with Sample & Hold free running. This is checked before the base rule,
    // which would report depth as active.
    if (param->ordinal() == kDepth && lfo_get_waveform(&pipe) == LFO_WAVE_SAMPLE_AND_HOLD &&
        lfo_get_mode(&pipe) == LFO_MODE_FREE_RUNNING)
        return false;
    return LFOSourcePipe::isParamActive(pipe, param);
}

PipeParamDependencies LFOModifierPipe::paramDependencies(const pipe_t &pipe, const IParam *param) const
{
    PipeParamDependencies dependencies = LFOSourcePipe::paramDependencies(pipe, param);
    // This switches on paramIndex, while the other methods use ordinal. In these kinds the two are
    // the same number.
    switch (param->paramIndex()) {
    case kRate:
        // Rate's editor switches between hertz and clock divisions with sync, so it must refresh
        // whenever sync changes.
        dependencies.addPrerequisite(kSyncToBpm);
        break;
    case kDepth:
        // Depth's view switches between byte and percentage with waveform and mode.
        dependencies.addPrerequisite(kWaveform);
        dependencies.addPrerequisite(kMode);
        break;
    case kMode:
    case kSyncToBpm:
        // Mode and sync change which editor other parameters take, such as rate's form and depth's
        // view, so the layout is rebuilt.
        dependencies.invalidatesLayout = true;
        break;
    default:
        break;
    }
    return dependencies;
}

QString LFOModifierPipe::name(const pipe_t &pipe, const IParam *param) const
{
    // Only modifier-only ordinals are in kTexts. The base resolves the rest, including its
    // "Unknown" fallback.
    if (const KindParamText *text = findKindParamText(kTexts, param->ordinal()))
        return kindParamName("LFOModifierPipe", text);
    return LFOSourcePipe::name(pipe, param);
}

QString LFOModifierPipe::key(const pipe_t &pipe, const IParam *param) const
{
    if (const KindParamText *text = findKindParamText(kTexts, param->ordinal()))
        return kindParamKey(text);
    return LFOSourcePipe::key(pipe, param);
}

ParamEdit LFOModifierPipe::setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const
{
    const int32_t index = param->ordinal();
    switch (index) {
    case kDepth: {
        // Outside the percentage view, depth is a plain byte and goes to the base.
        if (!depthIsPercentage(pipe))
            break;
        const float percent = float(IntegerValue::fromVariant(value).value);
        // Percent back to byte, rounded with halves away from zero: 50 gives round(63.75) = 64,
        // and 100 gives round(127.5) = 128.
        const int32_t depth = paramValueRounded(percent / 100.0f * 127.5f);
        // No edit is made when the rounded byte equals the stored one.
        if (depth == pipe_get_sbyte6(&pipe))
            return ParamEdit::none();
        return ParamEdit(kDepth, depth);
    }
    case kMode:
    case kRetrigger:
        // Mode and retrigger store the selected choice. They are always active, so no activity
        // check is needed here.
        return ParamEdit(index, ComboValue::fromVariant(value).selected);
    case kSyncToBpm:
    case kRetriggerOnSysCommon:
    case kStartOnSysCommon:
        return ParamEdit(index, boolFromVariant(value) ? 1 : 0);
    default:
        break;
    }
    // This covers the shared parameters and depth in the byte view. The base returns no edit for
    // an inactive parameter.
    return LFOSourcePipe::setValue(pipe, param, value);
}

QVariant LFOModifierPipe::displayValue(const pipe_t &pipe, const IParam *param) const
{
    switch (param->ordinal()) {
    case kDepth:
        // The percentage view shows text such as "50%". Otherwise the base shows the byte, or N/A
        // when depth is inactive.
        if (depthIsPercentage(pipe))
            return percentText(depthPercent(pipe));
        break;
    case kMode:
        return QString::fromLatin1(lfoModeOptions.labelOf(lfo_get_mode(&pipe)));
    case kRetrigger:
        return QString::fromLatin1(lfoRetriggerOptions.labelOf(lfo_get_retrigger(&pipe)));
    case kSyncToBpm:
    case kRetriggerOnSysCommon:
    case kStartOnSysCommon:
        // The three flags display the same Yes/No value that value() returns.
        return value(pipe, param);
    default:
        break;
    }
    return LFOSourcePipe::displayValue(pipe, param);
}

QVariant LFOModifierPipe::value(const pipe_t &pipe, const IParam *param) const
{
    switch (param->ordinal()) {
    case kDepth:
        if (depthIsPercentage(pipe))
            return QVariant::fromValue(IntegerValue(depthPercent(pipe), 0, 200));
        break;
    case kMode:
        return QVariant::fromValue(makeComboValue(lfoModeOptions, lfo_get_mode(&pipe)));
    case kRetrigger:
        return QVariant::fromValue(makeComboValue(lfoRetriggerOptions, lfo_get_retrigger(&pipe)));
    case kSyncToBpm:
        return yesNo(lfo_get_sync_to_bpm(&pipe));
    case kRetriggerOnSysCommon:
        return yesNo(pipe_get_bit8_4(&pipe));
    case kStartOnSysCommon:
        return yesNo(pipe_get_bit8_3(&pipe));
    default:
        break;
    }
    return LFOSourcePipe::value(pipe, param);
}
