// Applying a binding JSON object to a controller pipe record: which bindings are refused, and
// which record fields an accepted one writes.

#include "pipes/parameterbinding.h"

#include "pipecore/records_cc.h"
#include "pipecore/records_lfo.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// The standard "Pitch bend sensitivity" entry as the picker hands it over.
QJsonObject pitchBendSensitivity()
{
    // RPN binding with a null channel, update_on "any", resolution 2 over the full 0..16383 range
    // and product 0; applying it leaves the pipe's channel fields as they were and sets the
    // catalog id to 0.
    return {{"id", QJsonValue::Null},
            {"product_id", 0},
            {"manufacturer_name", "MIDI Association"},
            {"product_name", "Standard RPN"},
            {"parameter_name", "Pitch bend sensitivity"},
            {"type", "RPN"},
            {"msb", 0},
            {"lsb", 0},
            {"resolution", "14"},
            {"min_value", 0},
            {"max_value", 16383},
            {"default_value", QJsonValue::Null},
            {"channel", QJsonValue::Null},
            {"update_on", "any"},
            {"always_emit_select", 0},
            {"always_emit_both_values", 0},
            {"always_emit_end", 0},
            {"origin", "standard_rpn"},
            {"standard_key", "rpn:0:0"},
            {"zentrel_resolution", 2},
            {"zentrel_min", 0},
            {"zentrel_max", 16383}};
}

// A 7-bit CC binding of catalog product 1, as a database row reads.
QJsonObject cutoffCC()
{
    // A 7-bit MSB CC (zentrel_resolution 0) with a null LSB; the refusal cases switch its
    // resolution to 1 or 2 to show that those resolutions need the LSB.
    return {{"id", 1},
            {"parameter_id", 1},
            {"product_id", 1},
            {"parameter_name", "Cutoff"},
            {"type", "CC"},
            {"msb", 74},
            {"lsb", QJsonValue::Null},
            {"resolution", "7_msb"},
            {"min_value", 0},
            {"max_value", 127},
            {"default_value", 64},
            {"channel", QJsonValue::Null},
            {"update_on", "any"},
            {"always_emit_select", 0},
            {"always_emit_both_values", 0},
            {"always_emit_end", 0},
            {"origin", "database"},
            {"zentrel_resolution", 0},
            {"zentrel_min", 0},
            {"zentrel_max", 16256},
            {"zentrel_default", 8192}};
}

// An NRPN binding that sets every optional field.
QJsonObject filterModeNRPN()
{
    // Channel 10 is stored as 9, update on "lsb" gives 2 in the range's last field, and the select
    // and end flags give an always-emit value of 5, select adding 1 and end 4.
    return {{"product_id", 2047},
            {"type", "NRPN"},
            {"msb", 2},
            {"lsb", 3},
            {"resolution", "14"},
            {"channel", 10},
            {"update_on", "lsb"},
            {"always_emit_select", 1},
            {"always_emit_both_values", 0},
            {"always_emit_end", 1},
            {"zentrel_resolution", 2},
            {"zentrel_min", 100},
            {"zentrel_max", 9000}};
}

// The binding is taken by value, so the fixture stays unchanged and each case gets its own
// modified copy; an existing member is replaced.
QJsonObject with(QJsonObject binding, const char *member, const QJsonValue &value)
{
    binding.insert(QLatin1String(member), value);
    return binding;
}

// Also by value; the tests use it for a missing member, which is refused or kept apart from a null
// one.
QJsonObject without(QJsonObject binding, const char *member)
{
    binding.remove(QLatin1String(member));
    return binding;
}

// cc_init receives 1 for a processing pipe and 0 for a generator; the value-input test below
// depends on this difference.
pipe_t ccPipe(bool processing)
{
    pipe_t pipe;
    cc_init(&pipe, processing ? 1 : 0);
    return pipe;
}

// Every field here differs from its default: MSB 20, LSB 21, channel 4 with bit3_7 set, value
// coarse CC 16, always-emit 7 and catalog id 300, so each test can tell which fields a binding
// overwrote and which it kept.
pipe_t nrpnPipe()
{
    pipe_t pipe;
    cc_nrpn_init(&pipe, 1, 1);
    pipe_set_7bit0(&pipe, 20);
    cc_set_lsb(&pipe, 21);
    cc_set_channel(&pipe, 4);
    pipe_set_bit3_7(&pipe, 1);
    cc_nrpn_set_value_coarse_cc(&pipe, 16);
    cc_nrpn_set_always_emit(&pipe, 7);
    cc_set_catalog_id(&pipe, 300);
    return pipe;
}

TEST(IsCCPipe, OnlyTheThreeControllerKinds)
{
    // Only type codes 35, 36 and 37 out of the 64 tried count as controller pipes.
    for (int type = 0; type < 64; ++type) {
        pipe_t pipe;
        pipe_init(&pipe, uint8_t(type));
        EXPECT_EQ(isCCPipe(pipe), type == 35 || type == 36 || type == 37) << type;
    }
    pipe_t bypassed = ccPipe(true);
    pipe_set_bypass(&bypassed, 1);
    pipe_set_broken(&bypassed, 1);
    // Bypass and broken flags do not change the answer.
    EXPECT_TRUE(isCCPipe(bypassed));
}

// Each case must make applyBindingToPipe return false; the LFO, table and empty pipes show that
// only controller pipes take a binding.
TEST(ApplyBindingToPipe, RefusesIncompleteOrOutOfRangeBindings)
{
    pipe_t lfo;
    lfo_init(&lfo);
    pipe_t table;
    pipe_init(&table, PIPE_TYPE_CC_TABLE);
    pipe_t empty;
    pipe_init(&empty, PIPE_TYPE_EMPTY);

    // Most cases change a single member of an otherwise accepted binding, so the refusal comes
    // from that member alone.
    const QJsonObject rpn = pitchBendSensitivity();
    const QJsonObject cc = cutoffCC();
    const QJsonObject nrpn = filterModeNRPN();
    struct Case
    {
        const char *name;
        pipe_t pipe;
        QJsonObject binding;
    };
    // Rules read off these cases: type exactly CC, RPN or NRPN; product_id a whole number 0..2047;
    // zentrel_resolution 0..2; zentrel_min and zentrel_max present, not null and within 0..16383;
    // update_on exactly any, msb or lsb; a non-null channel a whole number 1..16; MSB and LSB
    // below 128 wherever the protocol and resolution need them.
    const Case cases[] = {
        {"CC LFO pipe", lfo, rpn},
        {"CC table pipe", table, rpn},
        {"empty slot", empty, rpn},
        {"unknown protocol", nrpnPipe(), with(rpn, "type", "SYSEX")},
        {"protocol in lower case", nrpnPipe(), with(rpn, "type", "rpn")},
        {"no protocol", nrpnPipe(), without(rpn, "type")},
        {"product below 0", nrpnPipe(), with(rpn, "product_id", -1)},
        {"product above 2047", nrpnPipe(), with(rpn, "product_id", 2048)},
        {"product not whole", nrpnPipe(), with(rpn, "product_id", 1.5)},
        {"product as text", nrpnPipe(), with(rpn, "product_id", "1")},
        {"no product", nrpnPipe(), without(rpn, "product_id")},
        {"resolution 3", nrpnPipe(), with(rpn, "zentrel_resolution", 3)},
        {"no resolution", nrpnPipe(), without(rpn, "zentrel_resolution")},
        {"minimum above 14 bits", nrpnPipe(), with(rpn, "zentrel_min", 16384)},
        {"negative minimum", nrpnPipe(), with(rpn, "zentrel_min", -1)},
        {"maximum above 14 bits", nrpnPipe(), with(rpn, "zentrel_max", 16384)},
        {"no maximum", nrpnPipe(), without(rpn, "zentrel_max")},
        {"null maximum", nrpnPipe(), with(rpn, "zentrel_max", QJsonValue::Null)},
        {"RPN MSB 128", nrpnPipe(), with(rpn, "msb", 128)},
        {"RPN without MSB", nrpnPipe(), without(rpn, "msb")},
        {"RPN LSB null", nrpnPipe(), with(rpn, "lsb", QJsonValue::Null)},
        {"NRPN LSB 128", nrpnPipe(), with(nrpn, "lsb", 128)},
        {"7-bit MSB CC without MSB", ccPipe(true), with(cc, "msb", QJsonValue::Null)},
        {"7-bit LSB CC whose LSB is null", ccPipe(true), with(cc, "zentrel_resolution", 1)},
        {"14-bit CC without LSB", ccPipe(true), with(cc, "zentrel_resolution", 2)},
        {"update on both", nrpnPipe(), with(rpn, "update_on", "both")},
        {"update on in capitals", nrpnPipe(), with(rpn, "update_on", "ANY")},
        {"no update on", nrpnPipe(), without(rpn, "update_on")},
        {"channel 0", nrpnPipe(), with(rpn, "channel", 0)},
        {"channel 17", nrpnPipe(), with(rpn, "channel", 17)},
        {"channel 1.5", nrpnPipe(), with(rpn, "channel", 1.5)},
        {"channel as text", nrpnPipe(), with(rpn, "channel", "10")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pipe_t out;
        // out is left uninitialised; only the return value is checked.
        EXPECT_FALSE(applyBindingToPipe(c.pipe, c.binding, &out));
    }
    // A null output pointer is refused even for a binding that the same pipe otherwise accepts.
    EXPECT_FALSE(applyBindingToPipe(nrpnPipe(), rpn, nullptr));
}

TEST(ApplyBindingToPipe, AStandardRpnBindingTurnsAnNrpnPipeIntoAnRpnPipe)
{
    const pipe_t pipe = nrpnPipe();
    pipe_t out;
    ASSERT_TRUE(applyBindingToPipe(pipe, pitchBendSensitivity(), &out));

    // expected starts as the whole input record, so comparing whole records also proves that no
    // other byte changed; the range comes from zentrel_min and zentrel_max, resolution 2 and
    // update_on "any" stored as 0.
    pipe_t expected = pipe;
    pipe_set_type(&expected, PIPE_TYPE_CC_RPN);
    pipe_set_7bit0(&expected, 0);
    cc_set_lsb(&expected, 0);
    cc_set_range(&expected, {0, 16383, CC_RES_14BIT, 0});
    cc_set_catalog_id(&expected, 0);
    // All three emit flags of the binding are 0, which clears the 7 set by nrpnPipe.
    cc_nrpn_set_always_emit(&expected, 0);
    EXPECT_EQ(out, expected);
    // The channel and the choice of the incoming one stay: the binding names no channel.
    EXPECT_EQ(cc_get_channel(&out), 4);
    EXPECT_TRUE(pipe_get_bit3_7(&out));
    // The value coarse CC also stays, since an NRPN pipe keeps its value input when it becomes
    // RPN.
    EXPECT_EQ(cc_nrpn_get_value_coarse_cc(&out), 16);
}

// Each case lists the record fields expected after applying the binding; the next pipe and the
// modifier flag must always match the input pipe. A 7-bit MSB CC writes 0 to the LSB field
// whatever its lsb member holds, even text; a 7-bit LSB CC writes 0 to the MSB field and is
// expected with range 0..127 at resolution 1.
TEST(ApplyBindingToPipe, WritesTheFieldsOfEachBinding)
{
    struct Case
    {
        const char *name;
        pipe_t pipe;
        QJsonObject binding;
        uint8_t type;
        uint8_t msb;
        uint8_t lsb;
        cc_range_t range;
        uint16_t product;
        uint8_t alwaysEmit;
        uint8_t channel;
        bool incomingChannel;
    };
    const pipe_t nrpn = nrpnPipe();
    const pipe_t cc = ccPipe(true);
    // Worked values: channel n is stored as n - 1 (1 to 0, 16 to 15); update_on any, msb and lsb
    // give 0, 1 and 2; the flags add 1 for select, 2 for both values and 4 for end, each only from
    // a whole non-zero number, so 0.5 and "1" add nothing; a given channel clears bit3_7, an
    // absent one keeps channel 4 and the bit; a minimum above the maximum is written unchanged.
    const Case cases[] = {
        {"7-bit CC: LSB field 0, range 0..16256", cc, cutoffCC(), PIPE_TYPE_CC, 74, 0, {0, 16256, 0, 0}, 1, 0, 0,
         false},
        {"7-bit LSB CC: MSB not needed", cc,
         with(with(with(cutoffCC(), "zentrel_resolution", 1), "msb", QJsonValue::Null), "lsb", 42), PIPE_TYPE_CC, 0,
         42, {0, 127, 1, 0}, 1, 0, 0, false},
        {"7-bit MSB CC keeps an untested LSB of any kind", cc, with(cutoffCC(), "lsb", "x"), PIPE_TYPE_CC, 74, 0,
         {0, 16256, 0, 0}, 1, 0, 0, false},
        {"NRPN with channel, flags and update on LSB", nrpn, filterModeNRPN(), PIPE_TYPE_CC_NRPN, 2, 3,
         {100, 9000, 2, 2}, 2047, 5, 9, false},
        {"update on MSB", nrpn, with(filterModeNRPN(), "update_on", "msb"), PIPE_TYPE_CC_NRPN, 2, 3, {100, 9000, 2, 1},
         2047, 5, 9, false},
        {"channel 1", nrpn, with(filterModeNRPN(), "channel", 1), PIPE_TYPE_CC_NRPN, 2, 3, {100, 9000, 2, 2}, 2047, 5,
         0, false},
        {"channel 16", nrpn, with(filterModeNRPN(), "channel", 16.0), PIPE_TYPE_CC_NRPN, 2, 3, {100, 9000, 2, 2}, 2047,
         5, 15, false},
        {"no channel member keeps both channel fields", nrpn, without(filterModeNRPN(), "channel"), PIPE_TYPE_CC_NRPN,
         2, 3, {100, 9000, 2, 2}, 2047, 5, 4, true},
        {"flags read as whole non-zero numbers", nrpn,
         with(with(with(filterModeNRPN(), "always_emit_select", 0.5), "always_emit_both_values", 2),
              "always_emit_end", "1"),
         PIPE_TYPE_CC_NRPN, 2, 3, {100, 9000, 2, 2}, 2047, 2, 9, false},
        {"flags apply to CC too", cc, with(cutoffCC(), "always_emit_end", 1), PIPE_TYPE_CC, 74, 0, {0, 16256, 0, 0}, 1,
         4, 0, false},
        {"minimum above maximum is kept", nrpn, with(filterModeNRPN(), "zentrel_min", 12000), PIPE_TYPE_CC_NRPN, 2, 3,
         {12000, 9000, 2, 2}, 2047, 5, 9, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pipe_t out;
        // ASSERT ends the test at the first case that is refused.
        ASSERT_TRUE(applyBindingToPipe(c.pipe, c.binding, &out));
        EXPECT_EQ(pipe_get_type(&out), c.type);
        EXPECT_EQ(pipe_get_7bit0(&out), c.msb);
        EXPECT_EQ(cc_get_lsb(&out), c.lsb);
        EXPECT_EQ(cc_get_range(&out), c.range);
        EXPECT_EQ(cc_get_catalog_id(&out), c.product);
        EXPECT_EQ(cc_nrpn_get_always_emit(&out), c.alwaysEmit);
        EXPECT_EQ(cc_get_channel(&out), c.channel);
        EXPECT_EQ(pipe_get_bit3_7(&out), c.incomingChannel);
        EXPECT_EQ(pipe_get_next(&out), pipe_get_next(&c.pipe));
        EXPECT_EQ(pipe_get_modifier_flag(&out), pipe_get_modifier_flag(&c.pipe));
    }
}

// Turning an NRPN pipe into a CC keeps the bypass, broken and next-pipe fields of the input.
TEST(ApplyBindingToPipe, KeepsBypassAndBrokenFlagsAndTheNextPipe)
{
    pipe_t pipe = nrpnPipe();
    pipe_set_bypass(&pipe, 1);
    pipe_set_broken(&pipe, 1);
    pipe_set_next(&pipe, 42);
    pipe_t out;
    ASSERT_TRUE(applyBindingToPipe(pipe, cutoffCC(), &out));
    EXPECT_EQ(pipe_get_type(&out), PIPE_TYPE_CC);
    EXPECT_TRUE(pipe_get_bypass(&out));
    EXPECT_TRUE(pipe_get_broken(&out));
    EXPECT_EQ(pipe_get_next(&out), 42);
}

TEST(ApplyBindingToPipe, AProcessingCCPipeTakesTheValueInputOfTheNewKind)
{
    pipe_t defaults;
    // The value-input bytes that a freshly initialised NRPN pipe starts with serve as the
    // reference for the processing case.
    cc_nrpn_init(&defaults, 1, 1);
    for (const char *protocol : {"NRPN", "RPN"}) {
        SCOPED_TRACE(protocol);
        const QJsonObject binding = with(filterModeNRPN(), "type", protocol);

        pipe_t processing = ccPipe(true);
        pipe_t out;
        // A processing CC pipe that becomes NRPN or RPN gets those default coarse and fine value
        // CCs, both enabled, and accepts input.
        ASSERT_TRUE(applyBindingToPipe(processing, binding, &out));
        EXPECT_EQ(cc_nrpn_get_value_coarse_cc(&out), cc_nrpn_get_value_coarse_cc(&defaults));
        EXPECT_TRUE(cc_nrpn_get_value_coarse_cc_enabled(&out));
        EXPECT_EQ(cc_nrpn_get_value_fine_cc(&out), cc_nrpn_get_value_fine_cc(&defaults));
        EXPECT_TRUE(cc_nrpn_get_value_fine_cc_enabled(&out));
        EXPECT_TRUE(out.acceptsInput());

        // A generator keeps its own bytes.
        pipe_t generator = ccPipe(false);
        // out is reused; each call overwrites it.
        ASSERT_TRUE(applyBindingToPipe(generator, binding, &out));
        EXPECT_EQ(out.bytes[1], generator.bytes[1]);
        EXPECT_EQ(out.bytes[2], generator.bytes[2]);
        EXPECT_FALSE(out.acceptsInput());
    }

    // An RPN or NRPN pipe keeps its value input whatever it becomes.
    const pipe_t nrpn = nrpnPipe();
    pipe_t out;
    // Bytes 1 and 2 hold the value input here and come through unchanged when the NRPN pipe
    // becomes RPN.
    ASSERT_TRUE(applyBindingToPipe(nrpn, pitchBendSensitivity(), &out));
    EXPECT_EQ(out.bytes[1], nrpn.bytes[1]);
    EXPECT_EQ(out.bytes[2], nrpn.bytes[2]);
}

TEST(ApplyBindingToPipe, ApplyingTwiceGivesTheSameRecord)
{
    // Applying a binding to its own result changes nothing, for each of the three protocols;
    // starting from a processing CC pipe also covers the path that sets the value input.
    for (const QJsonObject &binding : {pitchBendSensitivity(), cutoffCC(), filterModeNRPN()}) {
        pipe_t once, twice;
        ASSERT_TRUE(applyBindingToPipe(ccPipe(true), binding, &once));
        ASSERT_TRUE(applyBindingToPipe(once, binding, &twice));
        EXPECT_EQ(once, twice);
    }
}

} // namespace
