/*
 * Maps the parameters that the Limiter and Rescale pipes share onto the record: the kind and id go
 * through the limiter accessors, the range parameters go straight to record bytes 0-3, and the
 * anyId flag has its own accessor. The constructor fixes the ordinal order. Every read or write
 * first sorts the paramIndex as kind, range, anyId or id, in that order. idValue is the one place
 * where the id's form is chosen from the kind, and setValue undoes that form before comparing with
 * the stored id, so an unchanged value gives no edit.
 */
#include "pipes/limiterpipebase.h"

#include "pipecore/records_limiter.h"
#include "pipes/optionlists.h"
#include "pipes/valuetypes.h"

namespace {

// The number an edit carries: an IntegerValue's, else a NoteValue's.
int32_t numberOf(const QVariant &value)
{
    // Makes sure the value types are registered before canConvert is asked about them.
    registerValueTypes();
    if (value.canConvert<IntegerValue>())
        return IntegerValue::fromVariant(value).value;
    return NoteValue::fromVariant(value).value;
}

// Range parameter k (paramIndex 2 + k) reads record byte k, so the index must lie in 0-3.
uint8_t storedByte(const pipe_t &pipe, int32_t index)
{
    uint8_t bytes[4];
    pipe_get_bytes0_3(&pipe, bytes);
    return bytes[index];
}

} // namespace

// Ordinals follow the add order, which puts anyId before id whatever their paramIndexes: the
// Limiter gets Kind 1, Minimum 2, Maximum 3, Any Id? 4 (paramIndex 5) and Id 5 (paramIndex 4).
LimiterPipeBase::LimiterPipeBase(std::vector<RangeParam> ranges, int32_t idParam, int32_t anyIdParam)
    : m_ranges(std::move(ranges)), m_id(idParam), m_anyId(anyIdParam)
{
    int32_t ordinal = 1;
    addParam(ordinal++, 0, kKind, this);
    for (size_t i = 0; i < m_ranges.size(); ++i)
        addParam(ordinal++, 0, kFirstRange + int32_t(i), this);
    addParam(ordinal++, 0, m_anyId, this);
    addParam(ordinal, 0, m_id, this);
}

// With two ranges, paramIndexes 2 and 3 are ranges and 4 is not.
bool LimiterPipeBase::isRange(int32_t paramIndex) const
{
    return paramIndex >= kFirstRange && paramIndex < kFirstRange + int32_t(m_ranges.size());
}

QString LimiterPipeBase::name(const pipe_t &, const IParam *param) const
{
    const int32_t i = param->paramIndex();
    if (i == kKind)
        return QStringLiteral("Kind");
    if (isRange(i))
        return QString::fromLatin1(m_ranges[size_t(i - kFirstRange)].name);
    if (i == m_anyId)
        return QStringLiteral("Any Id?");
    if (i == m_id)
        return QStringLiteral("Id");
    return QStringLiteral("Unknown");
}

QString LimiterPipeBase::key(const pipe_t &, const IParam *param) const
{
    const int32_t i = param->paramIndex();
    if (i == kKind)
        return QStringLiteral("kind");
    if (isRange(i))
        return QString::fromLatin1(m_ranges[size_t(i - kFirstRange)].key);
    if (i == m_anyId)
        return QStringLiteral("anyId");
    if (i == m_id)
        return QStringLiteral("id");
    return {};
}

QVariant LimiterPipeBase::idValue(const pipe_t &pipe) const
{
    const uint8_t id = limiter_get_id(&pipe);
    // Under Channel Pressure a stored 3 reads as channel 4; every other kind shows the stored byte
    // as it is.
    switch (limiter_get_kind(&pipe)) {
    case LIMITER_KIND_CHANNEL_PRESSURE:
        return QVariant::fromValue(IntegerValue(id + 1, 1, 16));
    case LIMITER_KIND_NOTE_VELOCITY:
        return QVariant::fromValue(NoteValue(id, 0, 127, NoteValue::NoteWithOctave, -1, 0));
    default:
        return QVariant::fromValue(IntegerValue(id, 0, 127));
    }
}

QVariant LimiterPipeBase::value(const pipe_t &pipe, const IParam *param) const
{
    const int32_t i = param->paramIndex();
    if (i == kKind)
        return QVariant::fromValue(makeComboValue(limiterKindOptions, limiter_get_kind(&pipe)));
    if (isRange(i))
        return QVariant::fromValue(IntegerValue(storedByte(pipe, i - kFirstRange), 0, 127));
    if (i == m_anyId)
        return QVariant::fromValue(BoolValue(limiter_get_any_id(&pipe), "Yes", "No"));
    if (i == m_id)
        return idValue(pipe);
    return {};
}

QVariant LimiterPipeBase::displayValue(const pipe_t &pipe, const IParam *param) const
{
    const int32_t i = param->paramIndex();
    if (i == kKind)
        return QString::fromLatin1(limiterKindOptions.labelOf(limiter_get_kind(&pipe)));
    if (isRange(i) || i == m_anyId)
        return value(pipe, param);
    if (i == m_id)
        return limiter_get_any_id(&pipe) ? QVariant(QStringLiteral("N/A")) : idValue(pipe);
    return QStringLiteral("Unknown");
}

ParamEdit LimiterPipeBase::setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const
{
    const int32_t i = param->paramIndex();
    if (i == kKind) {
        const int32_t kind = ComboValue::fromVariant(value).selected;
        if (kind == limiter_get_kind(&pipe))
            return ParamEdit::none();
        // A kind edit asks for a relayout, since the id's control and its range follow the kind.
        ParamEdit edit(kKind, kind);
        edit.relayout = true;
        return edit;
    }
    if (isRange(i)) {
        // Either an integer edit or a note edit is accepted; its number is compared with the byte
        // it would replace.
        const int32_t number = numberOf(value);
        if (number == storedByte(pipe, i - kFirstRange))
            return ParamEdit::none();
        return ParamEdit(i, number);
    }
    if (i == m_anyId) {
        const bool any = boolFromVariant(value);
        if (any == limiter_get_any_id(&pipe))
            return ParamEdit::none();
        return ParamEdit(i, any ? 1 : 0);
    }
    if (i == m_id) {
        // The shown channel is turned back into its stored form before the comparison, so channel
        // 4 writes 3 and channel 1 writes 0.
        int32_t stored = numberOf(value);
        if (limiter_get_kind(&pipe) == LIMITER_KIND_CHANNEL_PRESSURE)
            stored = int32_t(int64_t(stored) - 1); // wraps rather than overflows
        if (stored == limiter_get_id(&pipe))
            return ParamEdit::none();
        return ParamEdit(i, stored);
    }
    return ParamEdit::none();
}

PipeParamDependencies LimiterPipeBase::paramDependencies(const pipe_t &pipe, const IParam *param) const
{
    // Starts from the base dependencies and adds only the kind and id rules.
    PipeParamDependencies dependencies = BasePipe::paramDependencies(pipe, param);
    if (param->paramIndex() == kKind)
        dependencies.invalidatesLayout = true;
    else if (param->paramIndex() == m_id)
        dependencies.addPrerequisite(kKind);
    return dependencies;
}
