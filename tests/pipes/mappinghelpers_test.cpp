/*
 * Exercises three mapping helpers: packMapping, which packs a hub mapping record that the mapping
 * getters read back; inactiveReason, which gives the text a parameter of an editor pipe shows when
 * the record's configuration disables it; and activeMappableParams, which gives the set of
 * parameter indexes a record offers for mapping. Small builders make CC, NRPN/RPN and note lookup
 * records, and range and unite build the expected index sets. Each test walks a table of cases,
 * with SCOPED_TRACE naming the case that fails.
 */
#include "kindfakes.h"
#include "printers.h"

#include "pipecore/records.h"
#include "pipecore/records_cc.h"
#include "pipecore/records_microscale.h"
#include "pipecore/records_scale.h"
#include "pipecore/scaletable.h"
#include "pipes/editorpipefactory.h"
#include "pipes/inactivereason.h"
#include "pipes/mappinghelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_mappinghelpers_test {

using namespace kindrig;

namespace {

using Bytes = std::array<uint8_t, 8>;

// Copies the record's eight bytes into a std::array so one EXPECT_EQ compares the whole record and
// prints every byte on failure.
Bytes bytesOf(const mapping_t &m)
{
    Bytes bytes;
    std::copy(m.bytes, m.bytes + 8, bytes.begin());
    return bytes;
}

// The resolution is set after init, so it replaces whatever resolution cc_init leaves in the
// record.
pipe_t cc(bool modifier, uint8_t resolution)
{
    pipe_t p;
    cc_init(&p, modifier);
    cc_set_resolution(&p, resolution);
    return p;
}

// rpnOrNrpn is passed through unchanged; the cases below use 1 for NRPN records and 0 for RPN
// records.
pipe_t nrpn(int rpnOrNrpn, bool modifier, uint8_t resolution)
{
    pipe_t p;
    cc_nrpn_init(&p, rpnOrNrpn, modifier);
    cc_set_resolution(&p, resolution);
    return p;
}

// Any type other than NOTE_LOOKUP_NOTE_TO_DEGREE builds a degree to note record. With no degrees,
// the record keeps the table and count that init writes. The list must not be longer than
// NOTE_LOOKUP_ENTRIES, the size of table.
pipe_t lookup(uint8_t type, std::initializer_list<uint8_t> degrees = {})
{
    pipe_t p;
    if (type == NOTE_LOOKUP_NOTE_TO_DEGREE)
        note_to_degree_init(&p);
    else
        degree_to_note_init(&p);
    if (degrees.size()) {
        uint8_t table[NOTE_LOOKUP_ENTRIES];
        // Entries past the given degrees are marked NOTE_LOOKUP_NO_VALUE, so {0, 4, 7} leaves only
        // the first three entries set.
        std::fill(table, table + NOTE_LOOKUP_ENTRIES, NOTE_LOOKUP_NO_VALUE);
        std::copy(degrees.begin(), degrees.end(), table);
        note_lookup_set_degrees(&p, table);
        pipe_set_nibble9_minus1(&p, uint8_t(degrees.size()));
    }
    return p;
}

// Both ends are included when the steps land on last: range(20, 65, 3) gives 20, 23, ..., 65,
// sixteen values. If first is past last, the set is empty.
QSet<int32_t> range(int32_t first, int32_t last, int32_t step = 1)
{
    QSet<int32_t> set;
    for (int32_t i = first; i <= last; i += step)
        set.insert(i);
    return set;
}

// Values that appear in more than one set are kept once, because the union is a QSet.
QSet<int32_t> unite(std::initializer_list<QSet<int32_t>> sets)
{
    QSet<int32_t> all;
    for (const QSet<int32_t> &set : sets)
        all.unite(set);
    return all;
}

} // namespace

TEST(PackMapping, BuildsTheHubsRecord)
{
    struct Case
    {
        const char *name;
        uint8_t port, channel;
        pipe_id_t pipe;
        uint8_t low, high, parameter, mode, source;
        bool skip;
        uint16_t next;
        Bytes bytes;
    };
    // The third case shows each field being masked. Port 15 and channel 0x1F give byte 0 as 0xFF,
    // with the port in the high nibble as in 0x52 for port 5 and channel 2. A low of 0xFF becomes
    // 0x7F and a high of 0x80 becomes 0. A mode and source of 7 give the same byte 0x63 as 3. A
    // next of 0xFFFF is stored low byte first as 0xFF, 0x7F.
    const Case cases[] = {
        {"learned control change", 5, 2, 0, 0, 127, 7, 0, 0, false, 0, {0x52, 0, 0, 0x7F, 0x00, 7, 0, 0}},
        {"note on, toggle, skip", 0, 15, 9, 10, 100, 20, 1, 1, true, 0x1234, {0x0F, 9, 10, 100, 0xA1, 20, 0x34, 0x12}},
        {"fields are cut to their widths", 15, 0x1F, 255, 0xFF, 0x80, 255, 7, 7, false, 0xFFFF,
         {0xFF, 255, 0x7F, 0x00, 0x63, 255, 0xFF, 0x7F}},
        {"slice, never, virtual port", 8, 0, 3, 1, 2, 16, 3, 3, false, 1, {0x80, 3, 1, 2, 0x63, 16, 1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const mapping_t m = packMapping(c.port, c.channel, c.pipe, c.low, c.high, c.parameter, c.mode, c.source,
                                        c.skip, c.next);
        EXPECT_EQ(bytesOf(m), c.bytes);
        // No input to packMapping sets the busy flag, so every case expects it clear.
        EXPECT_FALSE(mapping_get_busy(&m));
        EXPECT_EQ(mapping_get_port(&m), c.port & 15);
        EXPECT_EQ(mapping_get_channel(&m), c.channel & 15);
        EXPECT_EQ(mapping_get_value_mode(&m), c.mode & 3);
        EXPECT_EQ(mapping_get_trigger(&m), c.source & 3);
        EXPECT_EQ(mapping_get_skip(&m), c.skip);
        EXPECT_EQ(mapping_get_link(&m), c.next & 0x7FFF);
    }
}

// Each case builds an editor pipe from the record and looks up the parameter by index. ASSERT_NE
// ends only that case when the index is absent, before the parameter is dereferenced.
TEST(InactiveReason, ByKindAndConfiguration)
{
    const char *resolution = "Inactive at this resolution.";
    const char *noteToDegree = "Inactive in Note to Degree mode.";
    const char *degreeCount = "Inactive at this degree count.";
    const char *minor = "Inactive outside the Minor scale.";
    // These seven degrees make parameter 22 active. The default degree to note record reports the
    // Minor reason for that same index.
    const pipe_t minorDegrees = lookup(NOTE_LOOKUP_DEGREE_TO_NOTE, {0, 2, 3, 5, 7, 8, 10});
    pipe_t microScale;
    micro_scale_init(&microScale, 0, 2, 0xFFFF);
    struct Case
    {
        const char *name;
        pipe_t record;
        int32_t paramIndex;
        const char *reason;
    };
    // For 7-bit CC, MSB resolution keeps the coarse controller and the coarse live parts (20, 23,
    // ...) active, and LSB keeps the fine ones (21, 24, ..., 66). 14-bit keeps both.
    const Case cases[] = {
        {"CC MSB: coarse live part", cc(false, CC_RES_7BIT_MSB), 20, ""},
        {"CC MSB: fine live part", cc(false, CC_RES_7BIT_MSB), 21, resolution},
        {"CC MSB: 14-bit live part", cc(false, CC_RES_7BIT_MSB), 19, resolution},
        {"CC LSB: coarse live part", cc(false, CC_RES_7BIT_LSB), 17, resolution},
        {"CC LSB: fine live part", cc(false, CC_RES_7BIT_LSB), 67 - 1, ""},
        {"CC 14-bit: every part", cc(false, CC_RES_14BIT), 67, ""},
        {"CC MSB: the fine controller", cc(false, CC_RES_7BIT_MSB), 2, resolution},
        {"CC MSB: the coarse controller", cc(false, CC_RES_7BIT_MSB), 1, ""},
        {"CC LSB: the coarse controller", cc(false, CC_RES_7BIT_LSB), 1, resolution},
        {"CC 14-bit: both controllers", cc(false, CC_RES_14BIT), 2, ""},
        {"NRPN LSB: the parameter number stays", nrpn(1, true, CC_RES_7BIT_LSB), 1, ""},
        {"RPN MSB: fine live part", nrpn(0, false, CC_RES_7BIT_MSB), 18, resolution},
        {"note to degree: entry 12", lookup(NOTE_LOOKUP_NOTE_TO_DEGREE), 12, ""},
        {"note to degree: entry 13", lookup(NOTE_LOOKUP_NOTE_TO_DEGREE), 13, noteToDegree},
        {"note to degree: natural 6th", lookup(NOTE_LOOKUP_NOTE_TO_DEGREE), 21, noteToDegree},
        {"degree to note: entry in use", lookup(NOTE_LOOKUP_DEGREE_TO_NOTE), 7, ""},
        {"degree to note: entry past the count", lookup(NOTE_LOOKUP_DEGREE_TO_NOTE), 8, degreeCount},
        {"degree to note: natural 7th in major", lookup(NOTE_LOOKUP_DEGREE_TO_NOTE), 22, minor},
        {"degree to note: natural 7th in minor", minorDegrees, 22, ""},
        {"degree to note: base", lookup(NOTE_LOOKUP_DEGREE_TO_NOTE), 16, ""},
        {"other kinds", microScale, 3, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto pipe = createEditorPipe(c.record);
        const IParam *param = paramAt(*pipe, c.paramIndex);
        ASSERT_NE(param, nullptr);
        EXPECT_EQ(inactiveReason(c.record, *param), QLatin1String(c.reason));
    }
}

TEST(ActiveMappableParams, ByKindAndConfiguration)
{
    // These are the same coarse and fine live part indexes that InactiveReason checks: sixteen
    // each, three apart.
    const QSet<int32_t> coarseParts = range(20, 65, 3);
    const QSet<int32_t> fineParts = range(21, 66, 3);
    pipe_t remap;
    scale_remap_init(&remap, 0);
    pipe_t microScale;
    micro_scale_init(&microScale, 0, 2, 0xFFFF);
    // A zeroed record matches none of the kinds above, and its expected set holds only index 0.
    pipe_t unknown = {};
    struct Case
    {
        const char *name;
        pipe_t record;
        QSet<int32_t> expected;
    };
    const Case cases[] = {
        {"CC generator, 7-bit MSB", cc(false, CC_RES_7BIT_MSB), unite({{0, 1, 5, 17}, coarseParts})},
        {"CC modifier, 7-bit LSB", cc(true, CC_RES_7BIT_LSB), unite({{0, 2, 4, 5, 18}, fineParts})},
        {"CC generator, 14-bit", cc(false, CC_RES_14BIT), unite({{0, 1, 2, 5, 17, 18}, coarseParts, fineParts})},
        // A generator's bytes 1-2 hold its row index and source link, so 8-11 are not offered.
        {"NRPN generator", nrpn(1, false, CC_RES_14BIT),
         unite({{0, 1, 2, 5, 12, 13, 14, 15, 17, 18}, coarseParts, fineParts})},
        {"NRPN modifier", nrpn(1, true, CC_RES_14BIT),
         unite({{0, 1, 2, 4, 5, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18}, coarseParts, fineParts})},
        {"RPN modifier, 7-bit MSB", nrpn(0, true, CC_RES_7BIT_MSB),
         unite({{0, 1, 2, 4, 5, 8, 9, 10, 11, 12, 13, 14, 15, 17}, coarseParts})},
        {"scale remap", remap, unite({{0, 16, 17, 20}, range(1, 12)})},
        {"note to degree", lookup(NOTE_LOOKUP_NOTE_TO_DEGREE), unite({{0, 16, 20}, range(1, 12)})},
        {"degree to note, major", lookup(NOTE_LOOKUP_DEGREE_TO_NOTE), unite({{0, 16, 20}, range(1, 7)})},
        {"degree to note, minor", lookup(NOTE_LOOKUP_DEGREE_TO_NOTE, {0, 2, 3, 5, 7, 8, 10}),
         unite({{0, 16, 20, 21, 22}, range(1, 7)})},
        {"degree to note, three degrees", lookup(NOTE_LOOKUP_DEGREE_TO_NOTE, {0, 4, 7}), {0, 16, 20, 1, 2, 3}},
        {"micro scale", microScale, range(0, 21)},
        {"unknown type", unknown, {0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QSet<int32_t> active = activeMappableParams(c.record);
        EXPECT_EQ(active, c.expected);
        // No record kind may report -1 as an index.
        EXPECT_FALSE(active.contains(-1));
    }
}

} // namespace file_mappinghelpers_test
