// The decaying total: old counts fade linearly over one period.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "RateCalculator.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

struct RateCase {
    char const* name;
    std::vector<std::pair<unsigned, long long>> samples;   // count, seconds after the first sample
    double expected;
};

TEST(RateCalculator, DecaysOverThePeriod)
{
    RateCase const cases[] = {
        {"first sample is taken as it is", {{42, 0}}, 42.0},
        {"a minute into a 5-minute period keeps 4/5", {{100, 0}, {100, 60}}, 100.0 * 240 / 300 + 100},
        {"a quiet period longer than the period forgets", {{100, 0}, {7, 360}}, 7.0},
        {"exactly one period forgets", {{100, 0}, {5, 300}}, 5.0},
        {"samples at the same moment add up", {{10, 0}, {20, 0}, {30, 0}}, 60.0},
        {"a clock stepped back does not inflate the total", {{100, 0}, {10, -60}}, 110.0},
    };
    CZVTimestamp const base(133500000000000000LL);
    for (auto const& c : cases) {
        RateCalculator rate(CZVTimeInterval(5 * CZVTimeInterval::Minute));
        EXPECT_EQ(rate.GetSampleValue(), 0.0) << c.name;
        for (auto const& [count, seconds] : c.samples)
            rate.AddSample(count, CZVTimestamp(base.GetValue() + seconds * CZVTimeInterval::Second));
        EXPECT_DOUBLE_EQ(rate.GetSampleValue(), c.expected) << c.name;
    }
}

TEST(RateCalculator, SteadyCountsApproachCountsPerPeriod)
{
    RateCalculator rate(CZVTimeInterval(5 * CZVTimeInterval::Minute));
    CZVTimestamp t(133500000000000000LL);
    // 10 per minute for an hour: the value settles at 50 per 5 minutes.
    for (int minute = 0; minute < 60; ++minute) {
        rate.AddSample(10, t);
        t += CZVTimeInterval(CZVTimeInterval::Minute);
    }
    EXPECT_NEAR(rate.GetSampleValue(), 50.0, 0.01);
}

TEST(RateCalculator, UsesTheClockWithoutAnExplicitTime)
{
    RateCalculator rate(CZVTimeInterval(5 * CZVTimeInterval::Minute));
    rate.AddSample(3);
    rate.AddSample(4);
    // Both samples within a moment of each other.
    EXPECT_NEAR(rate.GetSampleValue(), 7.0, 0.01);
}

}  // namespace

}  // namespace ZV_TEST_FILE_ID
