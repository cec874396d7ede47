/*
 * Saves a tag list, loads it into a list that already holds a tag, and checks that loading
 * appends, that printing shows icons as numbers, and that a count without data throws.
 */
#include "TagList.h"

#include "BinaryInput.h"
#include "EventAlarmTestSupport.h"

#include <gtest/gtest.h>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

TEST(CTagList, RoundTripAppendsAndPrints)
{
    CTagList list;
    list.AddTag("Plant.Pump1", "Pump", static_cast<TagIcon>(7));
    list.AddTag("Plant.Area", "Folder", TagIconBranch);
    Bytes const bytes = Written([&](CBinaryOutput& o) { list.Save(1, o); });
    EXPECT_EQ(GetU32(bytes, 0), 2u);
    // The first icon follows the 4-byte count and two length-prefixed strings, 1 + 11 and 1 + 4
    // bytes.
    EXPECT_EQ(GetU32(bytes, 4 + 12 + 5), 7u);

    CTagList back;
    back.AddTag("Kept", "T", TagIconNone);
    back.Load(60, *ReaderOf(bytes));
    ASSERT_EQ(back.GetTags().size(), 3u);
    EXPECT_EQ(Printed([&](CTextOutput& o) { back.ToText(o); }),
              "Kept (T:255)\nPlant.Pump1 (Pump:7)\nPlant.Area (Folder:2)\n");
}

TEST(CTagList, CountBeyondTheDataIsRefused)
{
    Bytes bytes;
    PutU32(bytes, 0xFFFFFFFF);
    CTagList list;
    EXPECT_THROW(list.Load(1, *ReaderOf(bytes)), CBinaryInput::EOFException);
}

}  // namespace ZV_TEST_FILE_ID
