/*
 * Fills the two 64-name merge arrays by asking each provider for one label per set, direction and
 * port, under a look-up mode chosen by the merge mode. It then folds the virtual ports' default
 * names into the preset set. portNameStatistics separately classifies each of 32 names as
 * unchanged, incoming or changed, and measures the lengths of the non-empty ones.
 */
#include "app/portnamemerge.h"

#include "pipes/ipipenameprovider.h"

namespace {

constexpr int kNone = -1; // the set is not looked up: empty names

QString lookUp(const IPipeNameProvider &provider, int mode, int direction, uint8_t port)
{
    if (mode == kNone)
        return {};
    // LABEL_NONE is the starting value, so a provider that never sets source also yields an empty
    // name.
    int source = IPipeNameProvider::LABEL_NONE;
    const QString label = provider.portLabel(&source, direction, port, mode);
    // The built-in label ("FROM A") is no name a preset gives: the merge dialog shows it as the
    // fallback of an empty name by itself.
    if (source == IPipeNameProvider::LABEL_NONE || source == IPipeNameProvider::LABEL_GENERIC)
        return {};
    return label;
}

// Virtual ports carry no hub default name: a default name stands in for a missing preset name.
void foldVirtualDefaults(QString names[64])
{
    // Example: direction 1, port 9 gives preset index 25 and default index 57. An empty name at 25
    // takes 57's text and 57 is emptied, so the name is listed once.
    for (int direction = 0; direction < 2; ++direction) {
        for (int port = 8; port < 16; ++port) {
            const int preset = direction * 16 + port;
            const int defaults = 32 + preset;
            if (names[preset].isEmpty()) {
                names[preset] = names[defaults];
                names[defaults].clear();
            }
        }
    }
}

} // namespace

PortNameMergeArrays buildPortNameMergeArrays(int mergeMode, const IPipeNameProvider &current,
                                             const IPipeNameProvider &incoming)
{
    // [set][0 current, 1 incoming]
    int modes[2][2];
    PortNameMergeArrays arrays;
    // Each case raises the shown flag of the set it fills. Mode 3 fills both sets but sets only
    // presetShown.
    switch (mergeMode) {
    case 1:
        modes[0][0] = modes[0][1] = IPipeNameProvider::LABEL_BEST_AVAILABLE;
        modes[1][0] = modes[1][1] = kNone;
        arrays.presetShown = true;
        break;
    case 3:
        modes[0][0] = modes[0][1] = IPipeNameProvider::LABEL_PRESET;
        modes[1][0] = modes[1][1] = IPipeNameProvider::LABEL_DEVICE_DEFAULT;
        arrays.presetShown = true;
        break;
    default:
        modes[0][0] = modes[0][1] = kNone;
        modes[1][0] = IPipeNameProvider::LABEL_DEVICE_DEFAULT;
        modes[1][1] = IPipeNameProvider::LABEL_BEST_AVAILABLE;
        arrays.defaultsShown = true;
        break;
    }
    for (int set = 0; set < 2; ++set) {
        for (int direction = 0; direction < 2; ++direction) {
            for (uint8_t port = 0; port < 16; ++port) {
                // Example: set 1, direction 0, port 3 lands at 32 + 0 + 3 = 35.
                const int i = set * 32 + direction * 16 + port;
                arrays.current[i] = lookUp(current, modes[set][0], direction, port);
                arrays.incoming[i] = lookUp(incoming, modes[set][1], direction, port);
            }
        }
    }
    // Folding runs only after both halves are filled, because it reads the default half.
    foldVirtualDefaults(arrays.current);
    foldVirtualDefaults(arrays.incoming);
    return arrays;
}

PortNameStatistics portNameStatistics(const QString before[32], const QString reference[32],
                                      const QString after[32])
{
    PortNameStatistics s;
    uint32_t count = 0;
    uint64_t total = 0;
    for (int i = 0; i < 32; ++i) {
        // Indices 8-15 and 24-31 are the virtual ports of the two directions.
        const bool isVirtual = (i % 16) >= 8;
        uint32_t &unchanged = isVirtual ? s.vo : s.po;
        uint32_t &incoming = isVirtual ? s.vi : s.pi;
        uint32_t &changed = isVirtual ? s.vc : s.pc;
        // A name equal to both before and reference counts as unchanged, because before is checked
        // first.
        if (after[i] == before[i])
            ++unchanged;
        else if (after[i] == reference[i])
            ++incoming;
        else
            ++changed;
        if (after[i].isEmpty())
            continue;
        const uint32_t length = uint32_t(after[i].size());
        // The first non-empty name seeds min instead of being compared with min's starting value.
        s.min = count == 0 ? length : qMin(s.min, length);
        s.max = qMax(s.max, length);
        total += length;
        ++count;
    }
    // An integer mean rounded down: lengths 3, 4 and 4 give 11 / 3 = 3.
    s.avg = count == 0 ? 0 : uint32_t(total / count);
    return s;
}
