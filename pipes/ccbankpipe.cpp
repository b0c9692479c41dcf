/*
 * Maps the CC table record's channel, mode and eight slot controller numbers, plus eight live
 * controller values, onto editor parameters. The constructor registers every row with this object
 * as handler and keeps the live rows' pointers. name, key and value read the record through the
 * cc_bank accessors, and setValue turns an editor value into a ParamEdit. The live rows read the
 * LiveParam objects, not the record, and their names and keys follow each slot's current
 * controller, so they change whenever a slot is edited.
 */
#include "pipes/ccbankpipe.h"

#include "pipecore/records_cctable.h"
#include "pipes/optionlists.h"
#include "pipes/ordinalwords.h"
#include "pipes/valuetypes.h"

namespace {

bool isSlot(int32_t paramIndex)
{
    return paramIndex >= CCBankPipe::kFirstSlot && paramIndex <= CCBankPipe::kLastSlot;
}

bool isLiveValue(int32_t paramIndex)
{
    return paramIndex >= CCBankPipe::kFirstLiveValue && paramIndex <= CCBankPipe::kLastLiveValue;
}

// The controller number of slot 0-7; one with bit 7 set (a slot the record does not have) shows
// as 127.
int32_t slotController(const pipe_t &pipe, int32_t slot)
{
    const uint8_t cc = cc_bank_get_cc(&pipe, unsigned(slot));
    return cc & 0x80 ? 127 : cc;
}

} // namespace

CCBankPipe::CCBankPipe()
{
    // Channel and mode get ordinals 9 and 10, after the slots. The per-slot rows get ordinals 1-8,
    // which name, key and value turn back into slot 0-7 by subtracting 1.
    addParam(9, 0, kChannel, this);
    addParam(10, 0, kMode, this);
    for (int32_t slot = 1; slot <= 8; ++slot)
        addParam(slot, 0, kFirstSlot + slot - 1, this);
    for (int32_t slot = 1; slot <= 8; ++slot)
        m_live[size_t(slot - 1)] = addLiveParam(slot, BaseParam::LiveOnly, kFirstLiveValue + slot - 1, this);
}

LiveParam *CCBankPipe::liveParam(int slot) const
{
    return slot >= 0 && slot < 8 ? m_live[size_t(slot)] : nullptr;
}

QString CCBankPipe::name(const pipe_t &pipe, const IParam *param) const
{
    const int32_t i = param->paramIndex();
    if (isSlot(i))
        return QStringLiteral("%1 CC Id").arg(ordinalWord(param->ordinal()));
    if (isLiveValue(i))
        return QStringLiteral("CC %1 Value").arg(slotController(pipe, param->ordinal() - 1));
    switch (i) {
    case kChannel:
        return QStringLiteral("Channel");
    case kMode:
        return QStringLiteral("Mode");
    default:
        return QStringLiteral("Unknown");
    }
}

QString CCBankPipe::key(const pipe_t &pipe, const IParam *param) const
{
    const int32_t i = param->paramIndex();
    if (isSlot(i))
        return QStringLiteral("%1CCId").arg(ordinalWord(param->ordinal()));
    if (isLiveValue(i)) {
        const int32_t slot = param->ordinal() - 1;
        const int32_t controller = slotController(pipe, slot);
        // Mappings find their target by this key, so two slots with one controller need two keys:
        // the first slot keeps the plain key, a later one adds its ordinal word ("CC74Value3rd").
        for (int32_t earlier = 0; earlier < slot; ++earlier) {
            // Only the first match matters. With slots 1, 2 and 4 all on controller 74, slots 2
            // and 4 get "CC74Value2nd" and "CC74Value4th". Two missing slots both show 127, so
            // they are told apart the same way.
            if (slotController(pipe, earlier) == controller)
                return QStringLiteral("CC%1Value%2").arg(controller).arg(ordinalWord(slot + 1));
        }
        return QStringLiteral("CC%1Value").arg(controller);
    }
    switch (i) {
    case kChannel:
        return QStringLiteral("channel");
    case kMode:
        return QStringLiteral("mode");
    default:
        return {};
    }
}

QVariant CCBankPipe::value(const pipe_t &pipe, const IParam *param) const
{
    const int32_t i = param->paramIndex();
    if (isSlot(i))
        return QVariant::fromValue(IntegerValue(slotController(pipe, param->ordinal() - 1), 0, 127));
    if (isLiveValue(i)) {
        const LiveParam *live = liveParam(i - kFirstLiveValue);
        return QVariant::fromValue(IntegerValue(live ? live->liveValue : 0, 0, 127));
    }
    switch (i) {
    case kChannel:
        return QVariant::fromValue(IntegerValue(cc_bank_get_channel(&pipe) + 1, 1, 16));
    case kMode:
        return QVariant::fromValue(makeComboValue(ccBankModeOptions, cc_bank_get_mode(&pipe)));
    default:
        return {};
    }
}

ParamEdit CCBankPipe::setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const
{
    const int32_t i = param->paramIndex();
    if (isSlot(i)) {
        const int32_t number = IntegerValue::fromVariant(value).value;
        // Compared with the raw stored byte, so entering the current number gives no edit.
        if (number == cc_bank_get_cc(&pipe, unsigned(param->ordinal() - 1)))
            return ParamEdit::none();
        return ParamEdit(i, number);
    }
    if (isLiveValue(i)) {
        ParamEdit edit(i, IntegerValue::fromVariant(value).value);
        // Not compared with anything, so every live edit is a preview write, even one of the same
        // value.
        edit.preview = true;
        return edit;
    }
    switch (i) {
    // Shown as 1-16 and stored as 0-15, so entering 16 writes 15.
    case kChannel:
        // Wraps rather than overflows for a value no editor offers.
        return ParamEdit(kChannel, int32_t(int64_t(IntegerValue::fromVariant(value).value) - 1));
    case kMode:
        // The combo's selected index is the stored mode number, the same mapping value uses when
        // it builds the combo from cc_bank_get_mode.
        return ParamEdit(kMode, ComboValue::fromVariant(value).selected);
    default:
        return ParamEdit::none();
    }
}
