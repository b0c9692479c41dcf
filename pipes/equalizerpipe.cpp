/*
 * Edits an equalizer record: three band gains shown as 0-200 percent, the kind, and an any-id flag
 * and an id whose meaning follows the kind. For Channel Pressure and Pitch Bend the id becomes a
 * channel shown as 1-16. Velocity by Note has no id, so those two parameters are unavailable there
 * and display "N/A". Changing the kind returns an edit marked for relayout, and both id parameters
 * list the kind as their prerequisite.
 */
#include "pipes/equalizerpipe.h"

#include "pipecore/records_equalizer.h"
#include "pipes/optionlists.h"
#include "pipes/valuetypes.h"

#include <cmath>

namespace {

bool isBand(int32_t paramIndex)
{
    // Every index from kLow to kHigh counts as a band; i - kLow below is its band number.
    return paramIndex >= EqualizerPipe::kLow && paramIndex <= EqualizerPipe::kHigh;
}

// Channel Pressure and Pitch Bend select by channel.
bool selectsChannel(uint8_t kind)
{
    return kind == EQUALIZER_KIND_CHANNEL_PRESSURE || kind == EQUALIZER_KIND_PITCH_BEND;
}

bool hasId(uint8_t kind)
{
    return kind != EQUALIZER_KIND_VELOCITY_BY_NOTE;
}

QVariant idValue(const pipe_t &pipe)
{
    const uint8_t kind = equalizer_get_kind(&pipe);
    uint8_t id = equalizer_get_id(&pipe);
    // A stored id with bit 7 set reads as 127.
    if (id & 0x80)
        id = 127;
    switch (kind) {
    case EQUALIZER_KIND_VELOCITY:
    case EQUALIZER_KIND_CONTROL_CHANGE:
        return QVariant::fromValue(IntegerValue(id, 0, 127));
    case EQUALIZER_KIND_POLY_AFTERTOUCH:
        return QVariant::fromValue(NoteValue(id, 0, 127, NoteValue::NoteWithOctave, -1, 0));
    case EQUALIZER_KIND_CHANNEL_PRESSURE:
    case EQUALIZER_KIND_PITCH_BEND:
        // Channels are stored as 0-15 and shown as 1-16; setValue subtracts the minimum to store
        // them back.
        return QVariant::fromValue(IntegerValue(id + 1, 1, 16));
    default:
        // Any other kind, Velocity by Note included, has no id value.
        return {};
    }
}

} // namespace

EqualizerPipe::EqualizerPipe()
{
    addParam(1, 0, kLow, this);
    addParam(1, 0, kMedium, this);
    addParam(1, 0, kHigh, this);
    // The kind invalidates the layout, since the id parameters' names, range and availability
    // follow it.
    addParam(1, BaseParam::InvalidatesLayout, kKind, this);
    addParam(6, 0, kAnyId, this);
    addParam(7, 0, kId, this);
}

int32_t EqualizerPipe::gainPercent(uint8_t stored)
{
    // Stored gains count 64 as 100 percent, because 0.015625 is 1/64: 64 reads as 100 and 128 as
    // 200, rounded to the nearest percent.
    return int32_t(std::lroundf(float(stored) * 0.015625f * 100.0f));
}

int32_t EqualizerPipe::gainStored(int32_t percent)
{
    // The inverse conversion, rounded to the nearest stored step: 100 percent stores 64 and 150
    // percent stores 96.
    return int32_t(std::lroundf(float(percent) / 100.0f * 64.0f));
}

QString EqualizerPipe::name(const pipe_t &pipe, const IParam *param) const
{
    const bool channel = selectsChannel(equalizer_get_kind(&pipe));
    switch (param->paramIndex()) {
    case kLow:
        return QStringLiteral("Low");
    case kMedium:
        return QStringLiteral("Medium");
    case kHigh:
        return QStringLiteral("High");
    case kKind:
        return QStringLiteral("Kind");
    case kAnyId:
        // The label and key switch to channel wording for kinds that select by channel, so both
        // depend on the record's kind.
        return channel ? QStringLiteral("Any Channel?") : QStringLiteral("Any Id?");
    case kId:
        return channel ? QStringLiteral("Channel") : QStringLiteral("Id");
    default:
        return {};
    }
}

QString EqualizerPipe::key(const pipe_t &pipe, const IParam *param) const
{
    const bool channel = selectsChannel(equalizer_get_kind(&pipe));
    switch (param->paramIndex()) {
    case kLow:
        return QStringLiteral("low");
    case kMedium:
        return QStringLiteral("medium");
    case kHigh:
        return QStringLiteral("high");
    case kKind:
        return QStringLiteral("kind");
    case kAnyId:
        return channel ? QStringLiteral("anyChannel") : QStringLiteral("anyId");
    case kId:
        return channel ? QStringLiteral("channel") : QStringLiteral("id");
    default:
        return {};
    }
}

QVariant EqualizerPipe::value(const pipe_t &pipe, const IParam *param) const
{
    const int32_t i = param->paramIndex();
    if (isBand(i))
        return QVariant::fromValue(IntegerValue(gainPercent(equalizer_get_band(&pipe, unsigned(i - kLow))), 0, 200));
    switch (i) {
    case kKind:
        return QVariant::fromValue(makeComboValue(equalizerKindOptions, equalizer_get_kind(&pipe)));
    case kAnyId:
        // Velocity by Note has no id, so the flag has no value.
        if (!hasId(equalizer_get_kind(&pipe)))
            return {};
        return QVariant::fromValue(BoolValue(equalizer_get_any_id(&pipe), "Yes", "No"));
    case kId:
        return idValue(pipe);
    default:
        return {};
    }
}

QVariant EqualizerPipe::displayValue(const pipe_t &pipe, const IParam *param) const
{
    const int32_t i = param->paramIndex();
    if (isBand(i))
        return QStringLiteral("%1%").arg(gainPercent(equalizer_get_band(&pipe, unsigned(i - kLow))));
    switch (i) {
    case kKind:
        return QString::fromLatin1(equalizerKindOptions.labelOf(equalizer_get_kind(&pipe)));
    case kAnyId:
    case kId:
        // Without an id, both parameters display "N/A"; otherwise the display is the same value
        // that value() gives.
        if (!hasId(equalizer_get_kind(&pipe)))
            return QStringLiteral("N/A");
        return value(pipe, param);
    default:
        return {};
    }
}

bool EqualizerPipe::isAvailable(const pipe_t &pipe, const IParam *param) const
{
    if (param->paramIndex() == kAnyId || param->paramIndex() == kId)
        return hasId(equalizer_get_kind(&pipe));
    return true;
}

ParamEdit EqualizerPipe::setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const
{
    const int32_t i = param->paramIndex();
    if (isBand(i)) {
        // The percent is converted back to a stored gain, and an edit that rounds to the current
        // gain makes no change. Example: at stored 64 (100 percent), 101 percent gives 64.64,
        // which rounds to 65 and so is an edit.
        const int32_t stored = gainStored(IntegerValue::fromVariant(value).value);
        if (stored == equalizer_get_band(&pipe, unsigned(i - kLow)))
            return ParamEdit::none();
        return ParamEdit(i, stored);
    }
    switch (i) {
    case kKind: {
        const int32_t kind = ComboValue::fromVariant(value).selected;
        if (kind == equalizer_get_kind(&pipe))
            return ParamEdit::none();
        ParamEdit edit(kKind, kind);
        // The relayout flag goes together with the kind's InvalidatesLayout parameter and with its
        // entry in paramDependencies.
        edit.relayout = true;
        return edit;
    }
    case kAnyId: {
        // For Velocity by Note the flag cannot be edited.
        if (!hasId(equalizer_get_kind(&pipe)))
            return ParamEdit::none();
        const bool any = boolFromVariant(value);
        if (any == equalizer_get_any_id(&pipe))
            return ParamEdit::none();
        return ParamEdit(kAnyId, any ? 1 : 0);
    }
    case kId: {
        // A value that compares equal to the current idValue makes no change.
        if (value == idValue(pipe))
            return ParamEdit::none();
        registerValueTypes();
        // The stored id counts from the value's minimum, so a channel shown 1-16 stores 0-15.
        if (value.canConvert<IntegerValue>()) {
            const IntegerValue id = IntegerValue::fromVariant(value);
            // Example: channel 5 of the range 1-16 stores 4, and a note id with minimum 0 stores
            // its own value.
            return ParamEdit(kId, int32_t(int64_t(id.value) - id.minimum));
        }
        if (value.canConvert<NoteValue>()) {
            const NoteValue id = NoteValue::fromVariant(value);
            return ParamEdit(kId, int32_t(int64_t(id.value) - id.minimum));
        }
        // No other value type reads as an id.
        return ParamEdit::none();
    }
    default:
        return ParamEdit::none();
    }
}

PipeParamDependencies EqualizerPipe::paramDependencies(const pipe_t &pipe, const IParam *param) const
{
    // Extends the base dependencies: the kind invalidates the layout, and both id parameters list
    // the kind as their prerequisite, since their name, range and availability follow it.
    PipeParamDependencies dependencies = BasePipe::paramDependencies(pipe, param);
    if (param->paramIndex() == kKind)
        dependencies.invalidatesLayout = true;
    else if (param->paramIndex() == kAnyId || param->paramIndex() == kId)
        dependencies.addPrerequisite(kKind);
    return dependencies;
}
