#include "ZVNatrualSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

int Sign(int v)
{
    return (v > 0) - (v < 0);
}

} // namespace

TEST(ZVNatrualSort, Compare)
{
    struct Case {
        char const* a;
        char const* b;
        int sign;
    };
    Case const cases[] = {
        {"item2", "item10", -1},
        {"item10", "item2", 1},
        {"abc", "ABC", 0},
        {"Tag_a", "TAG_A", 0},
        {"a", "ab", -1},
        {"ab", "a", 1},
        {"", "", 0},
        {"", "a", -1},
        {"x9y", "x10a", -1},
        {"007", "7", 0},
        {"a007b", "a7c", -1},
        {"a1", "aa", -1},       // '1' before 'A'
        {"b", "a10", 1},
        {"\xC3\xA4x", "\xC3\x84X", 0}, // a-umlaut, either case
        {"v\xD9\xA3", "v2", 1},      // Arabic-Indic three is a digit
        // Runs longer than a 32-bit number still compare by value.
        {"n12345678901", "n2", 1},
        {"x4294967297", "x1", 1},
        {"x00000000000000000000042", "x42", 0},
        {"y99999999999999999999", "y100000000000000000000", -1},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(Sign(ZVNatrualSort(c.a, c.b)), c.sign);
    }
    // Different characters give the difference of the upper-cased code points.
    EXPECT_EQ(ZVNatrualSort("a", "c"), 'A' - 'C');
}

TEST(ZVNatrualSort, SortsFolderNames)
{
    std::vector<std::string> names = {"Pump10", "pump2", "Pump1", "Motor", "pump02b", "Pump2a"};
    std::stable_sort(names.begin(), names.end(),
                     [](std::string const& a, std::string const& b) { return ZVNatrualSort(a, b) < 0; });
    EXPECT_EQ(names, (std::vector<std::string>{"Motor", "Pump1", "pump2", "Pump2a", "pump02b", "Pump10"}));
}

}  // namespace ZV_TEST_FILE_ID
