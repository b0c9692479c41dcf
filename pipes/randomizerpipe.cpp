/*
 * Editor parameters of the Randomizer record. Each of the five ordinals reads and writes fixed
 * record fields: the mode through randomizer_get_parameter, the positive reach, the negative
 * magnitude and the CC in signed bytes 1-3, and steps per octave through its own getter. value()
 * gives the typed values that editors take, displayValue() gives the texts, and setValue() turns
 * an edited value into a ParamEdit for that ordinal, or into none when nothing changes. usedInMode
 * decides for CC and steps per octave both whether they are available and whether they show a
 * value.
 */
#include "pipes/randomizerpipe.h"

#include "pipecore/records_chance.h"
#include "pipes/kindvalues.h"
#include "pipes/optionlists.h"
#include "pipes/valuetypes.h"

#include <cstdlib>

namespace {

// The ordinals start at 1 and are also the keys into kTexts.
enum : int32_t { kParameter = 1, kPositive = 2, kNegative = 3, kCC = 4, kStepsPerOctave = 5 };

// Each entry holds an ordinal, a name marked for translation in the "RandomizerPipe" context, and
// a key. kindParamName translates the name under that same context.
const KindParamText kTexts[] = {
    {kParameter, QT_TRANSLATE_NOOP("RandomizerPipe", "Parameter"), "parameter"},
    {kPositive, QT_TRANSLATE_NOOP("RandomizerPipe", "Positive"), "positive"},
    {kNegative, QT_TRANSLATE_NOOP("RandomizerPipe", "Negative"), "negative"},
    {kCC, QT_TRANSLATE_NOOP("RandomizerPipe", "CC"), "CC"},
    {kStepsPerOctave, QT_TRANSLATE_NOOP("RandomizerPipe", "Steps per Octave"), "stepsPerOctave"},
};

// The parameter that only one mode uses, and that mode.
bool usedInMode(int32_t index, uint8_t mode)
{
    // Every parameter except these two is used in every mode.
    if (index == kCC)
        return mode == RANDOMIZER_CONTROLLER;
    if (index == kStepsPerOctave)
        return mode == RANDOMIZER_OCTAVES;
    return true;
}

} // namespace

RandomizerPipe::RandomizerPipe()
{
    for (int32_t index : {kParameter, kPositive, kNegative, kCC, kStepsPerOctave})
        addParam(index, 0, index, this);
}

PipeParamDependencies RandomizerPipe::paramDependencies(const pipe_t &pipe, const IParam *param) const
{
    // CC and steps per octave name the mode as a prerequisite because only one mode uses each of
    // them. A change of mode invalidates the layout because the availability of those two rows
    // flips with it.
    PipeParamDependencies dependencies = BasePipe::paramDependencies(pipe, param);
    if (param->paramIndex() == kCC || param->paramIndex() == kStepsPerOctave)
        dependencies.addPrerequisite(kParameter);
    else if (param->paramIndex() == kParameter)
        dependencies.invalidatesLayout = true;
    return dependencies;
}

QString RandomizerPipe::name(const pipe_t &, const IParam *param) const
{
    return kindParamName("RandomizerPipe", findKindParamText(kTexts, param->ordinal()));
}

QString RandomizerPipe::key(const pipe_t &, const IParam *param) const
{
    return kindParamKey(findKindParamText(kTexts, param->ordinal()));
}

ParamEdit RandomizerPipe::setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const
{
    const int32_t index = param->ordinal();
    switch (index) {
    case kParameter: {
        // Picking the stored mode again produces no edit.
        const int32_t mode = ComboValue::fromVariant(value).selected;
        return mode == randomizer_get_parameter(&pipe) ? ParamEdit::none() : ParamEdit(kParameter, mode);
    }
    case kPositive: {
        const int32_t positive = IntegerValue::fromVariant(value).value;
        // Both sides are compared as signed bytes, the width of the stored field.
        return int8_t(positive) == int8_t(pipe_get_sbyte1(&pipe)) ? ParamEdit::none() : ParamEdit(kPositive, positive);
    }
    case kNegative: {
        // The editor offers the negative reach as -127..0 (see value()), so the sign is dropped
        // and the magnitude is stored: -5 becomes 5. The value is widened before abs.
        const int32_t magnitude = int32_t(std::abs(int64_t(IntegerValue::fromVariant(value).value)));
        return magnitude == pipe_get_sbyte2(&pipe) ? ParamEdit::none() : ParamEdit(kNegative, magnitude);
    }
    case kCC: {
        // Outside CC value mode the row is unavailable, and a value given anyway is not written.
        if (randomizer_get_parameter(&pipe) != RANDOMIZER_CONTROLLER)
            return ParamEdit::none();
        const int32_t cc = IntegerValue::fromVariant(value).value;
        return cc == pipe_get_sbyte3(&pipe) ? ParamEdit::none() : ParamEdit(kCC, cc);
    }
    case kStepsPerOctave:
        // Unlike CC, this is checked against neither the mode nor the stored value.
        return ParamEdit(kStepsPerOctave, IntegerValue::fromVariant(value).value);
    default:
        return ParamEdit::none();
    }
}

QVariant RandomizerPipe::displayValue(const pipe_t &pipe, const IParam *param) const
{
    const int32_t index = param->ordinal();
    switch (index) {
    case kParameter:
        return QString::fromLatin1(randomizerParameterOptions.labelOf(randomizer_get_parameter(&pipe)));
    case kPositive:
        // A stored 5 shows as "+5".
        return QStringLiteral("+%1").arg(pipe_get_sbyte1(&pipe));
    case kNegative:
        // A stored magnitude of 5 shows as "-5".
        return QStringLiteral("-%1").arg(pipe_get_sbyte2(&pipe));
    case kCC:
    case kStepsPerOctave:
        if (!usedInMode(index, randomizer_get_parameter(&pipe)))
            return notApplicableText();
        if (index == kCC)
            return QString::number(pipe_get_sbyte3(&pipe));
        // Steps per octave is shown through value(), so it yields the IntegerValue variant rather
        // than a string.
        return value(pipe, param);
    default:
        return {};
    }
}

QVariant RandomizerPipe::value(const pipe_t &pipe, const IParam *param) const
{
    switch (param->ordinal()) {
    case kParameter:
        return QVariant::fromValue(makeComboValue(randomizerParameterOptions, randomizer_get_parameter(&pipe)));
    case kPositive:
        return QVariant::fromValue(IntegerValue(pipe_get_sbyte1(&pipe), 0, 127));
    case kNegative:
        // The magnitude is negated so that the editor works in -127..0; a stored 5 is offered as
        // -5, and setValue turns it back into 5.
        return QVariant::fromValue(IntegerValue(-int32_t(pipe_get_sbyte2(&pipe)), -127, 0));
    case kCC:
        return QVariant::fromValue(IntegerValue(pipe_get_sbyte3(&pipe), 0, 127));
    case kStepsPerOctave:
        // The editor limits steps per octave to 1-16.
        return QVariant::fromValue(IntegerValue(randomizer_get_steps_per_octave(&pipe), 1, 16));
    default:
        return {};
    }
}

bool RandomizerPipe::isAvailable(const pipe_t &pipe, const IParam *param) const
{
    // Availability follows the same mode rule as the "N/A" text in displayValue.
    return usedInMode(param->ordinal(), randomizer_get_parameter(&pipe));
}
