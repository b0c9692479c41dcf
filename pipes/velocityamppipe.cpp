/*
 * Maps the single Amplification parameter onto the record's first word, a factor in 1/256, and
 * shows it as a whole percent. name and key find the parameter's texts in kTexts by ordinal. value
 * and displayValue read the word through storedPercent; setValue turns an entered percent back
 * into a word edit, or into no edit when the word would not change.
 */
#include "pipes/velocityamppipe.h"

#include "pipes/kindvalues.h"
#include "pipes/valuetypes.h"

namespace {

enum : int32_t { kAmplification = 1 };

const KindParamText kTexts[] = {
    {kAmplification, QT_TRANSLATE_NOOP("VelocityAmpPipe", "Amplification"), "amplification"},
};

int32_t storedPercent(const pipe_t &pipe)
{
    // Word 85 gives 8500 / 256 = 33.
    return int32_t(pipe_get_word0(&pipe)) * 100 / 256;
}

} // namespace

VelocityAmpPipe::VelocityAmpPipe()
{
    addParam(kAmplification, 0, kAmplification, this);
}

QString VelocityAmpPipe::name(const pipe_t &, const IParam *param) const
{
    return kindParamName("VelocityAmpPipe", findKindParamText(kTexts, param->ordinal()));
}

QString VelocityAmpPipe::key(const pipe_t &, const IParam *param) const
{
    return kindParamKey(findKindParamText(kTexts, param->ordinal()));
}

ParamEdit VelocityAmpPipe::setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const
{
    if (param->ordinal() != kAmplification)
        return ParamEdit::none();
    const int64_t percent = IntegerValue::fromVariant(value).value;
    // Percent 33 gives (8448 + 99) / 100 = 85, which storedPercent reads back as 33. The 64-bit
    // product keeps large entries from overflowing before the division.
    const int32_t word = int32_t((percent * 256 + 99) / 100);
    if (word == pipe_get_word0(&pipe))
        return ParamEdit::none();
    return ParamEdit(kAmplification, word);
}

QVariant VelocityAmpPipe::displayValue(const pipe_t &pipe, const IParam *param) const
{
    if (param->ordinal() != kAmplification)
        return {};
    return percentText(storedPercent(pipe));
}

QVariant VelocityAmpPipe::value(const pipe_t &pipe, const IParam *param) const
{
    if (param->ordinal() != kAmplification)
        return {};
    return QVariant::fromValue(IntegerValue(storedPercent(pipe), 0, 25599));
}
