/*
 * Saves and loads a property list with different attribute selections and checks the size, the
 * content and the printout. The selection is not part of the stream, so the loading side must pass
 * the same attributes as the saving side used.
 */
#include "TagPropertyList.h"

#include "BinaryInput.h"
#include "EventAlarmTestSupport.h"

#include <gtest/gtest.h>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

namespace {

// Puts an invalid property between two valid ones, so a reader that misjudges its shorter form
// also misreads the last entry. The last property has no value and prints as Undefined.
CTagPropertyList Filled(CTagPropertyList::PropertyAttributes attributes)
{
    CTagPropertyList list(attributes);
    list.AddProperty(1, CTagFieldType(ET_UINT), "Pump.Type", "Item Canonical DataType", CValue(5));
    list.AddInvalidProperty(6);
    list.AddProperty(5000, CTagFieldType(ET_LREAL), "Pump.Speed", std::string("Speed"));
    return list;
}

} // namespace

TEST(CTagPropertyList, AttributesTravelAsSelected)
{
    // Per valid property: field type 3, description, item id, value; an
    // invalid one only id and flag.
    struct Row {
        uint32_t m_Attributes;
        size_t m_Size;
    };
    // A 4-byte count, then a 4-byte id and a flag byte for each of the three properties: 19 bytes.
    unsigned const idsAndFlags = 4 + 3 * 5;
    // Only the two valid properties add to the size. Field types take 3 bytes each; strings take
    // their length plus one, so the descriptions need 24 + 6 and the item ids 10 + 11. The value 5
    // takes a type byte and 4 data bytes, the undefined one just its type byte. With all four
    // attributes that makes 19 + 63 = 82 bytes.
    Row const rows[] = {
        {0, idsAndFlags},
        {CTagPropertyList::AttributeFieldType, idsAndFlags + 6},
        {CTagPropertyList::AttributeDescription, idsAndFlags + 24 + 6},
        {CTagPropertyList::AttributeItemId, idsAndFlags + 10 + 11},
        {CTagPropertyList::AttributeValue, idsAndFlags + 5 + 1},
        {15, idsAndFlags + 6 + 30 + 21 + 6},
    };
    for (Row const& row : rows) {
        auto const attributes = static_cast<CTagPropertyList::PropertyAttributes>(row.m_Attributes);
        CTagPropertyList const list = Filled(attributes);
        Bytes const bytes = Written([&](CBinaryOutput& o) { list.SavePropertyList(60, o); });
        EXPECT_EQ(bytes.size(), row.m_Size) << row.m_Attributes;
        CTagPropertyList back;
        EXPECT_TRUE(back.LoadPropertyList(60, *ReaderOf(bytes), attributes));
        ASSERT_EQ(back.GetCount(), 3u);
        EXPECT_FALSE(back.GetProperties()[1].m_Valid);
        EXPECT_EQ(back.GetProperties()[1].m_Id, 6u);
        EXPECT_EQ(back.GetProperties()[2].m_Id, 5000u);
        EXPECT_EQ(back.GetProperties()[0].m_ItemId,
                  (row.m_Attributes & CTagPropertyList::AttributeItemId) ? "Pump.Type" : "");
    }
}

TEST(CTagPropertyList, Print)
{
    CTagPropertyList const list = Filled(static_cast<CTagPropertyList::PropertyAttributes>(15));
    EXPECT_EQ(Printed([&](CTextOutput& o) { list.PrintPropertyList(o); }),
              "1: Pump.Type UINT 'Item Canonical DataType' 5\n"
              "6: Invalid\n"
              "5000: Pump.Speed LREAL 'Speed' Undefined\n");
}

TEST(CTagPropertyList, CountBeyondTheDataIsRefused)
{
    Bytes bytes;
    // The count promises about a billion properties, but no data follows.
    PutU32(bytes, 0x40000000);
    CTagPropertyList list;
    EXPECT_THROW(list.LoadPropertyList(60, *ReaderOf(bytes), CTagPropertyList::AttributeNone),
                 CBinaryInput::EOFException);
}

}  // namespace ZV_TEST_FILE_ID
