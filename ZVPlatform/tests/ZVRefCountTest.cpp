#include "ZVRefCount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

TEST(ZVRefCount, IncrementAndDecrementReturnTheNewValue)
{
    CZVRefCount fromZero;
    EXPECT_EQ(fromZero.GetValue(), 0);
    EXPECT_EQ(fromZero.Increment(), 1);
    EXPECT_EQ(fromZero.Increment(), 2);
    EXPECT_EQ(fromZero.Decrement(), 1);
    EXPECT_EQ(fromZero.Decrement(), 0);
    EXPECT_EQ(fromZero.Decrement(), -1);

    CZVRefCount fromFive(5);
    EXPECT_EQ(fromFive.GetValue(), 5);
    EXPECT_EQ(fromFive.Decrement(), 4);
}

// The release pattern: many holders drop their reference at the same time and
// exactly one of them sees 0 (and would delete the object).
TEST(ZVRefCount, StressExactlyOneHolderSeesZero)
{
    constexpr int threads = 8;
    constexpr int perThread = 5000;
    for (int round = 0; round < 20; ++round) {
        CZVRefCount count;
        for (int i = 0; i < threads * perThread; ++i)
            count.Increment();
        std::atomic<int> sawZero{0};
        std::vector<std::thread> holders;
        for (int t = 0; t < threads; ++t)
            holders.emplace_back([&] {
                for (int i = 0; i < perThread; ++i) {
                    // Interleave a short-lived extra reference with the drop.
                    count.Increment();
                    count.Decrement();
                    if (count.Decrement() == 0)
                        ++sawZero;
                }
            });
        for (auto& h : holders)
            h.join();
        EXPECT_EQ(sawZero.load(), 1);
        EXPECT_EQ(count.GetValue(), 0);
    }
}

}  // namespace ZV_TEST_FILE_ID
