/*
 * Maps the fields of a CC LFO source record to editor parameters in both directions. value and
 * displayValue read the record, and setValue turns one editor value into one ParamEdit for that
 * parameter's index. isParamActive gates both directions: an inactive parameter displays N/A and
 * writes nothing. Rate, phase and duty cycle convert between engine units (1/1024 Hz, 1/256 cycle,
 * a byte over 255) and display units, clamping on read and rounding or truncating on write. The
 * constructor's buildList flag lets the modifier reuse every method while building its own
 * parameter list.
 */
#include "pipes/lfosourcepipe.h"

#include "pipecore/records_lfo.h"
#include "pipes/clockdivisions.h"
#include "pipes/tempodivision.h"
#include "pipes/kindvalues.h"
#include "pipes/lfoparams.h"
#include "pipes/optionlists.h"
#include "pipes/valuetypes.h"

#include <algorithm>

using namespace lfoparams;

namespace {

// An ordinal missing from this table gets the name "Unknown" and an empty key.
const KindParamText kTexts[] = {
    {kCC, QT_TRANSLATE_NOOP("LFOSourcePipe", "CC"), "CC"},
    {kResolution, QT_TRANSLATE_NOOP("LFOSourcePipe", "Resolution"), "resolution"},
    {kRate, QT_TRANSLATE_NOOP("LFOSourcePipe", "Rate"), "rate"},
    {kPhase, QT_TRANSLATE_NOOP("LFOSourcePipe", "Phase"), "phase"},
    {kDepth, QT_TRANSLATE_NOOP("LFOSourcePipe", "Depth"), "depth"},
    {kWaveform, QT_TRANSLATE_NOOP("LFOSourcePipe", "Waveform"), "waveform"},
    {kDutyCycle, QT_TRANSLATE_NOOP("LFOSourcePipe", "Duty Cycle"), "dutyCycle"},
    {kStarted, QT_TRANSLATE_NOOP("LFOSourcePipe", "Started"), "started"},
    {kOutputEnabled, QT_TRANSLATE_NOOP("LFOSourcePipe", "Output Enabled"), "outputEnabled"},
    {kManualRetrigger, QT_TRANSLATE_NOOP("LFOSourcePipe", "Manual Retrigger"), "manualRetrigger"},
    {kOneShot, QT_TRANSLATE_NOOP("LFOSourcePipe", "One Shot"), "oneShot"},
    {k14Bit, QT_TRANSLATE_NOOP("LFOSourcePipe", "14-Bit"), "14Bit"},
};

// One rate unit is 1/1024 hertz; one phase unit 1/256 cycle.
constexpr double kRatePerHertz = 1024;

QVariant yesNo(bool value)
{
    return QVariant::fromValue(BoolValue(value, "Yes", "No"));
}

double phaseDegrees(const pipe_t &pipe)
{
    // Byte 64 gives 64 x 360 / 256 = 90 degrees.
    return pipe_get_sbyte3(&pipe) * 360.0 / 256.0;
}

double dutyPercent(const pipe_t &pipe)
{
    // Byte 128 gives 50.196 percent, which displays as "50.20%".
    return pipe_get_sbyte7(&pipe) / 255.0 * 100.0;
}

// The edit of a parameter whose change restarts the preview curve.
ParamEdit withPreviewReset(ParamEdit edit)
{
    // Sets an action that calls resetPreview on the model's actions, replacing any action already
    // on the edit.
    edit.action = [](IPipeModelActions &actions) { actions.resetPreview(); };
    return edit;
}

} // namespace

LFOSourcePipe::LFOSourcePipe(bool buildList)
{
    // The modifier passes false and registers its own list.
    if (!buildList)
        return;
    for (int32_t index : {kStarted, kCC, kResolution, kRate, kPhase, kDepth, kWaveform, kDutyCycle, kOutputEnabled})
        addParam(index, 0, index, this);
    // Manual retrigger is the only parameter flagged live-only in this list.
    addParam(kManualRetrigger, BaseParam::LiveOnly, kManualRetrigger, this);
    addParam(kOneShot, 0, kOneShot, this);
    addParam(k14Bit, 0, k14Bit, this);
}

bool LFOSourcePipe::isParamActive(const pipe_t &pipe, const IParam *param) const
{
    const uint8_t waveform = lfo_get_waveform(&pipe);
    switch (param->ordinal()) {
    case kPhase:
        // Noise has no phase. Duty cycle matters only to PWM and Sample & Hold, whose gate is the
        // PWM shape.
        return waveform != LFO_WAVE_NOISE;
    case kDutyCycle:
        return waveform == LFO_WAVE_PWM || waveform == LFO_WAVE_SAMPLE_AND_HOLD;
    default:
        return true;
    }
}

PipeParamDependencies LFOSourcePipe::paramDependencies(const pipe_t &pipe, const IParam *param) const
{
    // Starts from the base's dependencies and adds this kind's own.
    PipeParamDependencies dependencies = BasePipe::paramDependencies(pipe, param);
    switch (param->paramIndex()) {
    case kPhase:
    case kDutyCycle:
        // Phase and duty cycle turn N/A with the waveform, so they must refresh when it changes.
        dependencies.addPrerequisite(kWaveform);
        break;
    case kWaveform:
        // Waveform changes which parameters are active, so the layout is rebuilt.
        dependencies.invalidatesLayout = true;
        break;
    default:
        break;
    }
    return dependencies;
}

QString LFOSourcePipe::name(const pipe_t &, const IParam *param) const
{
    return kindParamName("LFOSourcePipe", findKindParamText(kTexts, param->ordinal()), QStringLiteral("Unknown"));
}

QString LFOSourcePipe::key(const pipe_t &, const IParam *param) const
{
    return kindParamKey(findKindParamText(kTexts, param->ordinal()));
}

ParamEdit LFOSourcePipe::setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const
{
    if (!isParamActive(pipe, param))
        return ParamEdit::none();
    const int32_t index = param->ordinal();
    switch (index) {
    case kCC:
    case kDepth:
        // CC and depth store the editor's integer as it is.
        return ParamEdit(index, IntegerValue::fromVariant(value).value);
    case kResolution:
    case kWaveform:
        return ParamEdit(index, ComboValue::fromVariant(value).selected);
    case kRate: {
        // A value of the form the record does not read (a division while free running or the
        // reverse) comes from a stale editor and writes nothing.
        const bool synced = lfo_get_sync_to_bpm(&pipe);
        if (value.canConvert<ComboValue>() != synced)
            return ParamEdit::none();
        if (!synced)
            return ParamEdit(kRate, paramValueTruncated(RealValue::fromVariant(value).value * kRatePerHertz));
        uint16_t clocks = 0;
        // Maps the chosen division to its clock count. Nothing is written when clockAtChoice
        // fails.
        if (!clockAtChoice(kClockDivisions, ComboValue::fromVariant(value), &clocks))
            return ParamEdit::none();
        return ParamEdit(kRate, clocks);
    }
    case kPhase: {
        const float degrees = float(RealValue::fromVariant(value).value);
        // Degrees to 1/256 cycle, rounded: 90 gives 64, and 359 gives round(255.29) = 255.
        return ParamEdit(kPhase, paramValueRounded(degrees / 360.0f * 256.0f));
    }
    case kDutyCycle:
        // Percent to byte, truncated: 50 gives 127 because 127.5 is cut down, so it reads back as
        // 49.80%.
        return ParamEdit(kDutyCycle, paramValueTruncated(RealValue::fromVariant(value).value / 100.0 * 255.0));
    case kStarted:
    case kOutputEnabled:
    case kOneShot:
        return ParamEdit(index, boolFromVariant(value) ? 1 : 0);
    case kManualRetrigger: {
        // Only a true value produces an edit. It writes 0 with the preview flag set and resets the
        // preview curve.
        if (!boolFromVariant(value))
            return ParamEdit::none();
        ParamEdit edit(kManualRetrigger, 0);
        edit.preview = true;
        return withPreviewReset(std::move(edit));
    }
    case k14Bit:
        // 14-bit also picks the preview's scale label (8192 or 64), so the curve is reset as well.
        return withPreviewReset(ParamEdit(k14Bit, boolFromVariant(value) ? 1 : 0));
    default:
        return ParamEdit::none();
    }
}

QVariant LFOSourcePipe::displayValue(const pipe_t &pipe, const IParam *param) const
{
    // An inactive parameter shows N/A text instead of its value.
    if (!isParamActive(pipe, param))
        return notApplicableText();
    switch (param->ordinal()) {
    case kCC:
        return QString::number(pipe_get_7bit0(&pipe));
    case kDepth:
        return QString::number(pipe_get_sbyte6(&pipe));
    case kResolution:
        return QString::fromLatin1(lfoResolutionOptions.labelOf(lfo_get_resolution(&pipe)));
    case kWaveform:
        return QString::fromLatin1(lfoWaveformOptions.labelOf(lfo_get_waveform(&pipe)));
    case kRate:
        if (lfo_get_sync_to_bpm(&pipe))
            return tempoDivisionText(lfo_get_rate(&pipe));
        // A free-running rate shows in hertz with up to 6 significant digits: 2560 gives "2.5 Hz".
        return QStringLiteral("%1 Hz").arg(QString::number(lfo_get_rate(&pipe) / kRatePerHertz, 'g', 6));
    case kPhase:
        // Degrees with one decimal and a degree sign: byte 64 gives "90.0°".
        return QStringLiteral("%1%2").arg(QString::number(phaseDegrees(pipe), 'f', 1)).arg(QChar(0x00B0));
    case kDutyCycle:
        return QStringLiteral("%1%").arg(QString::number(dutyPercent(pipe), 'f', 2));
    case kManualRetrigger:
        return QVariant::fromValue(ButtonValue("Retrigger"));
    default:
        // Started, output enabled, one shot and 14-bit display their Yes/No value.
        return value(pipe, param);
    }
}

QVariant LFOSourcePipe::value(const pipe_t &pipe, const IParam *param) const
{
    switch (param->ordinal()) {
    case kCC:
        return QVariant::fromValue(IntegerValue(pipe_get_7bit0(&pipe), 0, 127));
    case kResolution:
        return QVariant::fromValue(makeComboValue(lfoResolutionOptions, lfo_get_resolution(&pipe)));
    case kRate: {
        const uint16_t rate = lfo_get_rate(&pipe);
        if (lfo_get_sync_to_bpm(&pipe))
            return QVariant::fromValue(clockChoice(kClockDivisions, rate));
        const double minimum = 1 / kRatePerHertz;
        // The read is clamped to the editor's range of 1/1024 Hz to 30 Hz. A stored 0 shows as
        // 1/1024 Hz, and anything above 30720 shows as 30 Hz.
        return QVariant::fromValue(RealValue(std::clamp(rate / kRatePerHertz, minimum, 30.0), minimum, 30, 1, 3));
    }
    case kPhase:
        return QVariant::fromValue(RealValue(std::clamp(phaseDegrees(pipe), 0.0, 359.0), 0, 359, 1, 1));
    case kDepth:
        // Depth here is the raw byte from 0 to 255. The modifier replaces it with a percentage
        // when Sample & Hold runs in a modulation mode.
        return QVariant::fromValue(IntegerValue(pipe_get_sbyte6(&pipe), 0, 255));
    case kWaveform:
        return QVariant::fromValue(makeComboValue(lfoWaveformOptions, lfo_get_waveform(&pipe)));
    case kDutyCycle:
        return QVariant::fromValue(RealValue(std::clamp(dutyPercent(pipe), 0.0, 100.0), 0, 100, 1, 2));
    case kStarted:
        return yesNo(lfo_get_started(&pipe));
    case kOutputEnabled:
        return yesNo(lfo_get_output_enabled(&pipe));
    case kOneShot:
        return yesNo(pipe_get_bit8_2(&pipe));
    case k14Bit:
        return yesNo(pipe_get_bit8_1(&pipe));
    default:
        // Manual retrigger and unknown ordinals have no editor value. displayValue shows manual
        // retrigger as a button instead.
        return {};
    }
}
