/*
 * Checks the ordering of version_info_t over a table of cases. The spaceship result, == and < must
 * all agree. Major is compared first, then minor, then patch, and the fourth field, the flag,
 * never changes the outcome.
 */
#include "pipecore/versioninfo.h"

#include <gtest/gtest.h>

namespace {

TEST(VersionInfo, OrdersByMajorMinorPatchAndIgnoresTheFlag)
{
    struct Case { const char *name; version_info_t a; version_info_t b; int order; };
    const Case cases[] = {
        {"equal", {1, 17, 0, 0}, {1, 17, 0, 0}, 0},
        {"flag takes no part", {1, 17, 0, 1}, {1, 17, 0, 0}, 0},
        {"major first", {2, 0, 0, 0}, {1, 255, 255, 0}, 1},
        {"minor before patch", {1, 2, 0, 0}, {1, 1, 9, 0}, 1},
        {"patch last", {1, 1, 1, 0}, {1, 1, 2, 1}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto order = c.a <=> c.b;
        EXPECT_EQ(order < 0 ? -1 : order > 0 ? 1 : 0, c.order);
        EXPECT_EQ(c.a == c.b, c.order == 0);
        EXPECT_EQ(c.a < c.b, c.order < 0);
    }
}

} // namespace
