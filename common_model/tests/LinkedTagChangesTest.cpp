/*
 * Checks a list of tag creations, deletions and renames: its exact bytes when saved, its printed
 * form, and what loading does to a list that is not empty or to data that ends too soon.
 */
#include "EventAlarmTestSupport.h"
#include "LinkedTagChanges.h"

#include <gtest/gtest.h>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

TEST(LinkedTagChanges, RenameOnTheWire)
{
    LinkedTagChanges changes;
    changes.AddLinkedTagRename("Old", "New");
    Bytes expected;
    PutU32(expected, 1);
    // Names are stored as one length byte followed by their characters, hence the 3 directly
    // before "Old" and before "New".
    expected.insert(expected.end(), {3, 3, 'O', 'l', 'd', 3, 'N', 'e', 'w', 0, 255});
    Bytes const bytes = Written([&](auto& out) { changes.SaveLinkedTagChanges(out); });
    EXPECT_EQ(bytes, expected);

    LinkedTagChanges back;
    back.AddLinkedTagDelete("Kept");
    back.LoadLinkedTagChanges(*ReaderOf(bytes));
    // Loading appends instead of replacing: the deletion added before stays at index 0 and the
    // loaded rename follows at index 1.
    ASSERT_EQ(back.GetChanges().size(), 2u);
    EXPECT_EQ(back.GetChanges()[1].m_SecondName, "New");
    EXPECT_EQ(back.GetChanges()[1].m_Icon, TagIconNone);
}

TEST(LinkedTagChanges, Print)
{
    LinkedTagChanges changes;
    changes.AddLinkedTagCreate("Plant", "Pump3", "Pump", TagIconBranch);
    changes.AddLinkedTagDelete("Plant.Pump1");
    changes.AddLinkedTagRename("Plant.Pump2", "Plant.Pump4");
    EXPECT_EQ(Printed([&](auto& out) { changes.PrintLinkedTagChanges(out); }),
              "Add: Folder 'Plant', NewName 'Pump3', Type Pump:2\n"
              "Delete: TagName 'Plant.Pump1'\n"
              "Rename: TagName 'Plant.Pump2', NewName 'Plant.Pump4'\n");
}

TEST(LinkedTagChanges, CountBeyondTheDataIsRefused)
{
    Bytes bytes;
    // The count claims 268,435,456 changes with no byte behind it; loading must throw and leave
    // the list empty.
    PutU32(bytes, 0x10000000);
    LinkedTagChanges changes;
    EXPECT_THROW(changes.LoadLinkedTagChanges(*ReaderOf(bytes)), CBinaryInput::EOFException);
    EXPECT_TRUE(changes.GetChanges().empty());
}

}  // namespace ZV_TEST_FILE_ID
