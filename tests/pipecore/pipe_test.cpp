/*
 * Checks the pipe_t record itself. The cases cover which role predicates each type answers, how
 * the modifier flag moves generator types into chains, and when byte 2 counts as a source byte.
 * They also cover the bit layout of the shared accessors and the type name table. Every case
 * starts from a record built by typed(), so only pipe_init and the calls under test shape its
 * bytes.
 */
#include "pipecore/pipe.h"

#include <gtest/gtest.h>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_pipe_test {

namespace {

pipe_t typed(uint8_t type)
{
    pipe_t p;
    pipe_init(&p, type);
    return p;
}

TEST(PipeRecord, PredicatesByType)
{
    struct Case { const char *name; uint8_t type; bool source; bool accepts; bool timed; bool generator; };
    // An unknown type id behaves like a plain modifier: it is not a source, it accepts input, and
    // it is neither timed nor a generator.
    const Case cases[] = {
        {"empty slot", PIPE_TYPE_EMPTY, false, true, false, false},
        {"input", PIPE_TYPE_INPUT, true, false, false, false},
        {"output", PIPE_TYPE_OUTPUT, false, true, false, false},
        {"clock generator", PIPE_TYPE_CLOCK, true, false, true, true},
        {"lfo source", PIPE_TYPE_LFO_SOURCE, true, false, true, true},
        {"lfo modifier", PIPE_TYPE_LFO_MODIFIER, false, true, true, true},
        {"cc table generator", PIPE_TYPE_CC_TABLE, true, false, false, true},
        {"cc generator", PIPE_TYPE_CC, true, false, false, true},
        {"nrpn generator", PIPE_TYPE_CC_NRPN, true, false, false, true},
        {"dispatcher", PIPE_TYPE_DISPATCHER, false, true, true, false},
        {"sync delay ms", PIPE_TYPE_SYNC_DELAY_MS, false, true, true, false},
        {"note to degree", PIPE_TYPE_NOTE_TO_DEGREE, false, true, false, false},
        {"unknown id", 45, false, true, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const pipe_t p = typed(c.type);
        EXPECT_EQ(p.isSource(), c.source);
        EXPECT_EQ(p.acceptsInput(), c.accepts);
        EXPECT_EQ(p.isTimed(), c.timed);
        EXPECT_EQ(p.isGeneratorType(), c.generator);
        // hasSourceLink holds for sources and timed types alike, so the dispatcher, which accepts
        // input, still has one.
        EXPECT_EQ(p.hasSourceLink(), c.source || c.timed);
    }
}

TEST(PipeRecord, ModifierFlagMovesGeneratorsIntoChains)
{
    pipe_t clock = typed(PIPE_TYPE_CLOCK);
    // The clock keeps its modifier flag in bit 1 of byte 8. Setting it turns the clock from a
    // source into a record that takes input.
    pipe_set_bit8_1(&clock, 1);
    EXPECT_FALSE(clock.isSource());
    EXPECT_TRUE(clock.acceptsInput());

    pipe_t lfo = typed(PIPE_TYPE_LFO_SOURCE);
    pipe_set_bypass(&lfo, 1);
    pipe_set_broken(&lfo, 1);
    // For the LFO the flag switches the type byte between source and modifier, while the bypass
    // and broken bits stay.
    pipe_set_modifier_flag(&lfo, 1);
    EXPECT_EQ(pipe_get_type(&lfo), PIPE_TYPE_LFO_MODIFIER);
    EXPECT_TRUE(pipe_get_bypass(&lfo));
    EXPECT_TRUE(pipe_get_broken(&lfo));
    pipe_set_modifier_flag(&lfo, 0);
    EXPECT_EQ(pipe_get_type(&lfo), PIPE_TYPE_LFO_SOURCE);

    struct Case { uint8_t type; int byte; uint8_t mask; };
    // Where each generator keeps the flag: the clock in byte 8 bit 1, the CC table in byte 3 bit
    // 7, and the CC, RPN and NRPN generators in byte 8 bit 4.
    const Case cases[] = {{PIPE_TYPE_CLOCK, 8, 0x02}, {PIPE_TYPE_CC_TABLE, 3, 0x80}, {PIPE_TYPE_CC, 8, 0x10},
                          {PIPE_TYPE_CC_RPN, 8, 0x10}, {PIPE_TYPE_CC_NRPN, 8, 0x10}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.type));
        pipe_t p = typed(c.type);
        pipe_set_modifier_flag(&p, 1);
        EXPECT_EQ(p.bytes[c.byte], c.mask);
        EXPECT_FALSE(p.isSource());
    }

    pipe_t transpose = typed(PIPE_TYPE_TRANSPOSE);
    pipe_set_modifier_flag(&transpose, 1);
    // Transpose ignores the call, and the whole record stays equal to a fresh one.
    EXPECT_EQ(transpose, typed(PIPE_TYPE_TRANSPOSE));
}

TEST(PipeRecord, SourceByte2OnlyForListMembers)
{
    pipe_t transpose = typed(PIPE_TYPE_TRANSPOSE);
    transpose.bytes[2] = 77;
    // Byte 2 is returned only for types that use it as a source byte, such as input and delay. For
    // others it reads 0 whatever is stored.
    EXPECT_EQ(pipe_get_source_byte2(&transpose), 0);
    pipe_t input = typed(PIPE_TYPE_INPUT);
    input.bytes[2] = 77;
    EXPECT_EQ(pipe_get_source_byte2(&input), 77);
    pipe_t delay = typed(PIPE_TYPE_DELAY);
    delay.bytes[2] = 9;
    EXPECT_EQ(pipe_get_source_byte2(&delay), 9);
}

TEST(PipeRecord, SharedAccessorsAreLittleEndianAndKeepNeighbourBits)
{
    pipe_t p = typed(PIPE_TYPE_EMPTY);
    pipe_set_word4(&p, 0x1234);
    EXPECT_EQ(p.bytes[4], 0x34);
    EXPECT_EQ(p.bytes[5], 0x12);
    pipe_set_dword4(&p, 0xA1B2C3D4);
    EXPECT_EQ(pipe_get_dword4(&p), 0xA1B2C3D4u);
    EXPECT_EQ(p.bytes[7], 0xA1);

    p.bytes[0] = 0x80;
    // pipe_set_7bit0 keeps bit 7. Writing 0xFF puts 0x7F under the kept 0x80, and writing 5 gives
    // 0x85.
    pipe_set_7bit0(&p, 0xFF);
    EXPECT_EQ(p.bytes[0], 0xFF);
    pipe_set_7bit0(&p, 5);
    EXPECT_EQ(p.bytes[0], 0x85);
    EXPECT_EQ(pipe_get_7bit0(&p), 5);

    p.bytes[10] = 0x05;
    // Bypass is bit 7 of byte 10. Any nonzero value sets it, and the low bits (0x05 here) stay.
    pipe_set_bypass(&p, 7);
    EXPECT_EQ(p.bytes[10], 0x85);
    pipe_set_bypass(&p, 0);
    EXPECT_EQ(p.bytes[10], 0x05);

    p.bytes[9] = 0xA0;
    // Stores the value minus one in the low nibble of byte 9: 1 stores 0 and 16 stores 15. The
    // high nibble 0xA is kept.
    pipe_set_nibble9_minus1(&p, 1);
    EXPECT_EQ(p.bytes[9], 0xA0);
    pipe_set_nibble9_minus1(&p, 16);
    EXPECT_EQ(p.bytes[9], 0xAF);
    EXPECT_EQ(pipe_get_nibble9_plus1(&p), 16);
}

TEST(PipeRecord, TypeNames)
{
    // Ids with no name, below or above the named range, give "Unknown".
    EXPECT_STREQ(pipe_type_name(0), "Unknown");
    EXPECT_STREQ(pipe_type_name(15), "CC LFO");
    EXPECT_STREQ(pipe_type_name(38), "Note to Degree");
    EXPECT_STREQ(pipe_type_name(50), "Unknown");
}

} // namespace

} // namespace file_pipe_test
