// The range lists of the range filters between record bytes, list text and edits: the packed list
// and count and the channel set come from preset files, backups and the hub, and the list text is
// typed. Whatever the bytes, unpacking reads at most the counted bytes and gives 7-bit entries;
// the shown text reads back through the list validator as the same (merged) list; and the edit of
// a typed or shown list, applied through the engine, stores exactly that list with its count last.
// Input: the count byte (bits 0-3 count, bit 7 dropInRange, bit 4 picks the note filter, bits 5-6
// the naming style), nine packed bytes, two bytes of channel set, then typed list text in UTF-8.

#include "pipecore/pipetypetable.h"
#include "pipecore/records_filter.h"
#include "pipes/editorpipefactory.h"
#include "pipes/rangelistcodec.h"
#include "pipes/rangevaluevalidator.h"
#include "uicommon/displayflags.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kHeader = 12;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

pipe_t applyEdit(pipe_t record, const ParamEdit &edit)
{
    for (const ParamChange &c : edit.changes) {
        if (c.paramIndex == -1)
            continue;
        PipeContext context;
        context.pipe = &record;
        if (const midilib::IPipe *engine = pipeImplementation(&record))
            engine->setParam(context, c.paramIndex, c.value);
    }
    return record;
}

// The merged list a text reads as, or false when it does not fit.
bool readList(const RangeValueValidator &validator, const QString &text, RangeEntries *entries)
{
    RangeValue value;
    if (!validator.parse(text, &value))
        return false;
    *entries = value.entries;
    return true;
}

// A list edit of the range filter stores the list as entered, count written last.
void checkListEdit(const pipe_t &record, const IParam &ranges, const RangeEntries &entries, bool notes)
{
    const ParamEdit edit = ranges.setValue(record, QVariant::fromValue(RangeValue(9, 0, 127, notes, entries)));
    const std::vector<uint8_t> packed = packRangeList(entries);
    if (packed.size() > 9) {
        check(edit.isNoChange());
        return;
    }
    check(edit.changes.size() == packed.size() + 2);
    check(edit.changes.front() == (ParamChange{2, 0}));
    check(edit.changes.back() == (ParamChange{2, int32_t(packed.size())}));
    const pipe_t after = applyEdit(record, edit);
    check(unpackRangeList(after) == entries);
    check(filter_range_get_drop_in_range(&after) == filter_range_get_drop_in_range(&record));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < kHeader)
        return 0;
    static const bool ready = (initPipeTypeTable(), registerValueConverters(), true);
    (void)ready;
    const bool notes = data[0] & 0x10;
    setNoteNamingStyle((data[0] >> 5) & 0x03);

    // The packed list exactly as the record may hold it.
    pipe_t record;
    if (notes)
        filter_range_notes_init(&record);
    else
        filter_range_cc_init(&record);
    std::memcpy(record.bytes, data + 1, 9);
    record.bytes[9] = data[0];

    const RangeEntries stored = unpackRangeList(record);
    check(stored.size() <= 9);
    for (const auto &e : stored)
        check(e.first <= 127 && e.second <= 127);
    check(unpackRangeList(data + 1, 200) == unpackRangeList(data + 1, 9));

    const RangeValueValidator listValidator(RangeValue(9, 0, 127, notes, {}));
    const QString shown = rangeListText(stored, notes);
    RangeEntries shownList;
    // Merging never needs more bytes than the stored list, so what is shown always reads back.
    check(readList(listValidator, shown, &shownList));
    RangeEntries merged = stored;
    normalizeRanges(merged);
    check(shownList == merged);

    const auto pipe = createEditorPipe(record);
    const IParam *ranges = pipe->params().size() == 3 ? pipe->params()[2] : nullptr;
    check(ranges && ranges->key(record) == QLatin1String("ranges"));
    check(ranges->displayValue(record).toString() == shown);
    checkListEdit(record, *ranges, shownList, notes);
    checkListEdit(record, *ranges, stored, notes);

    // Typed text: what reads stores and shows as itself.
    const QString typed = QString::fromUtf8(reinterpret_cast<const char *>(data + kHeader), int(size - kHeader));
    RangeEntries typedList;
    if (readList(listValidator, typed, &typedList)) {
        checkListEdit(record, *ranges, typedList, notes);
        RangeEntries again;
        check(readList(listValidator, rangeListText(typedList, notes), &again) && again == typedList);
    }

    // The channel set of the channel range filter.
    const uint16_t channels = uint16_t(data[10] | (data[11] << 8));
    const RangeEntries runs = channelMaskToRanges(channels);
    check(channelRangesToMask(runs) == channels);
    const RangeValueValidator channelValidator(RangeValue(16, 1, 16, false, {}));
    RangeEntries channelList;
    check(readList(channelValidator, rangeListText(runs, false), &channelList) && channelList == runs);
    pipe_t channelRecord;
    filter_range_channels_init(&channelRecord, 0);
    const auto channelPipe = createEditorPipe(channelRecord);
    const ParamEdit channelEdit = channelPipe->params()[2]->setValue(
        channelRecord, QVariant::fromValue(RangeValue(16, 1, 16, false, channelList)));
    const pipe_t channelsAfter = applyEdit(channelRecord, channelEdit);
    check(pipe_get_word2(&channelsAfter) == channels);
    RangeEntries typedChannels;
    if (readList(channelValidator, typed, &typedChannels)) {
        const ParamEdit edit = channelPipe->params()[2]->setValue(
            channelRecord, QVariant::fromValue(RangeValue(16, 1, 16, false, typedChannels)));
        const pipe_t after = applyEdit(channelRecord, edit);
        check(channelMaskToRanges(pipe_get_word2(&after)) == typedChannels);
    }
    return 0;
}
