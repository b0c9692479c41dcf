#pragma once

// The validator of range-list text such as "1-4,7,C3-E3": single values and ranges separated by
// commas, read into a RangeValue within the bounds and the packed capacity of the value it was
// built from. Items that do not read and stray characters are dropped silently, so "1,x,3" reads
// as 1 and 3. The properties panel installs it on the range-list line edit and calls parse to
// turn the edited text into a value. GUI thread only.

#include "pipes/valuetypes.h"

#include <QValidator>

#include <vector>

class RangeValueValidator : public QValidator
{
public:
    // Bound to the value's maxValues, minimum, maximum and allowNotes; its entries do not matter.
    explicit RangeValueValidator(const RangeValue &value);

    // True when the text reads into a list that fits the capacity: *out then holds the merged,
    // sorted entries with the validator's limits and *overflow (when given) is cleared. When the
    // list needs more than maxValues (a single value counts once, a range twice), *out becomes the
    // empty RangeValue, *overflow is set and the result is false.
    bool parse(const QString &text, RangeValue *out, bool *overflow = nullptr) const;
    // One item: with allowNotes a note number or a note name with octave in the application's
    // naming style, else a decimal number; either within [minimum, maximum].
    bool parseItem(const QString &item, uint8_t *value) const;

    // Acceptable when the text parses, else Intermediate; never Invalid. No fixup of its own.
    State validate(QString &input, int &pos) const override;

    int32_t maxValues() const { return m_maxValues; }
    uint8_t minimum() const { return m_minimum; }
    uint8_t maximum() const { return m_maximum; }
    bool allowNotes() const { return m_allowNotes; }

private:
    int32_t m_maxValues;
    uint8_t m_minimum;
    uint8_t m_maximum;
    bool m_allowNotes;
};

// Merges the entries that overlap or touch (such as 1-3 and 4-6, which give 1-6), then sorts them
// by low and high and drops repeats. Each entry is a (low, high) pair; a pair given high first
// counts as the sorted pair.
void normalizeRanges(std::vector<RangeValue::Entry> &entries);

// The packed bytes a list needs: one per single value, two per range.
int32_t rangeCapacity(const std::vector<RangeValue::Entry> &entries);
