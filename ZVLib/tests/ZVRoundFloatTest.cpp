/*
 * Checks rounding to a number of decimal places or significant digits, and rounding to the nearest
 * integer with ties going to the even one. Table cases go through ExpectSame, which is stricter
 * than a plain comparison for zeros and accepts NaN where NaN is expected.
 */
#include "ZVRoundFloat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The smallest positive double, used as a sample of a nonzero value below the normal range.
constexpr double kSubnormal = std::numeric_limits<double>::denorm_min();

// Equal as values, and with the same sign for zeros; NaN equals NaN.
void ExpectSame(double actual, double expected)
{
    // NaN compares unequal to itself, so EXPECT_EQ would fail even on the right result.
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << actual;
        return;
    }
    EXPECT_EQ(actual, expected);
    // 0.0 and -0.0 compare equal, so the sign bit needs its own check.
    EXPECT_EQ(std::signbit(actual), std::signbit(expected)) << actual;
}

} // namespace

TEST(ZVRoundFloatTest, RoundDouble)
{
    struct Case {
        double value;
        int digits;
        bool decimalPlaces;
        double expected;
    };
    // With decimalPlaces true, digits counts places after the point, and a negative count rounds
    // to the left of it: -2 turns -1234.5678 into -1200. With false it counts significant digits,
    // so 3 turns 1234.5678 into 1230. Ties go away from zero, as 2.5 and -2.5 show, and a negative
    // value that rounds to nothing keeps its sign as -0.0.
    Case const cases[] = {
        {1234.5678, 2, true, 1234.57},
        {1234.5678, 3, false, 1230},
        {-2.5, 0, true, -3},
        {2.5, 0, true, 3},
        {0.125, 2, true, 0.13},
        {-1234.5678, -2, true, -1200},
        {999.96, 1, true, 1000},
        {999.96, 3, false, 1000},
        {0.000123456, 2, false, 0.00012},
        {1000, 1, false, 1000},
        {0.1 + 0.2, 15, true, 0.3},
        // Nothing past the requested digits: the value stays exact.
        {1.2345678901234567, 20, true, 1.2345678901234567},
        {1e300, 400, true, 1e300},
        {123.0, -400, true, 0},
        {-123.0, -400, true, -0.0},
        // Not normal numbers come back as they are.
        {0.0, 2, true, 0.0},
        {-0.0, 2, false, -0.0},
        {kSubnormal, 2, true, kSubnormal},
        {kInf, 2, true, kInf},
        {-kInf, 2, false, -kInf},
        {kNaN, 2, true, kNaN},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " " << c.digits << " " << c.decimalPlaces);
        ExpectSame(ZVRoundFloat::RoundDouble(c.value, c.digits, c.decimalPlaces), c.expected);
    }
}

TEST(ZVRoundFloatTest, RoundFloat)
{
    EXPECT_EQ(ZVRoundFloat::RoundFloat(1234.5678f, 2, true), 1234.57f);
    EXPECT_EQ(ZVRoundFloat::RoundFloat(1234.5678f, 3, false), 1230.0f);
    EXPECT_EQ(ZVRoundFloat::RoundFloat(-2.5f, 0, true), -3.0f);
    // The float nearest to 0.15 lies slightly above it, so rounding up to 0.2 is right for the
    // stored value too.
    EXPECT_EQ(ZVRoundFloat::RoundFloat(0.15f, 1, true), 0.2f);
    float const subnormal = std::numeric_limits<float>::denorm_min();
    // Two decimal places would round this to zero; values below the normal range are returned
    // unchanged instead.
    EXPECT_EQ(ZVRoundFloat::RoundFloat(subnormal, 2, true), subnormal);
    EXPECT_TRUE(std::isnan(ZVRoundFloat::RoundFloat(std::numeric_limits<float>::quiet_NaN(), 2, true)));
}

TEST(ZVRoundFloatTest, RoundToEven)
{
    struct Case {
        double value;
        double expected;
    };
    // Ties pick the even neighbour, so 2.5 goes down to 2 but 3.5 up to 4; other values go to the
    // nearest integer.
    Case const cases[] = {
        {2.5, 2}, {3.5, 4}, {-2.5, -2}, {-1.5, -2}, {2.4, 2}, {2.6, 3}, {1e300, 1e300}, {kInf, kInf}, {kNaN, kNaN},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.value);
        ExpectSame(ZVRoundFloat::RoundToEvenDouble(c.value), c.expected);
        ExpectSame(ZVRoundFloat::RoundToEvenFloat(static_cast<float>(c.value)), static_cast<float>(c.expected));
    }
}

}  // namespace ZV_TEST_FILE_ID
