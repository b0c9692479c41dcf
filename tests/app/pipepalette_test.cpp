// The pipe palette's sections and their tiles.

#include "app/pipepalette.h"

#include "pipecore/pipe.h"
#include "pipecore/records_basic.h"
#include "pipecore/records_cc.h"

#include <gtest/gtest.h>

namespace {

TEST(PipePalette, SectionsAndTileCounts)
{
    const std::vector<PaletteSection> sections = pipePaletteSections();
    // Five sections in a fixed order, each with its own tile count; a count mismatch names the
    // section through the trace.
    ASSERT_EQ(sections.size(), 5u);
    const std::pair<const char *, size_t> expected[] = {
        {"Inputs and Outputs", 6}, {"Generators", 6}, {"Filters", 5}, {"Modifiers", 21}, {"Tempo", 3},
    };
    for (size_t i = 0; i < sections.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(sections[i].title, QLatin1String(expected[i].first));
        EXPECT_EQ(sections[i].pipes.size(), expected[i].second);
        for (const pipe_t &pipe : sections[i].pipes)
            EXPECT_NE(pipe_get_type(&pipe), 0) << "every tile is a pipe";
    }
}

TEST(PipePalette, InputsOutputsAndGenerators)
{
    const std::vector<PaletteSection> sections = pipePaletteSections();
    const std::vector<pipe_t> &io = sections[0].pipes;
    // The first six tiles alternate between two types over ports 0, 4 and 8, in that order.
    const std::pair<int, int> typeAndPort[] = {{1, 0}, {2, 0}, {1, 4}, {2, 4}, {1, 8}, {2, 8}};
    for (size_t i = 0; i < io.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pipe_get_type(&io[i]), typeAndPort[i].first);
        EXPECT_EQ(io_get_port(&io[i]), typeAndPort[i].second);
    }
    std::vector<int> generatorTypes;
    for (const pipe_t &pipe : sections[1].pipes) {
        generatorTypes.push_back(pipe_get_type(&pipe));
        EXPECT_TRUE(pipe.isSource()) << "a generator tile starts a pipeline";
    }
    // Generator tiles must also come in exactly this order of types.
    EXPECT_EQ(generatorTypes, (std::vector<int>{14, 13, 34, 35, 36, 37}));
}

} // namespace
