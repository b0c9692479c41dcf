/*
 * Gives the Transpose pipe its single Semitones row. The shift lives in byte 0 of the record as a
 * signed byte. value() wraps it in an IntegerValue of -127 to 127, displayValue prints that number
 * with a sign, and setValue sends a new number unless it matches the stored one.
 */
#include "pipes/transposepipe.h"

#include "pipes/kindvalues.h"
#include "pipes/valuetypes.h"

namespace {

enum : int32_t { kSemitones = 1 };

const KindParamText kTexts[] = {
    {kSemitones, QT_TRANSLATE_NOOP("TransposePipe", "Semitones"), "semitones"},
};

int32_t storedSemitones(const pipe_t &pipe)
{
    // Reading through int8_t makes a stored 0xF4 read as -12; a stored -128 is clamped to -127
    // later, by value().
    return int8_t(pipe_get_byte0(&pipe));
}

} // namespace

TransposePipe::TransposePipe()
{
    addParam(kSemitones, 0, kSemitones, this);
}

QString TransposePipe::name(const pipe_t &, const IParam *param) const
{
    return kindParamName("TransposePipe", findKindParamText(kTexts, param->ordinal()));
}

QString TransposePipe::key(const pipe_t &, const IParam *param) const
{
    return kindParamKey(findKindParamText(kTexts, param->ordinal()));
}

ParamEdit TransposePipe::setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const
{
    if (param->ordinal() != kSemitones)
        return ParamEdit::none();
    const int32_t semitones = IntegerValue::fromVariant(value).value;
    if (semitones == storedSemitones(pipe))
        return ParamEdit::none();
    return ParamEdit(kSemitones, semitones);
}

QVariant TransposePipe::displayValue(const pipe_t &pipe, const IParam *param) const
{
    if (param->ordinal() != kSemitones)
        return {};
    // Goes through value(), so the clamped number is shown rather than the raw byte.
    return signedNumberText(IntegerValue::fromVariant(value(pipe, param)).value);
}

QVariant TransposePipe::value(const pipe_t &pipe, const IParam *param) const
{
    if (param->ordinal() != kSemitones)
        return {};
    return QVariant::fromValue(IntegerValue(storedSemitones(pipe), -127, 127));
}
