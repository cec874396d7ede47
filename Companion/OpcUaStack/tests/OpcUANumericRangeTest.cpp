/*
 * Tests how index range texts are parsed into dimensions. Each row gives a text, whether it is
 * valid and the dimensions expected; a refused text must leave the range empty. The second test
 * reuses one range object to show that nothing from an earlier parse remains.
 */
#include "OpcUANumericRange.h"
#include "OpcUAStatusCodes.h"
#include "OpcUAString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using Dim = OpcUANumericRange::Dimension;

// For an invalid text the dimensions are left empty, which is also what the range must then
// report.
struct RangeCase {
    char const* text;
    bool valid;
    std::vector<Dim> dimensions;
};

} // namespace

TEST(OpcUANumericRange, ParsesTheTextFormAndRefusesEverythingElse)
{
    // A single index is stored as a range of one, so "5" gives 5 to 5. With a colon the upper
    // bound must be greater, so "3:3" is refused. 18446744073709551617 is 2^64 + 1 and would wrap
    // to 1 even in 64 bits.
    RangeCase const rows[] = {
        {"", true, {}},
        {"0", true, {{0, 0}}},
        {"5", true, {{5, 5}}},
        {"2:4", true, {{2, 4}}},
        {"1,0:3", true, {{1, 1}, {0, 3}}},
        {"007", true, {{7, 7}}},
        {"4294967295", true, {{4294967295u, 4294967295u}}},
        {"0:4294967295", true, {{0, 4294967295u}}},
        // An index beyond 32 bits must not wrap round to a small one.
        {"4294967296", false, {}},
        {"0:4294967296", false, {}},
        {"18446744073709551617", false, {}},
        {"3:3", false, {}},
        {"4:2", false, {}},
        {"-1", false, {}},
        {" 1", false, {}},
        {"1 ", false, {}},
        {"1:", false, {}},
        {":1", false, {}},
        {"1:2:3", false, {}},
        {"1,", false, {}},
        {",1", false, {}},
        {"1,,2", false, {}},
        {"a", false, {}},
        {"0x10", false, {}},
    };
    for (RangeCase const& row : rows) {
        SCOPED_TRACE(row.text);
        OpcUANumericRange range;
        uint32_t const status = range.ParseNumericRange(std::string(row.text));
        EXPECT_EQ(status, row.valid ? OpcUAStatusCode::Good : OpcUAStatusCode::Bad_IndexRangeInvalid);
        EXPECT_EQ(range.GetDimensions(), row.dimensions);
        EXPECT_EQ(range.IsEmpty(), row.dimensions.empty());
    }
}

// A failed parse leaves no part of an earlier range behind, and the null
// string is no range at all.
TEST(OpcUANumericRange, ReparseReplacesTheRange)
{
    OpcUANumericRange range;
    ASSERT_EQ(range.ParseNumericRange(std::string("1:2,3")), OpcUAStatusCode::Good);
    // The part "1:2" is read before "x" fails, so an empty range shows that a partial result is
    // dropped too.
    EXPECT_EQ(range.ParseNumericRange(std::string("1:2,x")), OpcUAStatusCode::Bad_IndexRangeInvalid);
    EXPECT_TRUE(range.IsEmpty());
    ASSERT_EQ(range.ParseNumericRange(std::string("9")), OpcUAStatusCode::Good);
    EXPECT_EQ(range.ParseNumericRange(OpcUAString()), OpcUAStatusCode::Good);
    EXPECT_TRUE(range.IsEmpty());
}

} // namespace ZV_TEST_FILE_ID
