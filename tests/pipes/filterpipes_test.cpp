/*
 * Tests the editor pipes of the filter records: the message-kind filter, the channel filter, the
 * note and controller range filters and the channel range filter. Each test builds a record with a
 * small init helper, gets its editor pipe from createEditorPipe, and reads parameters by ordinal
 * through paramOf to check names, keys, values and shown text. Edits come back from setValue or
 * applyBulkAction as ParamEdit lists of (ordinal, value) changes. applyThroughEngine applies them
 * and returns the new record and the writes made, so each test can read the result back. Range
 * lists start as typed text that the parameter's own validator parses.
 */
#include "editorkindcheck.h"
#include "printers.h"

#include "pipecore/records_filter.h"
#include "pipes/filterchannelpipe.h"
#include "pipes/filterrangechannelpipe.h"
#include "pipes/filterrangepipe.h"
#include "pipes/filtertypepipe.h"
#include "pipes/rangelistcodec.h"
#include "pipes/rangevaluevalidator.h"

#include <gtest/gtest.h>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_filterpipes_test {

namespace {

using kindcheck::applyThroughEngine;
using kindcheck::NamingStyle;
using kindcheck::paramOf;
using kindcheck::shownText;

// In the cases below, bit i-1 of the mask is switch i: 0x1000 sets bit 12, which shows as Clock at
// ordinal 13, and 0x20000 sets bit 17, which shows as Reset at ordinal 18.
pipe_t typeFilter(uint32_t mask)
{
    pipe_t p;
    filter_type_init(&p, mask);
    return p;
}

// Bit i-1 is channel i, so 0x8001 turns on channels 1 and 16.
pipe_t channelFilter(uint16_t mask)
{
    pipe_t p;
    filter_channel_init(&p, mask);
    return p;
}

// The note type picks the note init and every other type the controller init. The packed bytes go
// in unchanged, and the count written is the number of packed bytes. Drop-in-range defaults to
// true, which shows as "Yes".
pipe_t rangeFilter(uint8_t type, std::vector<uint8_t> packed = {}, bool drop = true)
{
    pipe_t p;
    if (type == PIPE_TYPE_NOTE_RANGE_FILTER)
        filter_range_notes_init(&p);
    else
        filter_range_cc_init(&p);
    // Zero-filled so that the bytes after the list are 0 and not left over from the stack.
    uint8_t bytes[FILTER_RANGE_MAX_BYTES] = {};
    for (size_t i = 0; i < packed.size() && i < FILTER_RANGE_MAX_BYTES; ++i)
        bytes[i] = packed[i];
    filter_range_set_ranges(&p, bytes);
    filter_range_set_count(&p, uint32_t(packed.size()));
    filter_range_set_drop_in_range(&p, drop);
    return p;
}

pipe_t channelRangeFilter(uint16_t channels)
{
    pipe_t p;
    filter_range_channels_init(&p, channels);
    return p;
}

// The list a user types, read by the validator of the parameter's own value.
QVariant typedList(const IParam &param, const pipe_t &record, const char *text)
{
    // The validator is built from the parameter's current value, so it parses with that
    // parameter's limits: 0-127 for notes and controllers, 1-16 for channels. If parsing fails,
    // the test records a failure naming the text and goes on with an empty list.
    const RangeValueValidator validator(RangeValue::fromVariant(param.value(record)));
    RangeValue list;
    EXPECT_TRUE(validator.parse(QString::fromLatin1(text), &list)) << text;
    return QVariant::fromValue(list);
}

QVariant yesNo(bool value)
{
    // Parameter values compare equal to this only with the same "Yes" and "No" labels.
    return QVariant::fromValue(BoolValue(value, "Yes", "No"));
}

TEST(FilterTypePipe, NamesKeysAndValuesFollowTheMessageKinds)
{
    const pipe_t record = typeFilter(0x1000); // Clock only
    const auto pipe = createEditorPipe(record);
    ASSERT_NE(dynamic_cast<FilterTypePipe *>(pipe.get()), nullptr);
    // Switch ordinals 1 to 18 are the message kinds, so ordinal 19 is the first one past them.
    ASSERT_EQ(pipe->params().size(), 19u);
    struct Case { int32_t paramIndex; const char *name; const char *key; const char *text; };
    const Case cases[] = {
        {1, "Note On", "noteOn", "No"},
        {2, "Note Off", "noteOff", "No"},
        {7, "Poly Aftertouch", "polyAftertouch", "No"},
        {8, "Sysex", "sysex", "No"},
        {9, "MIDI Timecode", "MIDITimecode", "No"},
        {13, "Clock", "clock", "Yes"},
        {17, "Active Sensing", "activeSensing", "No"},
        {18, "Reset", "reset", "No"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.paramIndex);
        const IParam *param = paramOf(*pipe, c.paramIndex);
        ASSERT_NE(param, nullptr);
        EXPECT_EQ(param->ordinal(), c.paramIndex);
        EXPECT_EQ(param->flags(), 0u);
        EXPECT_TRUE(param->isMappable());
        EXPECT_EQ(param->name(record), QString::fromLatin1(c.name));
        EXPECT_EQ(param->key(record), QString::fromLatin1(c.key));
        EXPECT_EQ(param->value(record), yesNo(QString::fromLatin1(c.text) == QLatin1String("Yes")));
        EXPECT_EQ(shownText(record, c.paramIndex), QString::fromLatin1(c.text));
    }

    FilterTypePipe kind;
    // A parameter one past the last switch must give an empty name and key, an invalid value, and
    // no change when written.
    const BaseParam stray(19, 0, 19, &kind);
    EXPECT_TRUE(stray.name(record).isEmpty());
    EXPECT_TRUE(stray.key(record).isEmpty());
    EXPECT_FALSE(stray.value(record).isValid());
    EXPECT_TRUE(stray.setValue(record, yesNo(true)).isNoChange());
}

TEST(FilterPipes, SwitchEditsWriteOnlyChangesAndReadBack)
{
    struct Case { const char *name; pipe_t record; int32_t paramIndex; bool input; ParamEdit edit; const char *text; };
    // Writing a switch's current value gives an empty edit. Writing the other value gives one
    // change at the switch's own ordinal: 1 for true, 0 for false.
    const Case cases[] = {
        {"kind filter drops clock", typeFilter(0), 13, true, {{13, 1}}, "Yes"},
        {"kind filter passes note on again", typeFilter(0x1), 1, false, {{1, 0}}, "No"},
        {"kind filter unchanged", typeFilter(0x20000), 18, true, {}, "Yes"},
        {"channel filter drops channel 16", channelFilter(0), 16, true, {{16, 1}}, "Yes"},
        {"channel filter unchanged", channelFilter(0x0004), 3, true, {}, "Yes"},
        {"note range filter keeps in range", rangeFilter(PIPE_TYPE_NOTE_RANGE_FILTER), 1, false, {{1, 0}}, "No"},
        {"cc range filter unchanged", rangeFilter(PIPE_TYPE_CC_RANGE_FILTER), 1, true, {}, "Yes"},
        {"channel range filter keeps in range", channelRangeFilter(1), 1, false, {{1, 0}}, "No"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto pipe = createEditorPipe(c.record);
        const IParam *param = paramOf(*pipe, c.paramIndex);
        ASSERT_NE(param, nullptr);
        const ParamEdit edit = param->setValue(c.record, yesNo(c.input));
        EXPECT_EQ(edit, c.edit);
        // Reading the shown text after the engine write checks that the change reached the same
        // bit the parameter reads.
        const pipe_t after = applyThroughEngine(c.record, edit).record;
        EXPECT_EQ(shownText(after, c.paramIndex), QString::fromLatin1(c.text));
    }
}

TEST(FilterChannelPipe, NamesChannelsOneToSixteen)
{
    const pipe_t record = channelFilter(0x8001);
    const auto pipe = createEditorPipe(record);
    ASSERT_NE(dynamic_cast<FilterChannelPipe *>(pipe.get()), nullptr);
    ASSERT_EQ(pipe->params().size(), 17u);
    struct Case { int32_t paramIndex; const char *name; const char *key; const char *text; };
    const Case cases[] = {
        {1, "Channel 1", "channel1", "Yes"},
        {2, "Channel 2", "channel2", "No"},
        {10, "Channel 10", "channel10", "No"},
        {16, "Channel 16", "channel16", "Yes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.paramIndex);
        const IParam *param = paramOf(*pipe, c.paramIndex);
        ASSERT_NE(param, nullptr);
        EXPECT_EQ(param->name(record), QString::fromLatin1(c.name));
        EXPECT_EQ(param->key(record), QString::fromLatin1(c.key));
        EXPECT_EQ(shownText(record, c.paramIndex), QString::fromLatin1(c.text));
    }
    FilterChannelPipe kind;
    const BaseParam stray(17, 0, 17, &kind);
    EXPECT_TRUE(stray.name(record).isEmpty());
    EXPECT_FALSE(stray.value(record).isValid());
}

TEST(FilterPipes, BulkActionsCoverTheSwitches)
{
    struct Case { const char *name; pipe_t record; const char *action; int first; int last; int zeroAt; int value; };
    const Case cases[] = {
        // Invert with only Clock dropped: 0 for Clock, 1 for every other kind.
        {"invert kinds", typeFilter(0x1000), "Invert", 1, 18, 13, 1},
        {"enable all channels when all are set", channelFilter(0xFFFF), "Enable All", 1, 16, -1, 1},
        {"disable all kinds", typeFilter(0), "Disable All", 1, 18, -1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto pipe = createEditorPipe(c.record);
        EXPECT_EQ(pipe->bulkActions(), (QStringList{"Enable All", "Disable All", "Invert"}));
        const ParamEdit edit = pipe->applyBulkAction(c.record, QString::fromLatin1(c.action));
        ParamEdit expected;
        // A zeroAt of -1 never matches an ordinal, so every switch gets the same value.
        for (int i = c.first; i <= c.last; ++i)
            expected.add(i, i == c.zeroAt ? 0 : c.value);
        EXPECT_EQ(edit, expected);
    }
    const pipe_t clockOnly = typeFilter(0x1000);
    const ParamEdit invert = createEditorPipe(clockOnly)->applyBulkAction(clockOnly, QStringLiteral("Invert"));
    const pipe_t inverted = applyThroughEngine(clockOnly, invert).record;
    // Inverting sets bits 0-17 except bit 12, the Clock bit: 0x3FFFF minus 0x1000 is 0x3EFFF.
    EXPECT_EQ(filter_type_get_mask(&inverted), 0x3EFFFu);
}

TEST(FilterRangePipe, TypesChooseNotesOrControllers)
{
    struct Case { uint8_t type; bool notes; };
    for (const auto &c : {Case{PIPE_TYPE_NOTE_RANGE_FILTER, true}, Case{PIPE_TYPE_CC_RANGE_FILTER, false}}) {
        SCOPED_TRACE(int(c.type));
        const pipe_t record = rangeFilter(c.type);
        const auto pipe = createEditorPipe(record);
        const auto *kind = dynamic_cast<FilterRangePipe *>(pipe.get());
        ASSERT_NE(kind, nullptr);
        EXPECT_EQ(kind->notes(), c.notes);
        ASSERT_EQ(pipe->params().size(), 3u);
        const IParam *drop = paramOf(*pipe, 1);
        const IParam *ranges = paramOf(*pipe, 2);
        EXPECT_EQ(drop->name(record), QStringLiteral("Drop in range"));
        EXPECT_EQ(drop->key(record), QStringLiteral("dropInRange"));
        EXPECT_TRUE(drop->isMappable());
        EXPECT_EQ(ranges->name(record), QStringLiteral("Ranges"));
        EXPECT_EQ(ranges->key(record), QStringLiteral("ranges"));
        // Only the list parameter is flagged NotMappable. The drop switch stays mappable.
        EXPECT_EQ(ranges->flags(), uint32_t(BaseParam::NotMappable));
        EXPECT_FALSE(ranges->isMappable());
        // An empty stored list reads back as a RangeValue with no ranges, and it is shown as
        // "None".
        EXPECT_EQ(ranges->value(record), QVariant::fromValue(RangeValue(9, 0, 127, c.notes, {})));
        EXPECT_EQ(ranges->displayValue(record).toString(), QStringLiteral("None"));
        EXPECT_TRUE(pipe->bulkActions().isEmpty());
    }
}

// The list is written whole: the count to 0, the packed bytes, then the count, even when the
// list does not change; the record then reads back as the text entered.
TEST(FilterRangePipe, ListEditsPackTheListWithTheCountLast)
{
    const NamingStyle style(2); // middle C is C4
    struct Case {
        const char *name;
        pipe_t record;
        const char *input;
        ParamEdit edit;
        const char *text;
    };
    // Ordinal 2 takes the count writes, and the list bytes go to ordinals 3 and up. A range puts
    // its start with the high bit set, then its end: 64-67 packs as 0xC0 (0x80 | 64) and 67, so
    // "60, 64-67" is three bytes and a count of 3. Clearing writes only the count twice, 0 then 0.
    // With middle C as C4, C9-G9 is 120-127 and packs as 0xF8, 127.
    const Case cases[] = {
        {"note and range", rangeFilter(PIPE_TYPE_NOTE_RANGE_FILTER), "60, 64-67",
         {{2, 0}, {3, 60}, {4, 0xC0}, {5, 67}, {2, 3}}, "C4, E4-G4"},
        {"note names typed", rangeFilter(PIPE_TYPE_NOTE_RANGE_FILTER), "c4,e4-g4",
         {{2, 0}, {3, 60}, {4, 0xC0}, {5, 67}, {2, 3}}, "C4, E4-G4"},
        {"the same list again", rangeFilter(PIPE_TYPE_NOTE_RANGE_FILTER, {60, 0xC0, 67}), "C4, E4-G4",
         {{2, 0}, {3, 60}, {4, 0xC0}, {5, 67}, {2, 3}}, "C4, E4-G4"},
        {"cleared", rangeFilter(PIPE_TYPE_NOTE_RANGE_FILTER, {60, 0xC0, 67}), "", {{2, 0}, {2, 0}}, "None"},
        {"controllers merge and sort", rangeFilter(PIPE_TYPE_CC_RANGE_FILTER), "7, 1-4, 5",
         {{2, 0}, {3, 0x81}, {4, 5}, {5, 7}, {2, 3}}, "1-5, 7"},
        {"nine single values fill the list", rangeFilter(PIPE_TYPE_CC_RANGE_FILTER), "1,3,5,7,9,11,13,15,17",
         {{2, 0}, {3, 1}, {4, 3}, {5, 5}, {6, 7}, {7, 9}, {8, 11}, {9, 13}, {10, 15}, {11, 17}, {2, 9}},
         "1, 3, 5, 7, 9, 11, 13, 15, 17"},
        {"top of the note range", rangeFilter(PIPE_TYPE_NOTE_RANGE_FILTER), "C9-G9",
         {{2, 0}, {3, 0xF8}, {4, 127}, {2, 2}}, "C9-G9"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto pipe = createEditorPipe(c.record);
        const IParam *ranges = paramOf(*pipe, 2);
        const ParamEdit edit = ranges->setValue(c.record, typedList(*ranges, c.record, c.input));
        EXPECT_EQ(edit, c.edit);
        const kindcheck::EngineResult result = applyThroughEngine(c.record, edit);
        // The engine must perform every write in order, including the repeated count write, and
        // nothing more.
        EXPECT_EQ(result.writes, c.edit.changes);
        EXPECT_EQ(shownText(result.record, 2), QString::fromLatin1(c.text));
        // The tooltip shows the same text as the displayed value.
        EXPECT_EQ(ranges->valueToolTip(result.record).toString(), QString::fromLatin1(c.text));
    }
}

TEST(FilterRangePipe, AListPastNineBytesChangesNothing)
{
    const pipe_t record = rangeFilter(PIPE_TYPE_CC_RANGE_FILTER, {1, 2});
    const auto pipe = createEditorPipe(record);
    const IParam *ranges = paramOf(*pipe, 2);
    // Five two-value ranges need ten bytes.
    const RangeValue tooLong(9, 0, 127, false, {{0, 1}, {3, 4}, {6, 7}, {9, 10}, {12, 13}});
    // A list that does not fit in nine bytes is refused whole; it is not cut down to fit.
    EXPECT_TRUE(ranges->setValue(record, QVariant::fromValue(tooLong)).isNoChange());
    // Four ranges and one value fit exactly.
    const RangeValue fits(9, 0, 127, false, {{0, 1}, {3, 4}, {6, 7}, {9, 10}, {12, 12}});
    const ParamEdit edit = ranges->setValue(record, QVariant::fromValue(fits));
    // Eleven changes: the count reset, nine bytes, and the final count of 9.
    ASSERT_EQ(edit.changes.size(), 11u);
    EXPECT_EQ(edit.changes.back(), (ParamChange{2, 9}));
    EXPECT_EQ(shownText(applyThroughEngine(record, edit).record, 2), QStringLiteral("0-1, 3-4, 6-7, 9-10, 12"));
}

TEST(FilterRangePipe, ToolTipsShowTheDisplayedValue)
{
    // The stored bytes 1, 0x83, 9 read as the single value 1 and then the range 3-9.
    const pipe_t record = rangeFilter(PIPE_TYPE_CC_RANGE_FILTER, {1, 0x83, 9});
    const auto pipe = createEditorPipe(record);
    EXPECT_EQ(paramOf(*pipe, 2)->valueToolTip(record).toString(), QStringLiteral("1, 3-9"));
    EXPECT_EQ(paramOf(*pipe, 1)->valueToolTip(record), yesNo(true));
    FilterRangePipe kind(false);
    // Ordinal 12 is past both parameters of a range filter, so reads are invalid and writes do
    // nothing.
    const BaseParam stray(12, 0, 12, &kind);
    EXPECT_FALSE(stray.valueToolTip(record).isValid());
    EXPECT_FALSE(stray.displayValue(record).isValid());
    EXPECT_TRUE(stray.setValue(record, QVariant::fromValue(RangeValue())).isNoChange());
}

TEST(FilterRangeChannelPipe, ChannelSetsShowAsRangesAndWriteAsOneWord)
{
    struct Case {
        const char *name;
        uint16_t channels;
        const char *input;
        ParamEdit edit;
        const char *text;
    };
    // The channel set is stored as one 16-bit word, with bit i-1 for channel i; 0x0087 is channels
    // 1-3 and 8. The same set typed in another order or form gives no edit. A changed set writes
    // the whole word in a single change at ordinal 2.
    const Case cases[] = {
        {"the same set gives no change", 0x0087, "1-3, 8", {}, "1-3, 8"},
        {"the same set typed otherwise", 0x0087, "8,3,1-2", {}, "1-3, 8"},
        {"all channels", 0x0087, "1-16", {{2, 0xFFFF}}, "1-16"},
        {"none", 0x0087, "", {{2, 0}}, "None"},
        {"both ends", 0x0000, "16, 1", {{2, 0x8001}}, "1, 16"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const pipe_t record = channelRangeFilter(c.channels);
        const auto pipe = createEditorPipe(record);
        ASSERT_NE(dynamic_cast<FilterRangeChannelPipe *>(pipe.get()), nullptr);
        const IParam *ranges = paramOf(*pipe, 2);
        EXPECT_FALSE(ranges->isMappable());
        EXPECT_EQ(ranges->value(record),
                  QVariant::fromValue(RangeValue(16, 1, 16, false, channelMaskToRanges(c.channels))));
        const ParamEdit edit = ranges->setValue(record, typedList(*ranges, record, c.input));
        EXPECT_EQ(edit, c.edit);
        EXPECT_EQ(shownText(applyThroughEngine(record, edit).record, 2), QString::fromLatin1(c.text));
    }
}

TEST(FilterRangeChannelPipe, ShowsTheStoredSetAndDropFlag)
{
    pipe_t record = channelRangeFilter(0x0087);
    const auto pipe = createEditorPipe(record);
    EXPECT_EQ(paramOf(*pipe, 2)->displayValue(record).toString(), QStringLiteral("1-3, 8"));
    EXPECT_EQ(shownText(record, 1), QStringLiteral("Yes"));
    // Clearing byte 0 turns the drop flag off, so the flag shows "No".
    pipe_set_byte0(&record, 0);
    EXPECT_EQ(shownText(record, 1), QStringLiteral("No"));
    EXPECT_EQ(paramOf(*pipe, 1)->name(record), QStringLiteral("Drop in range"));
    EXPECT_EQ(paramOf(*pipe, 2)->key(record), QStringLiteral("ranges"));
    // An empty channel word shows as "None".
    EXPECT_EQ(shownText(channelRangeFilter(0), 2), QStringLiteral("None"));
}

} // namespace

} // namespace file_filterpipes_test
