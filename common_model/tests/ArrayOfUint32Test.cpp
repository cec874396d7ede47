/*
 * Pins the text form, the byte layout and the copy behaviour of a counted array of 32-bit values.
 * Saved data is a count followed by the values, and a load trusts that count only after comparing
 * it with the bytes left. Loading replaces earlier content.
 */
#include "ArrayOfUint32.h"

#include "BinaryInput.h"
#include "EventAlarmTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

TEST(ArrayOfUint32, PrintsValuesInBrackets)
{
    unsigned const values[] = {1, 2, 3};
    EXPECT_EQ(Printed([&](CTextOutput& o) { ArrayOfUint32(3, values).PrintArray(o); }), "[1 2 3]");
    EXPECT_EQ(Printed([](CTextOutput& o) { ArrayOfUint32().PrintArray(o); }), "[]");
}

TEST(ArrayOfUint32, SavesCountAndRawValuesAndLoadsThemBack)
{
    unsigned const values[] = {7, 0xFFFFFFFF};
    ArrayOfUint32 array(2, values);
    Bytes const bytes = Written([&](CBinaryOutput& o) { array.Save(o); });
    // Four little-endian bytes for the count, then four for each value: 4 + 2 * 4 = 12 bytes.
    EXPECT_EQ(bytes, (Bytes{2, 0, 0, 0, 7, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));

    unsigned const old[] = {9};
    ArrayOfUint32 loaded(1, old);
    loaded.Load(*ReaderOf(bytes));
    ASSERT_EQ(loaded.GetCount(), 2u);
    EXPECT_TRUE(loaded.ValueInArray(0xFFFFFFFF));
    EXPECT_FALSE(loaded.ValueInArray(9));
}

TEST(ArrayOfUint32, CountBeyondTheBytesLeftIsRefusedBeforeAllocating)
{
    Bytes bytes;
    PutU32(bytes, 3); // three values announced, two present
    PutU32(bytes, 1);
    PutU32(bytes, 2);
    ArrayOfUint32 array;
    // Three values need 12 bytes and 8 are left. The array must stay empty after the refusal, with
    // no half-read content.
    EXPECT_THROW(array.Load(*ReaderOf(bytes)), std::length_error);
    EXPECT_FALSE(array.IsNotEmpty());

    Bytes huge;
    PutU32(huge, 0xFFFFFFFF);
    EXPECT_THROW(array.Load(*ReaderOf(huge)), std::length_error);
}

TEST(ArrayOfUint32, AssignmentCopiesAndEmptyArrayHasNoValues)
{
    unsigned const values[] = {4, 5};
    ArrayOfUint32 a(2, values);
    ArrayOfUint32 b;
    b = a;
    // Clearing the source shows that b holds its own copy and not a shared buffer.
    a.Clear();
    EXPECT_EQ(b.GetCount(), 2u);
    EXPECT_FALSE(a.IsNotEmpty());
    // With no values the pointer is null, so callers have to go by the count before they read
    // through it.
    EXPECT_EQ(a.GetArray(), nullptr);
}

}  // namespace ZV_TEST_FILE_ID
