/*
 * Checks that alarm sequence numbers stay unique and move forward across saving, loading an older
 * state, the 32-bit wrap and concurrent callers. A fresh generator starts at 1, and the expected
 * values follow from counting the calls made before.
 */
#include "AlarmSequenceGenerator.h"
#include "BinaryInputFromReadOnlyData.h"
#include "BinaryOutputBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace ZV_TEST_FILE_ID {

// Builds the saved state by hand, low byte first: 3 becomes 03 00 00 00.
void Load(AlarmSequenceGenerator& generator, uint32_t value)
{
    unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                              static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, bytes, sizeof bytes);
    generator.LoadGeneratorState(in);
}

TEST(AlarmSequenceGenerator, StateSurvivesASaveAndNeverGoesBack)
{
    AlarmSequenceGenerator before;
    for (int i = 0; i < 5; ++i)
        before.GetNextSequenceNumber();
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    before.SaveGeneratorState(out);
    std::unique_ptr<unsigned char[]> bytes(out.ToByteArray());
    BinaryInputFromReadOnlyData in(BinaryStringLength7Bit, bytes.get(), out.GetTotalDataSize());
    AlarmSequenceGenerator after;
    after.LoadGeneratorState(in);
    // Five numbers were taken before the save, so the loaded generator goes on with 6. The older
    // state 3 must not pull it back, hence 7 afterwards.
    EXPECT_EQ(after.GetNextSequenceNumber(), 6u);

    Load(after, 3); // an older state, from a standby that lags behind
    EXPECT_EQ(after.GetNextSequenceNumber(), 7u);
}

TEST(AlarmSequenceGenerator, WrapsPastZero)
{
    AlarmSequenceGenerator generator;
    Load(generator, UINT32_MAX - 1);
    EXPECT_EQ(generator.GetNextSequenceNumber(), UINT32_MAX);
    // The wrap skips 0 and goes on with 1.
    EXPECT_EQ(generator.GetNextSequenceNumber(), 1u);
}

TEST(AlarmSequenceGenerator, ThreadsGetDistinctNumbers)
{
    AlarmSequenceGenerator generator;
    constexpr int PerThread = 5000;
    std::vector<std::vector<uint32_t>> got(4);
    std::vector<std::thread> threads;
    // Each thread fills its own list, so only the generator is shared between them.
    for (auto& list : got)
        threads.emplace_back([&generator, &list] {
            for (int i = 0; i < PerThread; ++i)
                list.push_back(generator.GetNextSequenceNumber());
        });
    for (auto& t : threads)
        t.join();
    std::vector<uint32_t> all;
    for (auto& list : got)
        all.insert(all.end(), list.begin(), list.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    // 20000 distinct numbers, none of them 0, with 20000 as the largest: no number was left out
    // either.
    EXPECT_EQ(all.back(), 4u * PerThread);
}

} // namespace ZV_TEST_FILE_ID
