#include "pipes/clockdivisions.h"

#include "pipes/optionlists.h"

int32_t clockIndexAtOrAbove(std::span<const uint16_t> counts, uint32_t clocks)
{
    for (size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] >= clocks)
            return int32_t(i);
    }
    return -1;
}

ComboValue clockChoice(std::span<const uint16_t> counts, uint32_t clocks)
{
    return ComboValue(divisionTextList(counts), divisionKeyList(counts), clockIndexAtOrAbove(counts, clocks));
}

bool clockAtChoice(std::span<const uint16_t> counts, const ComboValue &choice, uint16_t *clocks)
{
    if (choice.selected < 0 || size_t(choice.selected) >= counts.size())
        return false;
    *clocks = counts[size_t(choice.selected)];
    return true;
}
