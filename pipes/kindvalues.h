#pragma once

// Small texts and conversions that many kind classes share: the name and key table of a kind's
// parameters, signed and percent texts, "N/A", and the conversion of a real value (milliseconds,
// hertz, beats per minute) to the integer a parameter write carries. Pure functions; GUI thread
// only like the rest of the pipe model.

#include <QString>

#include <cstdint>
#include <span>

// One parameter's display name (a translatable source text) and machine key.
struct KindParamText
{
    int32_t index; // the handler's selector: the ordinal, which equals the paramIndex in these kinds
    const char *name;
    const char *key;
};

// The entry of a table for an index, or null.
const KindParamText *findKindParamText(std::span<const KindParamText> table, int32_t index);
// The entry's name translated in `context`, or `fallback` when there is no entry.
QString kindParamName(const char *context, const KindParamText *text, const QString &fallback = QString());
// The entry's key, or an empty text when there is no entry.
QString kindParamKey(const KindParamText *text);

// "+7", "+0", "-12": a plus sign for values of 0 and above, then the number in decimal.
QString signedNumberText(int32_t value);
// "50%".
QString percentText(int32_t value);
// "N/A": what a parameter without effect in the record's present configuration shows.
QString notApplicableText();

// A real value as a parameter write's integer: truncated toward zero, saturated to the int32
// range, NaN as 0 (a value read from outside input never converts out of range).
int32_t paramValueTruncated(double value);
// The same rounded to the nearest integer, halves away from zero.
int32_t paramValueRounded(double value);
