/*
 * Conversions between RangeEntries and the two stored forms of the range filters, and the text of
 * a list. packRangeList and unpackRangeList mirror each other for 7-bit values: a single value
 * takes one byte, and a range takes a flagged low byte followed by its high byte.
 * channelMaskToRanges and channelRangesToMask turn a 16-bit channel set into runs of channels 1-16
 * and back.
 */
#include "pipes/rangelistcodec.h"

#include "pipecore/records_filter.h"

#include <QStringList>

#include <algorithm>

namespace {

// Bit 7 marks the first byte of a two-byte range.
constexpr uint8_t kRangeStart = 0x80;
constexpr uint8_t kValueBits = 0x7F;

QString valueText(uint8_t value, bool notes)
{
    if (!notes)
        return QString::number(value);
    return NoteValue(value, 0, 127, NoteValue::NoteWithOctave, -1, 0).toString();
}

} // namespace

std::vector<uint8_t> packRangeList(const RangeEntries &entries)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(entries.size() * 2);
    for (const RangeValue::Entry &e : entries) {
        const uint8_t low = e.first & kValueBits;
        const uint8_t high = e.second & kValueBits;
        // Entries (5,5) and (10,20) pack to 0x05, 0x8A, 0x14.
        if (e.first == e.second) {
            bytes.push_back(low);
        } else {
            bytes.push_back(uint8_t(low | kRangeStart));
            bytes.push_back(high);
        }
    }
    return bytes;
}

RangeEntries unpackRangeList(const uint8_t *bytes, int count)
{
    RangeEntries entries;
    const int used = std::clamp(count, 0, FILTER_RANGE_MAX_BYTES);
    for (int i = 0; i < used; ++i) {
        const uint8_t b = bytes[i];
        if (!(b & kRangeStart)) {
            entries.emplace_back(b, b);
        } else if (i + 1 < used) {
            entries.emplace_back(uint8_t(b & kValueBits), uint8_t(bytes[i + 1] & kValueBits));
            ++i;
        }
    }
    return entries;
}

RangeEntries unpackRangeList(const pipe_t &pipe)
{
    // The buffer holds the most bytes a record can use, and the count is clamped to that same
    // size.
    uint8_t bytes[FILTER_RANGE_MAX_BYTES];
    filter_range_get_ranges(&pipe, bytes);
    return unpackRangeList(bytes, filter_range_get_count(&pipe));
}

RangeEntries channelMaskToRanges(uint16_t mask)
{
    RangeEntries entries;
    int c = 0;
    while (c < 16) {
        if (!(mask & (1u << c))) {
            ++c;
            continue;
        }
        int d = c;
        // This extends the run while the next bit is set; mask 0x000B gives (1,2) and (4,4).
        while (d + 1 < 16 && (mask & (1u << (d + 1))))
            ++d;
        entries.emplace_back(uint8_t(c + 1), uint8_t(d + 1));
        c = d + 1;
    }
    return entries;
}

uint16_t channelRangesToMask(const RangeEntries &entries)
{
    // The mask is built in 32 bits and then narrowed to 16; an entry (0,20) is clipped to channels
    // 1-16 and gives 0xFFFF.
    uint32_t mask = 0;
    for (const RangeValue::Entry &e : entries) {
        const int low = std::max<int>(std::min(e.first, e.second), 1);
        const int high = std::min<int>(std::max(e.first, e.second), 16);
        for (int channel = low; channel <= high; ++channel)
            mask |= 1u << (channel - 1);
    }
    return uint16_t(mask);
}

QString rangeListText(const RangeEntries &entries, bool notes)
{
    if (entries.empty())
        return QStringLiteral("None");
    QStringList items;
    items.reserve(int(entries.size()));
    for (const RangeValue::Entry &e : entries) {
        if (e.first == e.second)
            items.append(valueText(e.first, notes));
        else
            items.append(QStringLiteral("%1-%2").arg(valueText(e.first, notes), valueText(e.second, notes)));
    }
    return items.join(QStringLiteral(", "));
}
