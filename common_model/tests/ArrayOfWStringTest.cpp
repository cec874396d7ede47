/*
 * Covers a string array used in two ways: as a list of names from which a prefix is stripped, and
 * as a list of wildcard patterns. Both comparisons ignore case. The rest pins the printed form and
 * the round trip, including what remains after a failed load. Two helpers convert between the
 * array and standard vectors so that results compare by content.
 */
#include "ArrayOfWString.h"

#include "BinaryInput.h"
#include "EventAlarmTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

namespace {

CArrayOfWString ArrayOf(std::vector<char const*> const& texts)
{
    CArrayOfWString array;
    array.SetArray(static_cast<unsigned>(texts.size()), texts.data());
    return array;
}

std::vector<std::string> Elements(CArrayOfWString const& array)
{
    std::vector<std::string> out;
    for (unsigned i = 0; i < array.GetCount(); ++i)
        out.push_back(array.GetAt(i));
    return out;
}

} // namespace

TEST(CArrayOfWString, ExtractElementsMatchingPrefix)
{
    struct Case {
        std::vector<char const*> source;
        bool answer;
        std::vector<std::string> result;
    };
    // In the first row "Plant" itself leaves an empty string, "plant.b.c" matches despite its
    // case, and "Other" is skipped. No match gives false, but an empty source gives true with an
    // empty result.
    Case const cases[] = {
        {{"Plant.A", "plant.b.c", "Plant", "Other"}, true, {"A", "b.c", ""}},
        {{"Other"}, false, {}},
        {{}, true, {}},
        // Only the prefix letters are compared: the character after them is
        // dropped whatever it is.
        {{"PlantX.Y"}, true, {".Y"}},
    };
    for (Case const& c : cases) {
        // Starts with an old element to show that the result is replaced even when nothing
        // matches.
        CArrayOfWString result = ArrayOf({"stale"});
        EXPECT_EQ(result.ExtractElementsMatchingPrefix("Plant", ArrayOf(c.source)), c.answer);
        EXPECT_EQ(Elements(result), c.result);
    }
}

TEST(CArrayOfWString, ExtractFromItself)
{
    CArrayOfWString array = ArrayOf({"Plant.A", "Other"});
    // Source and target are the same object, so the result must not be cleared before the source
    // has been read.
    EXPECT_TRUE(array.ExtractElementsMatchingPrefix("Plant", array));
    EXPECT_EQ(Elements(array), std::vector<std::string>{"A"});
}

TEST(CArrayOfWString, MatchesElementInArrayIgnoresCase)
{
    // A question mark stands for exactly one character, which is why "Pump12" fails where "Pump7"
    // passes; a star takes any run of characters.
    CArrayOfWString patterns = ArrayOf({"pump?", "tank*"});
    EXPECT_TRUE(patterns.MatchesElementInArray("TANK1"));
    EXPECT_TRUE(patterns.MatchesElementInArray("Pump7"));
    EXPECT_FALSE(patterns.MatchesElementInArray("Pump12"));
    EXPECT_FALSE(CArrayOfWString().MatchesElementInArray("TANK1"));
}

TEST(CArrayOfWString, PrintsQuotedElements)
{
    EXPECT_EQ(Printed([](CTextOutput& o) { ArrayOf({"a", "b c"}).PrintArray(o); }), "['a' 'b c']");
    EXPECT_EQ(Printed([](CTextOutput& o) { CArrayOfWString().PrintArray(o); }), "[]");
}

TEST(CArrayOfWString, SaveLoadRoundTripAndOversizedCount)
{
    // A letter outside ASCII and an empty string must both come back unchanged.
    CArrayOfWString array = ArrayOf({"Ä.b", ""});
    Bytes const bytes = Written([&](CBinaryOutput& o) { array.Save(o); });
    CArrayOfWString loaded = ArrayOf({"old"});
    loaded.Load(*ReaderOf(bytes));
    EXPECT_EQ(Elements(loaded), (std::vector<std::string>{"Ä.b", ""}));

    Bytes bad;
    PutU32(bad, 1000000);
    bad.push_back(0);
    EXPECT_THROW(loaded.Load(*ReaderOf(bad)), std::length_error);
    // The two strings loaded before are gone: a refused load leaves the array empty, not with its
    // old content.
    EXPECT_FALSE(loaded.IsNotEmpty());
}

}  // namespace ZV_TEST_FILE_ID
