/*
 * Serves one row for the Tempo Divider record's unsigned divisor. A stored 0 reads as 1 for
 * display and editing. setValue compares the edit with the raw word, so entering 1 over a stored 0
 * still writes 1.
 */
#include "pipes/tempodividerpipe.h"

#include "pipes/kindvalues.h"
#include "pipes/valuetypes.h"

#include <algorithm>

namespace {

const KindParamText kText = {1, QT_TRANSLATE_NOOP("TempoDividerPipe", "Divide by"), "divideBy"};

int32_t divideBy(const pipe_t &pipe)
{
    // A stored 0 reads as 1.
    return std::max<int32_t>(pipe_get_word0(&pipe), 1);
}

} // namespace

TempoDividerPipe::TempoDividerPipe()
{
    addParam(1, 0, 1, this);
}

QString TempoDividerPipe::name(const pipe_t &, const IParam *) const
{
    return kindParamName("TempoDividerPipe", &kText);
}

QString TempoDividerPipe::key(const pipe_t &, const IParam *) const
{
    return kindParamKey(&kText);
}

ParamEdit TempoDividerPipe::setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const
{
    if (param->ordinal() != 1)
        return ParamEdit::none();
    const int32_t input = IntegerValue::fromVariant(value).value;
    // Compared as 16 bits, which covers the editor's whole 1-65535 range.
    return uint16_t(input) == pipe_get_word0(&pipe) ? ParamEdit::none() : ParamEdit(1, input);
}

QVariant TempoDividerPipe::displayValue(const pipe_t &pipe, const IParam *param) const
{
    return param->ordinal() == 1 ? QVariant(QString::number(divideBy(pipe))) : QVariant();
}

QVariant TempoDividerPipe::value(const pipe_t &pipe, const IParam *param) const
{
    return param->ordinal() == 1 ? QVariant::fromValue(IntegerValue(divideBy(pipe), 1, 65535)) : QVariant();
}
