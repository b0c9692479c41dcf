/*
 * Looks up parameter names and keys in a kind's table, builds short display texts, and converts
 * doubles to int32. Both conversions end in the same saturating step, which maps NaN to 0 and
 * out-of-range values to the nearest int32 bound.
 */
#include "pipes/kindvalues.h"

#include <QCoreApplication>

#include <cmath>
#include <limits>

const KindParamText *findKindParamText(std::span<const KindParamText> table, int32_t index)
{
    // This is a linear scan. The first entry with the index wins, so a duplicate index hides any
    // later entry.
    for (const KindParamText &text : table) {
        if (text.index == index)
            return &text;
    }
    return nullptr;
}

QString kindParamName(const char *context, const KindParamText *text, const QString &fallback)
{
    return text ? QCoreApplication::translate(context, text->name) : fallback;
}

QString kindParamKey(const KindParamText *text)
{
    return text ? QString::fromLatin1(text->key) : QString();
}

QString signedNumberText(int32_t value)
{
    // The plus sign is added only for 0 and above, since arg already prints a minus: 5 gives "+5"
    // and -3 gives "-3".
    return QStringLiteral("%1%2").arg(value >= 0 ? QStringLiteral("+") : QString()).arg(value);
}

QString percentText(int32_t value)
{
    return QStringLiteral("%1%").arg(value);
}

QString notApplicableText()
{
    return QStringLiteral("N/A");
}

namespace {

int32_t saturated(double value)
{
    if (std::isnan(value))
        return 0;
    // The bounds are checked as doubles before the cast, because an out-of-range cast is
    // undefined. 3e9 gives 2147483647.
    if (value <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (value >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return int32_t(value);
}

} // namespace

int32_t paramValueTruncated(double value)
{
    // Truncation comes first, so -2.7 gives -2, where paramValueRounded gives -3.
    return saturated(std::trunc(value));
}

int32_t paramValueRounded(double value)
{
    return saturated(std::round(value));
}
