// Permutations in ascending lexicographic order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FindPermutation.h"
#include "TextOutputString.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

std::string Text(CFindPermutation const& p)
{
    CTextOutputString out;
    p.Print(out);
    return out.GetString();
}

std::vector<std::string> AllPermutations(std::vector<unsigned> values)
{
    CFindPermutation p(static_cast<int>(values.size()), values.data());
    std::vector<std::string> seen {Text(p)};
    while (p.Next())
        seen.push_back(Text(p));
    // The last permutation stays after Next has said no.
    EXPECT_EQ(Text(p), seen.back());
    EXPECT_FALSE(p.Next());
    return seen;
}

TEST(FindPermutation, StepsThroughEveryPermutationInOrder)
{
    struct Case {
        std::vector<unsigned> values;
        std::vector<std::string> expected;
    } const cases[] = {
        {{3, 1, 2},
         {"[ 1, 2, 3 ]", "[ 1, 3, 2 ]", "[ 2, 1, 3 ]", "[ 2, 3, 1 ]", "[ 3, 1, 2 ]", "[ 3, 2, 1 ]"}},
        {{7}, {"[ 7 ]"}},
        {{9, 4}, {"[ 4, 9 ]", "[ 9, 4 ]"}},
        // Repeated values: every distinct arrangement once, never past the array.
        {{2, 1, 1}, {"[ 1, 1, 2 ]", "[ 1, 2, 1 ]", "[ 2, 1, 1 ]"}},
        {{5, 5, 5}, {"[ 5, 5, 5 ]"}},
    };
    for (auto const& c : cases)
        EXPECT_EQ(AllPermutations(c.values), c.expected);
}

TEST(FindPermutation, CountsFactorialPermutations)
{
    std::vector<unsigned> values {6, 5, 4, 3, 2, 1};
    EXPECT_EQ(AllPermutations(values).size(), 720u);
}

}  // namespace

}  // namespace ZV_TEST_FILE_ID
