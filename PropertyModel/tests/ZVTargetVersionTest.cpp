/*
 * Checks how CZVTargetVersion reads a packed range: a plain number is a lowest version with no
 * upper limit, while a non-zero high half adds a highest version, both ends included. The second
 * test checks that the major and minor overload agrees with the single-number one.
 */
#include "ZVTargetVersion.h"

#include <gtest/gtest.h>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

TEST(CZVTargetVersion, RangesAsTable)
{
    struct Row {
        unsigned int range;
        unsigned int version;
        bool supported;
    };
    // The last version goes in the high 16 bits, the first in the low 16: 100 to 351.
    unsigned int const bounded = (351u << 16) | 100u;
    Row const rows[] = {
        {bounded, 99, false}, {bounded, 100, true},  {bounded, 200, true},  {bounded, 351, true},
        {bounded, 352, false}, {378, 377, false},    {378, 378, true},      {378, 9999, true},
        {378, 65535, true},   {0, 0, true},          {0, 378, true},
        // Last equal to first: that one version only.
        {(210u << 16) | 210u, 209, false}, {(210u << 16) | 210u, 210, true}, {(210u << 16) | 210u, 211, false},
    };
    for (Row const& row : rows)
        EXPECT_EQ(CZVTargetVersion(row.range).IsSupportedOnVersion(row.version), row.supported)
            << std::hex << row.range << std::dec << " on " << row.version;
}

TEST(CZVTargetVersion, MajorAndMinorMeanMajorTimes100PlusMinor)
{
    // 378 lies on an end of each range or one step outside it, so a result off by one shows.
    for (unsigned int range : {378u, 379u, (377u << 16) | 100u, (378u << 16) | 100u}) {
        CZVTargetVersion const target(range);
        EXPECT_EQ(target.IsSupportedOnVersion(3, 78), target.IsSupportedOnVersion(378u)) << range;
    }
    EXPECT_TRUE(CZVTargetVersion(378).IsSupportedOnVersion(3, 78));
    EXPECT_FALSE(CZVTargetVersion(378).IsSupportedOnVersion(3, 77));
    EXPECT_TRUE(CZVTargetVersion(210).IsSupportedOnVersion(2, 10));
}

}  // namespace ZV_TEST_FILE_ID
