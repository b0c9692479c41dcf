/*
 * Checks MicroScalePipe, the editor built for a micro scale record. It covers the order, keys and
 * names of the parameters; the slot list built from the owner's live device tunings; the Set
 * button that writes the base note's equal-tempered frequency; how stored depth and frequency are
 * clamped and shown; edits that are written even when unchanged; and the Invert bulk action.
 * microScale builds the records, createEditorPipe wraps them, and applied writes a ParamEdit back
 * into a copy of a record so the result can be read again.
 */
#include "kindfakes.h"
#include "printers.h"

#include "pipecore/floatbits.h"
#include "pipecore/records_microscale.h"
#include "pipes/editorpipefactory.h"
#include "pipes/microscalepipe.h"
#include "pipes/valuetypes.h"

#include <gtest/gtest.h>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_microscalepipe_test {

using namespace kindrig;

namespace {

// The default channel mask 0xFFFF enables all sixteen channel flags, which Invert later reads from
// word 0. The third init argument is always 2 here.
pipe_t microScale(uint8_t slot = 0, uint16_t channels = 0xFFFF)
{
    pipe_t p;
    micro_scale_init(&p, slot, 2, channels);
    return p;
}

// EXPECT_NE does not stop the test, so a missing parameter is reported with its index and yields
// an invalid QVariant instead of being dereferenced.
QVariant displayOf(const IModelPipe &pipe, const pipe_t &record, int32_t paramIndex)
{
    const IParam *param = paramAt(pipe, paramIndex);
    EXPECT_NE(param, nullptr) << paramIndex;
    return param ? param->displayValue(record) : QVariant();
}

} // namespace

TEST(MicroScalePipe, ParametersInOrder)
{
    const pipe_t record = microScale();
    const auto pipe = createEditorPipe(record);
    ASSERT_NE(dynamic_cast<MicroScalePipe *>(pipe.get()), nullptr);
    // The list order is not numeric: base note 19, frequency 20, the Set button 31 and always-send
    // 21 come between depth 2 and the channel flags 3 to 18. The keys follow the same order, so
    // key 3 is "baseNote".
    EXPECT_EQ(paramIndexes(*pipe),
              (std::vector<int32_t>{0, 1, 2, 19, 20, 31, 21, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
    const QStringList keys = paramKeys(*pipe, record);
    EXPECT_EQ(keys.mid(0, 9), (QStringList{"bypass", "scale", "pitchBendDepth", "baseNote", "baseFrequency",
                                           "autoFrequency", "alwaysSendPitchBend", "useCh1", "useCh2"}));
    EXPECT_EQ(keys.last(), QStringLiteral("useCh16"));
    EXPECT_EQ(paramAt(*pipe, 18)->name(record), QStringLiteral("Use Ch 16"));
    EXPECT_EQ(paramAt(*pipe, 2)->name(record), QStringLiteral("Pitch Bend Depth"));
    EXPECT_EQ(paramAt(*pipe, 31)->name(record), QStringLiteral("Auto Frequency"));
    // The Set button is not mappable, and it holds no stored value, as
    // SetWritesTheBaseNotesEqualTemperedFrequency shows.
    EXPECT_FALSE(paramAt(*pipe, 31)->isMappable());
    EXPECT_TRUE(paramAt(*pipe, 20)->isMappable());
    EXPECT_EQ(paramAt(*pipe, 19)->ordinal(), 1);
    EXPECT_EQ(paramAt(*pipe, 7)->ordinal(), 7);
    EXPECT_EQ(pipe->bulkActions(), (QStringList{"Enable All", "Disable All", "Invert"}));
}

TEST(MicroScalePipe, SlotListNamesTheHubsMicrotuningsOrPlaceholders)
{
    FakeLiveDeviceInfo offline;
    offline.connected = false;
    FakeLiveDeviceInfo hub;
    // An empty second entry is labelled "2: None", while the fourth, whose name is an empty
    // QString, is labelled "4: " with nothing after the colon.
    hub.tunings = {{QStringLiteral("Just"), {100.f}},
                   {},
                   {QStringLiteral("Pythagorean"), {90.f, 204.f}},
                   {QString(), {50.f}}};
    FakeOwner offlineOwner;
    offlineOwner.live = &offline;
    FakeOwner hubOwner;
    hubOwner.live = &hub;
    FakeOwner headless;

    const QStringList placeholders{"1: None", "2: None", "3: None", "4: None",
                                   "5: None", "6: None", "7: None", "8: None"};
    struct Case
    {
        const char *name;
        IEditorPipeOwner *owner;
        uint8_t slot;
        QStringList labels;
        QString shown;
    };
    // The offline hub, a null owner and an owner with no live facts all fall back to the same
    // eight placeholders.
    const Case cases[] = {
        {"no hub", &offlineOwner, 0, placeholders, "1: None"},
        {"no owner", nullptr, 7, placeholders, "8: None"},
        {"owner without live facts", &headless, 1, placeholders, "2: None"},
        {"hub", &hubOwner, 2, {"1: Just", "2: None", "3: Pythagorean", "4: "}, "3: Pythagorean"},
        // Shown as well, so the list holds what is stored.
        {"slot past the hub's count", &hubOwner, 6, {"1: Just", "2: None", "3: Pythagorean", "4: ", "7: None"},
         "7: None"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const pipe_t record = microScale(c.slot);
        const auto pipe = createEditorPipe(record, c.owner);
        const ComboValue choice = ComboValue::fromVariant(paramAt(*pipe, 1)->value(record));
        // Every slot the record can name is an option (pipe JSON writes and reads any), those the
        // list does not name hidden.
        QStringList shown;
        // Only the visible options are collected, so hidden slots are absent from the list
        // compared below.
        for (int i = 0; i < choice.labels.size(); ++i) {
            if (choice.isVisible(i))
                shown.append(choice.labels.at(i));
        }
        EXPECT_EQ(shown, c.labels);
        QStringList tokens;
        for (int i = 1; i <= 256; ++i)
            tokens.append(QStringLiteral("slot%1").arg(i));
        // The tokens slot1 to slot256 and the 256 labels are the same in every case, whatever the
        // hub reports.
        EXPECT_EQ(choice.tokens, tokens);
        EXPECT_EQ(choice.labels.size(), 256);
        EXPECT_EQ(choice.selected, c.slot);
        EXPECT_EQ(displayOf(*pipe, record, 1).toString(), c.shown);
        EXPECT_EQ(paramAt(*pipe, 1)->valueToolTip(record).toString(), c.shown);
    }
}

TEST(MicroScalePipe, SetWritesTheBaseNotesEqualTemperedFrequency)
{
    struct Case
    {
        uint8_t baseNote;
        float frequency;
        const char *shown;
    };
    const Case cases[] = {
        {69, 440.0f, "440.000000"},
        {60, 261.62558f, "261.625580"},
        {81, 880.0f, "880.000000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.baseNote);
        pipe_t record = microScale();
        micro_scale_set_base_note(&record, c.baseNote);
        // The stored frequency is set to 1.0 first, so the frequency Set writes always differs
        // from it.
        pipe_set_dword4(&record, float_to_bits(1.0f));
        const auto pipe = createEditorPipe(record);
        EXPECT_EQ(ButtonValue::fromVariant(displayOf(*pipe, record, 31)), ButtonValue("Set"));
        EXPECT_FALSE(paramAt(*pipe, 31)->value(record).isValid());

        const ParamEdit edit = paramAt(*pipe, 31)->setValue(record, true);
        // The edit targets parameter 20 and carries the float's bits as an int32. For example,
        // note 81 is an octave above 69 and gives 880.
        EXPECT_EQ(edit, ParamEdit(20, int32_t(float_to_bits(c.frequency))));
        const pipe_t after = applied(record, edit);
        EXPECT_EQ(displayOf(*pipe, after, 20).toString(), QLatin1String(c.shown));
        EXPECT_EQ(RealValue::fromVariant(paramAt(*pipe, 20)->value(after)).value, double(c.frequency));
        // Pressing with false produces no edit.
        EXPECT_EQ(paramAt(*pipe, 31)->setValue(record, false), ParamEdit::none());
    }
    EXPECT_EQ(noteFrequency(69), 440.0f);
    EXPECT_EQ(noteFrequency(60), MICRO_SCALE_DEFAULT_BASE_FREQUENCY);
}

TEST(MicroScalePipe, ValuesAndTexts)
{
    struct Case
    {
        const char *name;
        uint8_t depthByte;
        float frequency;
        IntegerValue depth;
        const char *depthText;
        RealValue shownFrequency;
        const char *frequencyText;
    };
    // The lower frequency bound is 0.1f widened to double, so it compares equal to the limit the
    // pipe reports.
    const double low = double(0.1f);
    // The depth shown is the stored byte plus one (0 gives 1, 1 gives 2), clamped to 63, and byte
    // 255 gives 1. The frequency value is clamped to 0.1 to 22000, but the text shows the stored
    // number, so 30000 reads back as 22000 yet shows "30000.000000".
    const Case cases[] = {
        {"one semitone", 0, 261.62558f, {1, 1, 63}, "1 semitone", {double(261.62558f), low, 22000, 1, 6}, "261.625580"},
        {"two semitones", 1, 0.0f, {2, 1, 63}, "2 semitones", {low, low, 22000, 1, 6}, "0.000000"},
        {"depth above 63", 99, 30000.0f, {63, 1, 63}, "63 semitones", {22000, low, 22000, 1, 6}, "30000.000000"},
        {"byte 255 reads as depth 0", 255, 440.0f, {1, 1, 63}, "1 semitone", {440, low, 22000, 1, 6}, "440.000000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pipe_t record = microScale();
        pipe_set_byte3(&record, c.depthByte);
        pipe_set_dword4(&record, float_to_bits(c.frequency));
        const auto pipe = createEditorPipe(record);
        EXPECT_EQ(IntegerValue::fromVariant(paramAt(*pipe, 2)->value(record)), c.depth);
        EXPECT_EQ(displayOf(*pipe, record, 2).toString(), QLatin1String(c.depthText));
        EXPECT_EQ(RealValue::fromVariant(paramAt(*pipe, 20)->value(record)), c.shownFrequency);
        EXPECT_EQ(displayOf(*pipe, record, 20).toString(), QLatin1String(c.frequencyText));
    }

    // A mask of 0x0003 enables only channels 1 and 2, so flag 4 is Yes and flag 5 is No. Bit 8.7
    // is the always-send flag, parameter 21.
    pipe_t record = microScale(0, 0x0003);
    pipe_set_bit8_7(&record, 1);
    micro_scale_set_base_note(&record, 64);
    const auto pipe = createEditorPipe(record);
    EXPECT_EQ(BoolValue::fromVariant(paramAt(*pipe, 21)->value(record)), BoolValue(true, "Yes", "No"));
    EXPECT_EQ(BoolValue::fromVariant(paramAt(*pipe, 4)->value(record)), BoolValue(true, "Yes", "No"));
    EXPECT_EQ(BoolValue::fromVariant(paramAt(*pipe, 5)->value(record)), BoolValue(false, "Yes", "No"));
    EXPECT_EQ(NoteValue::fromVariant(paramAt(*pipe, 19)->value(record)), NoteValue(64, 0, 127, NoteValue::NoteWithOctave, -1, 0));
}

TEST(MicroScalePipe, EditsAreWrittenWithoutComparing)
{
    pipe_t record = microScale(2);
    const auto pipe = createEditorPipe(record);
    struct Case
    {
        const char *name;
        int32_t paramIndex;
        QVariant value;
        ParamEdit edit;
    };
    // Storing a slot of 2 or a depth of 2 that matches the record still produces an edit. The
    // frequency edit carries the float's bits, as Set does.
    const Case cases[] = {
        {"same slot", 1, QVariant::fromValue(ComboValue({}, {}, 2)), ParamEdit(1, 2)},
        {"depth", 2, QVariant::fromValue(IntegerValue(12, 1, 63)), ParamEdit(2, 12)},
        {"same depth", 2, QVariant::fromValue(IntegerValue(2, 1, 63)), ParamEdit(2, 2)},
        {"channel flag", 3, QVariant::fromValue(BoolValue(true)), ParamEdit(3, 1)},
        {"always send", 21, QVariant::fromValue(BoolValue(false)), ParamEdit(21, 0)},
        {"base note", 19, QVariant::fromValue(NoteValue(72, 0, 127)), ParamEdit(19, 72)},
        {"frequency", 20, QVariant::fromValue(RealValue(440, 0.1, 22000, 1, 6)), ParamEdit(20, int32_t(float_to_bits(440.f)))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(paramAt(*pipe, c.paramIndex)->setValue(record, c.value), c.edit);
    }
}

TEST(MicroScalePipe, InvertFlipsTheChannelFlags)
{
    const pipe_t record = microScale(0, 0x0003);
    const auto pipe = createEditorPipe(record);
    // With only channels 1 and 2 enabled, Invert clears flags 3 and 4 and sets 5 to 18, which
    // leaves word 0 at 0xFFFC.
    ParamEdit expected{{3, 0}, {4, 0}};
    for (int32_t i = 5; i <= 18; ++i)
        expected.add(i, 1);
    const ParamEdit edit = pipe->applyBulkAction(record, QStringLiteral("Invert"));
    EXPECT_EQ(edit, expected);
    const pipe_t after = applied(record, edit);
    EXPECT_EQ(pipe_get_word0(&after), 0xFFFC);
}

} // namespace file_microscalepipe_test
