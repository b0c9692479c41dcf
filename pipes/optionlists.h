#pragma once

// Builders of the option lists of the choice parameters, so that every kind builds them alike: a
// ComboValue from an option table, and the text and key lists of an array of clock counts (the
// divisions a kind offers for a rate, period or length).

#include "pipes/optiontable.h"
#include "pipes/tempodivision.h"
#include "pipes/valuetypes.h"

#include <cstdint>

// The table's labels and tokens with `selected` (a negative index becomes -1; an index past the
// options is kept, for the value checks to report).
ComboValue makeComboValue(const OptionTable &table, int32_t selected);
// The caller's labels with the table's tokens.
ComboValue makeComboValueWithLabels(const OptionTable &table, const QStringList &labels, int32_t selected);

// tempoDivisionText / tempoDivisionKey of every count of an array (or any range of integers), in
// order, duplicates kept. Each count is taken by its low 16 bits.
template <class Counts>
QStringList divisionTextList(const Counts &counts)
{
    QStringList list;
    for (const auto count : counts)
        list.append(tempoDivisionText(uint16_t(count)));
    return list;
}

template <class Counts>
QStringList divisionKeyList(const Counts &counts)
{
    QStringList list;
    for (const auto count : counts)
        list.append(tempoDivisionKey(uint16_t(count)));
    return list;
}
