/*
 * Serves the four bounds of the three remap kinds as editor parameters. The mode fixed at
 * construction picks which record reader fills the four bound bytes and which value type presents
 * them. value reads a bound through storedBound and wraps it as a note, a 1-based channel or a
 * plain integer. setValue unwraps the edited value the same way and returns an edit only when it
 * differs from what storedBound reads.
 */
#include "pipes/remappipe.h"

#include "pipecore/records_remap.h"
#include "pipes/valuetypes.h"

namespace {

// Display name and key of one bound, found at paramIndex less 1.
struct BoundName
{
    const char *name;
    const char *key;
};

constexpr BoundName kBounds[4] = {
    {"In Low", "inLow"},
    {"In High", "inHigh"},
    {"Out Low", "outLow"},
    {"Out High", "outHigh"},
};

// Only paramIndex 1-4 index kBounds; any other param gets empty text or no value instead of a read
// past the table.
bool isBound(const IParam *param)
{
    return param->paramIndex() >= 1 && param->paramIndex() <= 4;
}

} // namespace

RemapPipe::RemapPipe(int32_t mode) : m_mode(mode)
{
    // Ordinal, paramIndex and table position coincide: param i is bound i.
    for (int32_t i = 1; i <= 4; ++i)
        addParam(i, 0, i, this);
}

uint8_t RemapPipe::storedBound(const pipe_t &pipe, int32_t paramIndex) const
{
    uint8_t bounds[4] = {};
    switch (m_mode) {
    case Notes:
        note_remap_get_ranges(&pipe, bounds);
        break;
    case Channels:
        channel_remap_get_ranges(&pipe, bounds);
        break;
    // Controllers, and any mode not listed above, read record bytes 0-3 directly.
    default:
        pipe_get_bytes0_3(&pipe, bounds);
        break;
    }
    // paramIndex 1-4 maps to bytes 0-3; every caller checks isBound first.
    return bounds[paramIndex - 1];
}

QString RemapPipe::name(const pipe_t &, const IParam *param) const
{
    return isBound(param) ? QString::fromLatin1(kBounds[param->paramIndex() - 1].name) : QString();
}

QString RemapPipe::key(const pipe_t &, const IParam *param) const
{
    return isBound(param) ? QString::fromLatin1(kBounds[param->paramIndex() - 1].key) : QString();
}

QVariant RemapPipe::value(const pipe_t &pipe, const IParam *param) const
{
    if (!isBound(param))
        return {};
    const uint8_t bound = storedBound(pipe, param->paramIndex());
    switch (m_mode) {
    case Notes:
        return QVariant::fromValue(NoteValue(bound, 0, 127, NoteValue::NoteWithOctave, -1, 0));
    case Channels:
        // Stored channels run 0-15 and are shown as 1-16, so a stored 0 reads as channel 1.
        return QVariant::fromValue(IntegerValue(bound + 1, 1, 16));
    default:
        return QVariant::fromValue(IntegerValue(bound, 0, 127));
    }
}

ParamEdit RemapPipe::setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const
{
    if (!isBound(param))
        return ParamEdit::none();
    int32_t bound = 0;
    switch (m_mode) {
    case Notes:
        bound = NoteValue::fromVariant(value).value;
        break;
    case Channels:
        // Wraps rather than overflows for a value no editor offers.
        bound = int32_t(int64_t(IntegerValue::fromVariant(value).value) - 1);
        break;
    default:
        bound = IntegerValue::fromVariant(value).value;
        break;
    }
    // Compared in the stored form, so for channels choosing 5 gives bound 4, and there is no edit
    // when 4 is stored.
    if (bound == storedBound(pipe, param->paramIndex()))
        return ParamEdit::none();
    return ParamEdit(param->paramIndex(), bound);
}
