/*
 * Edits the channel range filter through two parameters: the drop switch read from byte 0 and the
 * channel set held as a bit mask in the word at byte 2. channelMaskToRanges turns the mask into a
 * range list for the value and its text. channelRangesToMask turns the edited entries back into a
 * mask, so the editor works with ranges while the record keeps bits.
 */
#include "pipes/filterrangechannelpipe.h"

#include "pipes/rangelistcodec.h"
#include "pipes/valuetypes.h"

namespace {

enum : int32_t {
    kDropInRange = 1,
    kRanges = 2,
};

// Every channel set fits: at most eight separate channels or a mix of ranges within 16 bytes.
constexpr int32_t kMaxPackedValues = 16;

} // namespace

FilterRangeChannelPipe::FilterRangeChannelPipe()
{
    addParam(kDropInRange, 0, kDropInRange, this);
    // The range list carries the NotMappable flag, while the drop switch is added with no flags.
    addParam(kRanges, BaseParam::NotMappable, kRanges, this);
}

QString FilterRangeChannelPipe::name(const pipe_t &, const IParam *param) const
{
    switch (param->paramIndex()) {
    case kDropInRange:
        return QStringLiteral("Drop in range");
    case kRanges:
        return QStringLiteral("Ranges");
    default:
        return {};
    }
}

QString FilterRangeChannelPipe::key(const pipe_t &, const IParam *param) const
{
    switch (param->paramIndex()) {
    case kDropInRange:
        return QStringLiteral("dropInRange");
    case kRanges:
        return QStringLiteral("ranges");
    default:
        return {};
    }
}

QVariant FilterRangeChannelPipe::value(const pipe_t &pipe, const IParam *param) const
{
    switch (param->paramIndex()) {
    case kDropInRange:
        return QVariant::fromValue(BoolValue(pipe_get_byte0_nonzero(&pipe), "Yes", "No"));
    case kRanges:
        return QVariant::fromValue(
            RangeValue(kMaxPackedValues, 1, 16, false, channelMaskToRanges(pipe_get_word2(&pipe))));
    default:
        return {};
    }
}

QVariant FilterRangeChannelPipe::displayValue(const pipe_t &pipe, const IParam *param) const
{
    switch (param->paramIndex()) {
    case kDropInRange:
        return value(pipe, param);
    case kRanges:
        return rangeListText(channelMaskToRanges(pipe_get_word2(&pipe)), false);
    default:
        return {};
    }
}

ParamEdit FilterRangeChannelPipe::setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const
{
    switch (param->paramIndex()) {
    case kDropInRange: {
        const bool drop = boolFromVariant(value);
        if (drop == pipe_get_byte0_nonzero(&pipe))
            return ParamEdit::none();
        return ParamEdit(kDropInRange, drop ? 1 : 0);
    }
    case kRanges: {
        // All entries collapse into one mask, so a list that merely splits or reorders the stored
        // channels gives an equal set and no edit; for example, channels 1-4 and 9 give 0x010F.
        const uint16_t set = channelRangesToMask(RangeValue::fromVariant(value).entries);
        if (set == pipe_get_word2(&pipe))
            return ParamEdit::none();
        return ParamEdit(kRanges, set);
    }
    default:
        return ParamEdit::none();
    }
}
