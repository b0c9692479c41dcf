/*
 * Maps the sixteen channel switches onto bits of the record's word at byte 0. The constructor
 * registers parameters 1-16, and name, key, value and setValue answer only for those indices,
 * returning empty results or no edit otherwise.
 */
#include "pipes/filterchannelpipe.h"

#include "pipes/valuetypes.h"

namespace {

bool isChannelParam(const IParam *param)
{
    return param->paramIndex() >= 1 && param->paramIndex() <= 16;
}

bool channelBit(const pipe_t &pipe, int32_t channel)
{
    // Channel c reads bit c-1; for example, channel 3 tests bit 2 (mask 0x0004).
    return (pipe_get_word0(&pipe) >> (channel - 1)) & 1u;
}

} // namespace

FilterChannelPipe::FilterChannelPipe()
{
    for (int32_t c = 1; c <= 16; ++c)
        addParam(c, 0, c, this);
}

QString FilterChannelPipe::name(const pipe_t &, const IParam *param) const
{
    return isChannelParam(param) ? QStringLiteral("Channel %1").arg(param->paramIndex()) : QString();
}

QString FilterChannelPipe::key(const pipe_t &, const IParam *param) const
{
    return isChannelParam(param) ? QStringLiteral("channel%1").arg(param->paramIndex()) : QString();
}

QVariant FilterChannelPipe::value(const pipe_t &pipe, const IParam *param) const
{
    if (!isChannelParam(param))
        return {};
    return QVariant::fromValue(BoolValue(channelBit(pipe, param->paramIndex()), "Yes", "No"));
}

ParamEdit FilterChannelPipe::setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const
{
    if (!isChannelParam(param))
        return ParamEdit::none();
    const bool drop = boolFromVariant(value);
    // An edit is issued only when the requested state differs from the stored bit.
    if (drop == channelBit(pipe, param->paramIndex()))
        return ParamEdit::none();
    return ParamEdit(param->paramIndex(), drop ? 1 : 0);
}
