/*
 * Implements the three bulk actions over the kind's boolean range, offering and applying them only
 * when both bounds exist. Enable All and Disable All write one constant to every index of the
 * range, while Invert reads each index's present value through findParam and writes its negation.
 */
#include "pipes/invertablepipe.h"

#include "pipes/valuetypes.h"

namespace {

const char kEnableAll[] = "Enable All";
const char kDisableAll[] = "Disable All";
const char kInvert[] = "Invert";

} // namespace

bool InvertablePipe::hasInvertableRange() const
{
    return firstInvertableParam() != -1 && lastInvertableParam() != -1;
}

QStringList InvertablePipe::bulkActions() const
{
    if (!hasInvertableRange())
        return {};
    return {QLatin1String(kEnableAll), QLatin1String(kDisableAll), QLatin1String(kInvert)};
}

ParamEdit InvertablePipe::applyBulkAction(const pipe_t &pipe, const QString &action) const
{
    if (!hasInvertableRange())
        return ParamEdit::none();
    const int32_t first = firstInvertableParam();
    const int32_t last = lastInvertableParam();
    ParamEdit edit;
    if (action == QLatin1String(kEnableAll) || action == QLatin1String(kDisableAll)) {
        const int32_t value = action == QLatin1String(kEnableAll) ? 1 : 0;
        // The 64-bit counter keeps ++i from overflowing when last is INT32_MAX.
        for (int64_t i = first; i <= last; ++i)
            edit.add(int32_t(i), value);
    } else if (action == QLatin1String(kInvert)) {
        for (int64_t i = first; i <= last; ++i) {
            // Indexes with no parameter get no write, so Invert can touch fewer indexes than the
            // other two actions.
            if (const IParam *param = findParam(int32_t(i)))
                edit.add(int32_t(i), BoolValue::fromVariant(param->value(pipe)).value ? 0 : 1);
        }
    }
    // Any action that yields no writes, an unknown text among them, gives ParamEdit::none() rather
    // than an empty edit.
    return edit.hasWrites() ? edit : ParamEdit::none();
}
