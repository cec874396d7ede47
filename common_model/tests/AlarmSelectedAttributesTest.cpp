/*
 * Exercises a map from a category number to the attribute ids selected for it, together with a
 * flag that tells whether the selection changed. Selecting sets the flag and replaces the ids of
 * that category; loading replaces the whole map but leaves the flag to the caller. A lookup gives
 * null for a category without a selection.
 */
#include "AlarmSelectedAttributes.h"

#include "BinaryInput.h"
#include "EventAlarmTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

TEST(CAlarmSelectedAttributes, SecondSelectionReplacesTheFirst)
{
    CAlarmSelectedAttributes selected;
    EXPECT_FALSE(selected.IsChanged());
    unsigned const first[] = {1, 2, 3};
    unsigned const second[] = {9};
    selected.SelectAttributes(4, 3, first);
    selected.SelectAttributes(4, 1, second);
    EXPECT_TRUE(selected.IsChanged());
    ArrayOfUint32 const* ids = selected.LookupSelectedAttributes(4);
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(ids->GetCount(), 1u);
    EXPECT_EQ(ids->GetAt(0), 9u);
    EXPECT_EQ(selected.LookupSelectedAttributes(5), nullptr);

    selected.Reset();
    EXPECT_EQ(selected.LookupSelectedAttributes(4), nullptr);
    // Reset drops the selections but not the flag, so emptying still shows as a change.
    EXPECT_TRUE(selected.IsChanged());
}

TEST(CAlarmSelectedAttributes, SaveLoadInCategoryOrderWithoutTouchingTheFlag)
{
    CAlarmSelectedAttributes selected;
    unsigned const ids[] = {7, 8};
    selected.SelectAttributes(9, 2, ids);
    selected.SelectAttributes(2, 1, ids);
    Bytes const bytes = Written([&](CBinaryOutput& o) { selected.SaveSelectedAttributes(o); });
    // Two categories, written in ascending order although 9 was selected first: category 2 with
    // one id (7), then category 9 with two (7, 8).
    Bytes expected;
    PutU32(expected, 2);
    PutU32(expected, 2);
    PutU32(expected, 1);
    PutU32(expected, 7);
    PutU32(expected, 9);
    PutU32(expected, 2);
    PutU32(expected, 7);
    PutU32(expected, 8);
    EXPECT_EQ(bytes, expected);

    CAlarmSelectedAttributes loaded;
    loaded.SelectAttributes(5, 2, ids);
    // Selecting has just set the flag, so it is cleared here; otherwise the check after the load
    // would prove nothing.
    loaded.SetChanged(false);
    loaded.LoadSelectedAttributes(*ReaderOf(bytes));
    EXPECT_FALSE(loaded.IsChanged());
    EXPECT_EQ(loaded.LookupSelectedAttributes(5), nullptr);
    EXPECT_EQ(loaded.LookupSelectedAttributes(9)->GetCount(), 2u);

    Bytes huge;
    // Announces 0x10000000 categories with a single word of data after the count.
    PutU32(huge, 0x10000000);
    PutU32(huge, 1);
    EXPECT_THROW(loaded.LoadSelectedAttributes(*ReaderOf(huge)), std::length_error);
}

}  // namespace ZV_TEST_FILE_ID
