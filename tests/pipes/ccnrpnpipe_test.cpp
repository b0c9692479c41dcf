/*
 * Checks the editor pipe that createEditorPipe builds for CC, NRPN and RPN records: the rows it
 * lists and their order, names, keys and flags, how Min and Max convert by resolution, which rows
 * are available, what each row depends on, and the live rows that show a hub value per channel.
 * Each test builds a record with the C setters, makes a pipe from it, and reads rows with value()
 * or edits them with setValue(); an edit that writes is applied to the record and read back. Live
 * rows take their number from the pipe's shared per-channel live params rather than from the
 * record, so setLive must run before they are read.
 */
#include "kindfakes.h"
#include "printers.h"

#include "pipecore/records_cc.h"
#include "pipes/baseparam.h"
#include "pipes/ccnrpnpipe.h"
#include "pipes/ccpipe.h"
#include "pipes/editorpipefactory.h"
#include "pipes/parameterexpression.h"
#include "pipes/valuetypes.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_ccnrpnpipe_test {

using namespace kindrig;

namespace {

// Builds a CC record with the modifier bit as given. Without a range it keeps the one cc_init
// sets. The channel is stored from zero: channel 0 shows as Ch. 1 and channel 3 as Ch. 4.
pipe_t ccRecord(bool modifier, const cc_range_t *range = nullptr, uint8_t channel = 0)
{
    pipe_t p;
    cc_init(&p, modifier);
    if (range)
        cc_set_range(&p, *range);
    cc_set_channel(&p, channel);
    return p;
}

// rpnOrNrpn: 0 RPN (type 36), 1 NRPN (type 37).
pipe_t parameterRecord(int rpnOrNrpn, bool modifier, const cc_range_t *range = nullptr)
{
    // Unlike ccRecord, it sets no channel, so the record keeps whatever cc_nrpn_init stores.
    pipe_t p;
    cc_nrpn_init(&p, rpnOrNrpn, modifier);
    if (range)
        cc_set_range(&p, *range);
    return p;
}

// Row indexes 20 to 67 are three live rows (coarse, fine, 14-bit) for each of the sixteen
// channels, so channel n's coarse row is 20 + 3 * (n - 1). For example, Ch. 3 fine is 27 and Ch.
// 16 14-bit is 67. Every list in these tests ends with them.
std::vector<int32_t> liveRows()
{
    std::vector<int32_t> rows;
    for (int32_t i = 20; i <= 67; ++i)
        rows.push_back(i);
    return rows;
}

// Takes the head by value, so a braced list can be passed and extended in place.
std::vector<int32_t> concat(std::vector<int32_t> head, const std::vector<int32_t> &tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Looks the row up by its parameter index, not by its position in params(). A missing row fails
// the check but returns a default IntegerValue, so the caller's comparison fails instead of
// dereferencing null.
IntegerValue integerOf(const IModelPipe &pipe, const pipe_t &record, int32_t paramIndex)
{
    const IParam *param = paramAt(pipe, paramIndex);
    EXPECT_NE(param, nullptr) << paramIndex;
    return param ? IntegerValue::fromVariant(param->value(record)) : IntegerValue();
}

// The pipe's sixteen 14-bit live rows, as the properties model fills them from the hub.
void setLive(const IModelPipe &pipe, int channel, int32_t value)
{
    // The live params belong to the pipe's CCPipeShared side. The channel is the zero-based index
    // into channelLiveParams, so setLive(pipe, 2, v) feeds Ch. 3. An ASSERT here leaves only this
    // helper, not the calling test.
    auto *shared = dynamic_cast<const CCPipeShared *>(&pipe);
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(shared->channelLiveParams[size_t(channel)], nullptr);
    shared->channelLiveParams[size_t(channel)]->liveValue = value;
}

// Installs a catalog for as long as the object lives and removes it on destruction, so no later
// test sees it.
class CatalogScope
{
public:
    // Names every CC record "Cutoff".
    CatalogScope()
    {
        // Only parameterName answers; every product lookup reports nothing found.
        class Catalog : public IParameterCatalog
        {
        public:
            bool productName(uint16_t, CatalogProduct *) const override { return false; }
            bool findProduct(const CatalogProduct &, uint16_t *) const override { return false; }
            QString errorString() const override { return {}; }
            QString parameterName(const pipe_t &pipe) const override
            {
                return pipe_get_type(&pipe) == PIPE_TYPE_CC ? QStringLiteral("Cutoff") : QString();
            }
        };
        setParameterCatalog(std::make_unique<Catalog>());
    }
    ~CatalogScope() { setParameterCatalog(nullptr); }
};

} // namespace

// A generator CC record lists the catalog row (index -1) right after bypass only when its owner is
// shown; a headless owner or no owner leaves it out. It has no Param 14bit (3), no Use Incoming
// Ch. (4) and no value controller rows (8 to 15).
TEST(CCPipe, GeneratorListsItsParametersInOrderWithTheCatalogRowOnlyWhenShown)
{
    CatalogScope catalog;
    const pipe_t record = ccRecord(false);
    FakeOwner shown;
    shown.shown = true;
    const auto pipe = createEditorPipe(record, &shown);
    ASSERT_NE(dynamic_cast<CCPipe *>(pipe.get()), nullptr);
    EXPECT_EQ(paramIndexes(*pipe), concat({0, -1, 16, 1, 2, 6, 7, 5, 17, 18, 19}, liveRows()));

    const QStringList keys = paramKeys(*pipe, record);
    const QStringList head{"bypass", "parameter", "resolution", "CCMSB", "CCLSB", "min", "max", "channel",
                           "selectedCh1ValueCoarse", "selectedCh1ValueFine", "selectedCh1Value14bit",
                           "ch1ValueCoarse", "ch1ValueFine", "ch1Value14bit", "ch2ValueCoarse"};
    EXPECT_EQ(keys.mid(0, head.size()), head);
    EXPECT_EQ(keys.last(), QStringLiteral("ch16Value14bit"));

    // params() is by position, so position 1 is the catalog row, while paramAt(1) finds the row
    // whose index is 1, CC MSB.
    const IParam *catalogRow = pipe->params()[1];
    EXPECT_EQ(catalogRow->name(record), QStringLiteral("Parameter"));
    EXPECT_EQ(catalogRow->displayValue(record).toString(), QStringLiteral("Cutoff"));
    EXPECT_EQ(catalogRow->flags(), 0x81u);
    EXPECT_EQ(paramAt(*pipe, 1)->name(record), QStringLiteral("CC MSB"));
    EXPECT_EQ(paramAt(*pipe, 2)->name(record), QStringLiteral("CC LSB"));

    FakeOwner headless;
    EXPECT_EQ(paramIndexes(*createEditorPipe(record, &headless)),
              concat({0, 16, 1, 2, 6, 7, 5, 17, 18, 19}, liveRows()));
    EXPECT_EQ(paramIndexes(*createEditorPipe(record)), concat({0, 16, 1, 2, 6, 7, 5, 17, 18, 19}, liveRows()));
}

TEST(CCNRPNPipe, ParameterListsFollowKindAndModifierBit)
{
    struct Case
    {
        const char *name;
        pipe_t record;
        std::vector<int32_t> expected;
    };
    // The modifier bit adds Use Incoming Ch. (4). NRPN and RPN add Param 14bit (3) and, as
    // modifiers, rows 8 to 15. An NRPN generator keeps only rows 12 to 15 of those.
    const std::vector<int32_t> parameterRows{16, 1, 2, 3, 6, 7};
    const Case cases[] = {
        {"modifier CC adds Use Incoming Ch.", ccRecord(true), concat({0, 16, 1, 2, 6, 7, 4, 5, 17, 18, 19}, liveRows())},
        {"modifier NRPN", parameterRecord(1, true),
         concat({0, 16, 1, 2, 3, 6, 7, 4, 5, 17, 18, 19, 8, 9, 10, 11, 12, 13, 14, 15}, liveRows())},
        {"modifier RPN", parameterRecord(0, true),
         concat({0, 16, 1, 2, 3, 6, 7, 4, 5, 17, 18, 19, 8, 9, 10, 11, 12, 13, 14, 15}, liveRows())},
        // A generator keeps its row index and source link in bytes 1-2: no value controllers.
        {"generator NRPN", parameterRecord(1, false),
         concat({0, 16, 1, 2, 3, 6, 7, 5, 17, 18, 19, 12, 13, 14, 15}, liveRows())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto pipe = createEditorPipe(c.record);
        EXPECT_EQ(paramIndexes(*pipe), c.expected);
        // In all these lists a row's ordinal equals its parameter index.
        for (const IParam *param : pipe->params())
            EXPECT_EQ(param->ordinal(), param->paramIndex());
    }
}

TEST(CCNRPNPipe, NamesKeysAndFlags)
{
    pipe_t record = parameterRecord(1, true);
    // Channel 3 counts from zero, so the selected-channel live rows are named Ch. 4.
    cc_set_channel(&record, 3);
    const auto pipe = createEditorPipe(record);
    struct Case
    {
        int32_t paramIndex;
        const char *name;
        const char *key;
        uint32_t flags;
    };
    const Case cases[] = {
        {16, "Resolution", "resolution", 0x09},
        {1, "Param MSB", "paramMSB", 0},
        {2, "Param LSB", "paramLSB", 0},
        {3, "Param 14bit", "param14bit", 0x01},
        {6, "Min", "min", 0x09},
        {7, "Max", "max", 0x09},
        {4, "Use Incoming Ch.", "useIncomingCh", 0},
        {5, "Channel", "channel", 0},
        {17, "Selected Ch. 4 Value Coarse", "selectedCh4ValueCoarse", 0x02},
        {18, "Selected Ch. 4 Value Fine", "selectedCh4ValueFine", 0x02},
        {19, "Selected Ch. 4 Value 14bit", "selectedCh4Value14bit", 0x07},
        {8, "Value Coarse CC Enabled", "valueCoarseCCEnabled", 0},
        {9, "Value Coarse CC", "valueCoarseCC", 0},
        {10, "Value Fine CC Enabled", "valueFineCCEnabled", 0},
        {11, "Value Fine CC", "valueFineCC", 0},
        {12, "Update On", "updateOn", 0},
        {13, "Always Emit Param Select", "alwaysEmitParamSelect", 0},
        {14, "Always Emit Both MSB and LSB", "alwaysEmitBothMSBAndLSB", 0},
        {15, "Always Emit End", "alwaysEmitEnd", 0},
        {20, "Ch. 1 Value Coarse", "ch1ValueCoarse", 0x02},
        {23, "Ch. 2 Value Coarse", "ch2ValueCoarse", 0x02},
        {27, "Ch. 3 Value Fine", "ch3ValueFine", 0x02},
        {67, "Ch. 16 Value 14bit", "ch16Value14bit", 0x07},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.paramIndex);
        const IParam *param = paramAt(*pipe, c.paramIndex);
        ASSERT_NE(param, nullptr);
        EXPECT_EQ(param->name(record), QLatin1String(c.name));
        EXPECT_EQ(param->key(record), QLatin1String(c.key));
        EXPECT_EQ(param->flags(), c.flags);
        // A row carries the BaseParam::LiveValue bit exactly when it is a LiveParam.
        EXPECT_EQ(dynamic_cast<const LiveParam *>(param) != nullptr, (c.flags & BaseParam::LiveValue) != 0);
    }
}

TEST(CCNRPNPipe, MinAndMaxConvertByResolution)
{
    // Min (6) and Max (7) show a number in the resolution's scale and write it in 14-bit units. In
    // 7-bit MSB, the scale of a default CC record, the shown 0..127 is multiplied by 128, so 100
    // writes 12800 and 20 writes 2560. 7-bit LSB and 14-bit write the number as shown. An edit
    // equal to the shown number writes nothing.
    const cc_range_t lsb{5, 100, CC_RES_7BIT_LSB, 0};
    const cc_range_t full{1000, 9000, CC_RES_14BIT, 0};
    const cc_range_t msb{10 * 128, 100 * 128, CC_RES_7BIT_MSB, 0};
    struct Case
    {
        const char *name;
        pipe_t record;
        int32_t paramIndex;
        IntegerValue shown;
        int32_t edited;
        ParamEdit edit;
    };
    const Case cases[] = {
        {"default max", ccRecord(false), 7, {127, 0, 127}, 100, ParamEdit(7, 12800)},
        {"default min", ccRecord(false), 6, {0, 0, 127}, 1, ParamEdit(6, 128)},
        {"unchanged msb max", ccRecord(false), 7, {127, 0, 127}, 127, ParamEdit::none()},
        {"msb min", ccRecord(false, &msb), 6, {10, 0, 127}, 20, ParamEdit(6, 2560)},
        {"lsb max", ccRecord(false, &lsb), 7, {100, 0, 127}, 110, ParamEdit(7, 110)},
        {"14-bit min", parameterRecord(1, false, &full), 6, {1000, 0, 16383}, 2000, ParamEdit(6, 2000)},
        {"14-bit max", parameterRecord(1, false, &full), 7, {9000, 0, 16383}, 16383, ParamEdit(7, 16383)},
        {"14-bit unchanged", parameterRecord(0, true, &full), 7, {9000, 0, 16383}, 9000, ParamEdit::none()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto pipe = createEditorPipe(c.record);
        EXPECT_EQ(integerOf(*pipe, c.record, c.paramIndex), c.shown);
        const ParamEdit edit = paramAt(*pipe, c.paramIndex)
                                   ->setValue(c.record, QVariant::fromValue(IntegerValue(c.edited, 0, 16383)));
        EXPECT_EQ(edit, c.edit);
        if (c.edit.hasWrites()) {
            // The engine stores the write and the row reads back the edited number.
            const pipe_t after = applied(c.record, edit);
            EXPECT_EQ(integerOf(*pipe, after, c.paramIndex).value, c.edited);
        }
    }
}

TEST(CCNRPNPipe, PlainParametersReadAndWriteTheirFields)
{
    // A modifier NRPN on channel 0, with 2 stored by pipe_set_7bit0 and 5 as the LSB, so Param
    // 14bit reads 2 * 128 + 5 = 261.
    pipe_t record = parameterRecord(1, true);
    cc_set_channel(&record, 0);
    pipe_set_7bit0(&record, 2);
    cc_set_lsb(&record, 5);
    const auto pipe = createEditorPipe(record);
    const auto integer = [](int32_t v) { return QVariant::fromValue(IntegerValue(v, 0, 16383)); };
    const auto flag = [](bool v) { return QVariant::fromValue(BoolValue(v)); };
    struct Case
    {
        const char *name;
        int32_t paramIndex;
        QVariant edited;
        ParamEdit edit;
    };
    // Every case edits the same unchanged record. Channel shows 1..16 and writes from zero (16
    // writes 15). Flags write 0 or 1. Combo rows write the selected index, and a combo with
    // nothing selected (-1) writes nothing. Resolution here reads 14-bit (index 2), so choosing
    // index 0 writes 0.
    const Case cases[] = {
        {"channel unchanged", 5, integer(1), ParamEdit::none()},
        {"channel 16", 5, integer(16), ParamEdit(5, 15)},
        {"param msb", 1, integer(7), ParamEdit(1, 7)},
        {"param lsb unchanged", 2, integer(5), ParamEdit::none()},
        {"param 14bit unchanged", 3, integer(2 * 128 + 5), ParamEdit::none()},
        {"param 14bit", 3, integer(1000), ParamEdit(3, 1000)},
        {"coarse cc unchanged", 9, integer(3), ParamEdit::none()},
        {"fine cc", 11, integer(40), ParamEdit(11, 40)},
        {"coarse cc enabled unchanged", 8, flag(true), ParamEdit::none()},
        {"fine cc disabled", 10, flag(false), ParamEdit(10, 0)},
        {"use incoming ch", 4, flag(true), ParamEdit(4, 1)},
        {"always emit end", 15, flag(true), ParamEdit(15, 1)},
        {"always emit select unchanged", 13, flag(false), ParamEdit::none()},
        {"update on", 12, QVariant::fromValue(ComboValue({}, {}, 2)), ParamEdit(12, 2)},
        {"update on unchanged", 12, QVariant::fromValue(ComboValue({}, {}, 0)), ParamEdit::none()},
        {"resolution", 16, QVariant::fromValue(ComboValue({}, {}, 0)), ParamEdit(16, 0)},
        {"resolution without a selection", 16, QVariant::fromValue(ComboValue({}, {}, -1)), ParamEdit::none()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const IParam *param = paramAt(*pipe, c.paramIndex);
        ASSERT_NE(param, nullptr);
        const ParamEdit edit = param->setValue(record, c.edited);
        EXPECT_EQ(edit, c.edit);
        if (edit.hasWrites()) {
            // Feeding the same value to the applied record must give no edit, which shows the
            // engine kept the write.
            EXPECT_EQ(param->setValue(applied(record, edit), c.edited), ParamEdit::none()) << "the engine took the write";
        }
    }

    // The loop never changed the record, so it still reads its starting fields; channel 0 reads as
    // 1 within 1..16.
    EXPECT_EQ(integerOf(*pipe, record, 3), IntegerValue(2 * 128 + 5, 0, 16383));
    EXPECT_EQ(integerOf(*pipe, record, 5), IntegerValue(1, 1, 16));
    const ComboValue resolution = ComboValue::fromVariant(paramAt(*pipe, 16)->value(record));
    EXPECT_EQ(resolution.labels, (QStringList{"7-bit MSB", "7-bit LSB", "14-bit"}));
    EXPECT_EQ(resolution.tokens, (QStringList{"7BitMSB", "7BitLSB", "14Bit"}));
    EXPECT_EQ(resolution.selected, 2);
    const ComboValue updateOn = ComboValue::fromVariant(paramAt(*pipe, 12)->value(record));
    EXPECT_EQ(updateOn.tokens, (QStringList{"MSBAndLSB", "MSB", "LSB"}));
    EXPECT_EQ(BoolValue::fromVariant(paramAt(*pipe, 8)->value(record)), BoolValue(true, "Yes", "No"));
}

// Preset JSON and the loopback interface hand any number to setValue: the ends of the int range
// make an edit without undefined behaviour (the sanitized build aborts on it), and what the engine
// keeps of it still reads within the parameter's range.
TEST(CCNRPNPipe, NumbersAtTheEndsOfTheIntRangeEditWithoutOverflow)
{
    const cc_range_t msb{10 * 128, 100 * 128, CC_RES_7BIT_MSB, 0};
    // Each end of int32_t goes to Channel (5), Min (6) and Max (7), with the IntegerValue's own
    // bounds set to that same number. Only the bounds of what reads back are checked, not an exact
    // number.
    for (const int32_t number : {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
        for (const int32_t paramIndex : {5, 6, 7}) {
            SCOPED_TRACE(testing::Message() << "number " << number << ", parameter " << paramIndex);
            const pipe_t record = ccRecord(true, &msb, 3);
            const auto pipe = createEditorPipe(record);
            const ParamEdit edit =
                paramAt(*pipe, paramIndex)->setValue(record, QVariant::fromValue(IntegerValue(number, number, number)));
            const IntegerValue after = integerOf(*pipe, applied(record, edit), paramIndex);
            EXPECT_GE(after.value, after.minimum);
            EXPECT_LE(after.value, after.maximum);
        }
    }
}

TEST(CCNRPNPipe, ValueControllersAreNeitherOfferedNorWrittenOnAGenerator)
{
    // The generator is a copy of the modifier with only the modifier flag cleared, and both are
    // read through the one pipe built from the modifier. The availability, value and edits of rows
    // 8 to 11 follow the record passed in, not the record the pipe was built from.
    const pipe_t modifier = parameterRecord(1, true);
    pipe_t generator = modifier;
    pipe_set_modifier_flag(&generator, 0);
    const auto pipe = createEditorPipe(modifier);
    for (int32_t i = 8; i <= 11; ++i) {
        SCOPED_TRACE(i);
        const IParam *param = paramAt(*pipe, i);
        ASSERT_NE(param, nullptr);
        EXPECT_TRUE(param->isAvailable(modifier));
        EXPECT_FALSE(param->isAvailable(generator));
        EXPECT_FALSE(param->value(generator).isValid());
        // Neither an integer nor a flag value makes an edit on a generator.
        EXPECT_EQ(param->setValue(generator, QVariant::fromValue(IntegerValue(99, 0, 127))), ParamEdit::none());
        EXPECT_EQ(param->setValue(generator, QVariant::fromValue(BoolValue(false))), ParamEdit::none());
    }
}

// ccLiveValueLimits gives minimum and maximum as expressions over resolution, min and max. In
// 14-bit with 1000..9000, coarse is each end divided by 128 and rounded down (7..70), fine spans
// 0..127, and 14-bit is the range itself. When both ends fall in one coarse step (10..100), coarse
// is 0..0 and fine takes the range. In 7-bit MSB, fine and 14-bit are the range times 128. In
// 7-bit LSB, coarse is 0..0. A reversed range gives the same limits as the ordered one.
TEST(CCNRPNPipe, LiveValueLimitsFollowResolutionAndRange)
{
    struct Case
    {
        const char *name;
        const char *resolution;
        int min;
        int max;
        int limits[3][2]; // coarse, fine, 14-bit
    };
    const Case cases[] = {
        {"14-bit 1000-9000", "14Bit", 1000, 9000, {{7, 70}, {0, 127}, {1000, 9000}}},
        {"14-bit below one step", "14Bit", 10, 100, {{0, 0}, {10, 100}, {10, 100}}},
        {"14-bit reversed", "14Bit", 9000, 1000, {{7, 70}, {0, 127}, {1000, 9000}}},
        {"7-bit MSB 10-100", "7BitMSB", 10, 100, {{10, 100}, {1280, 12800}, {1280, 12800}}},
        {"7-bit LSB 5-100", "7BitLSB", 5, 100, {{0, 0}, {5, 100}, {5, 100}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The resolver answers resolution and min, and returns max for every other key.
        const ExpressionResolver resolver = [&c](const QString &key) -> QJsonValue {
            if (key == QLatin1String("resolution"))
                return QLatin1String(c.resolution);
            return key == QLatin1String("min") ? c.min : c.max;
        };
        for (int part = 0; part < 3; ++part) {
            SCOPED_TRACE(part);
            const QJsonObject limits =
                resolveExpressions(ccLiveValueLimits(CCNRPNPipe::LivePart(part)), resolver).toObject();
            EXPECT_EQ(limits.value(QLatin1String("minimum")).toInt(), c.limits[part][0]);
            EXPECT_EQ(limits.value(QLatin1String("maximum")).toInt(), c.limits[part][1]);
        }
    }
    // The limit documents are expressions, so the metadata can carry them unevaluated.
    const QJsonObject coarse = ccLiveValueLimits(CCNRPNPipe::Coarse);
    EXPECT_TRUE(coarse.value(QLatin1String("minimum")).toObject().contains(QLatin1String("expr")));
    EXPECT_TRUE(coarse.value(QLatin1String("maximum")).toObject().contains(QLatin1String("expr")));
}

TEST(CCNRPNPipe, LiveRowsShowTheChannelsHubValueSplitIntoParts)
{
    const cc_range_t range{1000, 9000, CC_RES_14BIT, 0};
    const pipe_t record = ccRecord(true, &range, 2);
    const auto pipe = createEditorPipe(record);
    // Hub values are indexed per channel from zero. Channel 2 is the record's own (Ch. 3) and
    // channel 0 is Ch. 1. Ch. 2 is never set and reads 0.
    setLive(*pipe, 2, 1000);
    setLive(*pipe, 0, 16383);
    struct Case
    {
        int32_t paramIndex;
        IntegerValue shown;
    };
    // 1000 splits into coarse 1000 / 128 = 7 and fine 1000 - 7 * 128 = 104. Each part is held to
    // the live limits of the range 1000..9000, so coarse reads within 7..70 and 14-bit within
    // 1000..9000.
    const Case cases[] = {
        {17, {7, 7, 70}},      // the record's channel (3), coarse
        {18, {104, 0, 127}},   // fine
        {19, {1000, 1000, 9000}},
        {26, {7, 7, 70}},      // channel 3 read directly
        {28, {1000, 1000, 9000}},
        {20, {70, 7, 70}},     // channel 1 holds 16383: coarse 127 limited to the range
        {22, {9000, 1000, 9000}},
        {23, {7, 7, 70}},      // channel 2 holds 0, limited to the range
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.paramIndex);
        EXPECT_EQ(integerOf(*pipe, record, c.paramIndex), c.shown);
    }

    // A live row's edit carries the row index and the number as given, marked as a preview: 12 on
    // Ch. 3 coarse (26) gives ParamEdit(26, 12).
    ParamEdit expected(26, 12);
    expected.preview = true;
    EXPECT_EQ(paramAt(*pipe, 26)->setValue(record, QVariant::fromValue(IntegerValue(12, 7, 70))), expected);
    ParamEdit same(19, 1000);
    same.preview = true;
    EXPECT_EQ(paramAt(*pipe, 19)->setValue(record, QVariant::fromValue(IntegerValue(1000, 1000, 9000))), same)
        << "live writes are made even when the value is unchanged";
}

// For rows 17 to 67, (i - 17) % 3 is 0, 1 or 2 for coarse, fine and 14-bit, since the
// selected-channel rows and each channel's rows come in that order. 7-bit MSB offers only coarse,
// 7-bit LSB only fine, and 14-bit all three. An unavailable row gives a tool tip naming the
// resolution; an available one gives none.
TEST(CCNRPNPipe, LivePartsAreAvailableByResolution)
{
    struct Case
    {
        const char *name;
        uint8_t resolution;
        bool coarse, fine, full;
        const char *tip;
    };
    const Case cases[] = {
        {"7-bit MSB", CC_RES_7BIT_MSB, true, false, false, "Not applicable for 7-bit MSB resolution."},
        {"7-bit LSB", CC_RES_7BIT_LSB, false, true, false, "Not applicable for 7-bit LSB resolution."},
        {"14-bit", CC_RES_14BIT, true, true, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pipe_t record = ccRecord(false);
        cc_set_resolution(&record, c.resolution);
        const auto pipe = createEditorPipe(record);
        const bool expected[3] = {c.coarse, c.fine, c.full};
        for (int32_t i = 17; i <= 67; ++i) {
            const IParam *param = paramAt(*pipe, i);
            const bool available = expected[(i - 17) % 3];
            EXPECT_EQ(param->isAvailable(record), available) << i;
            const QVariant tip = param->valueToolTip(record);
            if (available) {
                EXPECT_FALSE(tip.isValid()) << i;
            } else {
                EXPECT_EQ(tip.toString(), QLatin1String(c.tip)) << i;
            }
        }
        // The fixed rows stay available with no tool tip whatever the resolution.
        for (int32_t i : {0, 1, 2, 5, 6, 7, 16}) {
            EXPECT_TRUE(paramAt(*pipe, i)->isAvailable(record)) << i;
            EXPECT_FALSE(paramAt(*pipe, i)->valueToolTip(record).isValid()) << i;
        }
    }
}

// Resolution (16) needs nothing and invalidates the layout. Min and Max need resolution. The
// selected-channel live rows (17 to 19) also need Channel (5), while the per-channel rows need
// only resolution, Min and Max. Param MSB and Update On have no prerequisites.
TEST(CCNRPNPipe, Dependencies)
{
    const pipe_t record = parameterRecord(1, true);
    const auto pipe = createEditorPipe(record);
    struct Case
    {
        int32_t paramIndex;
        QVector<int32_t> prerequisites;
        bool invalidatesLayout;
    };
    const Case cases[] = {
        {16, {}, true},
        {6, {16}, false},
        {7, {16}, false},
        {17, {16, 5, 6, 7}, false},
        {19, {16, 5, 6, 7}, false},
        {20, {16, 6, 7}, false},
        {67, {16, 6, 7}, false},
        {1, {}, false},
        {12, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.paramIndex);
        const PipeParamDependencies dependencies = pipe->dependencies(record, c.paramIndex);
        EXPECT_EQ(dependencies.prerequisites, c.prerequisites);
        EXPECT_EQ(dependencies.invalidatesLayout, c.invalidatesLayout);
    }
    EXPECT_TRUE(pipe->bulkActions().isEmpty());
}

TEST(CCNRPNPipe, ChangingTheResolutionRebuildsTheList)
{
    pipe_t record = ccRecord(false);
    const auto pipe = createEditorPipe(record);
    // Combo index 2 selects 14-bit, as cc_get_resolution confirms once the edit is applied.
    // Because the changed resolution invalidates the layout, the read-back uses a freshly built
    // pipe.
    const ParamEdit edit = paramAt(*pipe, 16)->setValue(record, QVariant::fromValue(ComboValue({}, {}, 2)));
    EXPECT_EQ(edit, ParamEdit(16, 2));
    EXPECT_TRUE(pipe->dependencies(record, 16).invalidatesLayout);
    record = applied(record, edit);
    EXPECT_EQ(cc_get_resolution(&record), CC_RES_14BIT);
    // The 7-bit 0..127 range stays 0..127 in 14-bit.
    EXPECT_EQ(integerOf(*createEditorPipe(record), record, 7), IntegerValue(127, 0, 16383));
}

} // namespace file_ccnrpnpipe_test
