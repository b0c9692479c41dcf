/*
 * Serves one row for the Sync Delay record's signed delay in clock messages. The stored word is
 * read as a signed 16-bit value and raised to -24 for display and editing. setValue compares the
 * edit with the raw word, so equal bit patterns give no change.
 */
#include "pipes/tempodelaypipe.h"

#include "pipes/kindvalues.h"
#include "pipes/valuetypes.h"

#include <algorithm>

namespace {

const KindParamText kText = {1, QT_TRANSLATE_NOOP("TempoDelayPipe", "Delay by"), "delayBy"};

constexpr int32_t kMinimum = -24; // one quarter note early

int32_t delayBy(const pipe_t &pipe)
{
    // Read as int16_t, so a word of 65535 reads as -1, and anything under -24 reads as -24.
    return std::max<int32_t>(int16_t(pipe_get_word0(&pipe)), kMinimum);
}

} // namespace

TempoDelayPipe::TempoDelayPipe()
{
    addParam(1, 0, 1, this);
}

QString TempoDelayPipe::name(const pipe_t &, const IParam *) const
{
    return kindParamName("TempoDelayPipe", &kText);
}

QString TempoDelayPipe::key(const pipe_t &, const IParam *) const
{
    return kindParamKey(&kText);
}

ParamEdit TempoDelayPipe::setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const
{
    if (param->ordinal() != 1)
        return ParamEdit::none();
    const int32_t input = IntegerValue::fromVariant(value).value;
    // Truncating to 16 bits lets the signed input match the stored word: -1 compares equal to
    // 65535.
    return uint16_t(input) == pipe_get_word0(&pipe) ? ParamEdit::none() : ParamEdit(1, input);
}

QVariant TempoDelayPipe::displayValue(const pipe_t &pipe, const IParam *param) const
{
    return param->ordinal() == 1 ? QVariant(QString::number(delayBy(pipe))) : QVariant();
}

QVariant TempoDelayPipe::value(const pipe_t &pipe, const IParam *param) const
{
    // Range -24 to 32767, the largest int16_t.
    return param->ordinal() == 1 ? QVariant::fromValue(IntegerValue(delayBy(pipe), kMinimum, 32767)) : QVariant();
}
