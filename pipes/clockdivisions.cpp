#include "pipes/clockdivisions.h"

#include "pipes/optionlists.h"

#include <algorithm>
#include <vector>

namespace {

// The choice with its lists and selection, before `nearest` is known.
ComboValue listedClockChoice(std::span<const uint16_t> counts, uint32_t clocks)
{
    // The option lists follow from the counts alone, and a preset's JSON export or import asks for
    // the same few tables hundreds of times: they are made once per thread, keyed by the counts
    // themselves, for at most a handful of tables.
    struct Lists
    {
        std::vector<uint16_t> counts;
        QStringList texts;
        QStringList keys;
    };
    thread_local std::vector<Lists> made;
    const auto known = std::find_if(made.begin(), made.end(), [counts](const Lists &lists) {
        return std::equal(lists.counts.begin(), lists.counts.end(), counts.begin(), counts.end());
    });
    const int32_t selected = clockIndexAtOrAbove(counts, clocks);
    if (known != made.end())
        return ComboValue(known->texts, known->keys, selected);
    Lists lists{std::vector<uint16_t>(counts.begin(), counts.end()), divisionTextList(counts), divisionKeyList(counts)};
    if (made.size() < 8)
        made.push_back(lists);
    return ComboValue(lists.texts, lists.keys, selected);
}

} // namespace

int32_t clockIndexAtOrAbove(std::span<const uint16_t> counts, uint32_t clocks)
{
    for (size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] >= clocks)
            return int32_t(i);
    }
    return -1;
}

int32_t clockIndexNearest(std::span<const uint16_t> counts, uint32_t clocks)
{
    int32_t nearest = -1;
    uint32_t distance = 0;
    for (size_t i = 0; i < counts.size(); ++i) {
        const uint32_t d = counts[i] > clocks ? counts[i] - clocks : clocks - counts[i];
        // The lists ascend: of two counts as near, the later (higher) one wins.
        if (nearest < 0 || d <= distance) {
            nearest = int32_t(i);
            distance = d;
        }
    }
    return nearest;
}

ComboValue clockChoice(std::span<const uint16_t> counts, uint32_t clocks)
{
    ComboValue choice = listedClockChoice(counts, clocks);
    if (choice.selected < 0 || counts[size_t(choice.selected)] != clocks)
        choice.nearest = clockIndexNearest(counts, clocks);
    return choice;
}

bool clockAtChoice(std::span<const uint16_t> counts, const ComboValue &choice, uint16_t *clocks)
{
    if (choice.selected < 0 || size_t(choice.selected) >= counts.size())
        return false;
    *clocks = counts[size_t(choice.selected)];
    return true;
}
