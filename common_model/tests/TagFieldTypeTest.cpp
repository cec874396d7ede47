/*
 * Checks the type pair that describes a tag field and the list of commands offered for a tag's
 * files. For both, the tests cover the meaning in memory, the text form and the bytes written. The
 * command list depends on the record version it is saved and loaded with, while the field type
 * accepts any version byte.
 */
#include "EventAlarmTestSupport.h"
#include "TagFieldType.h"
#include "TagFileCommandList.h"

#include <gtest/gtest.h>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

TEST(TagFieldType, MeaningOfThePair)
{
    struct Case {
        CTagFieldType m_Type;
        ElementaryType m_FieldType;
        char const* m_pText;
    };
    // A composite with an element type is an array of it. Behind a pointer only WSTRING counts as
    // a field type; DINT there still prints its name but yields ET_UNDEFINED.
    Case const cases[] = {
        {CTagFieldType(ET_COMPOSITE, ET_REAL), ET_REAL, "Array of REAL"},
        {CTagFieldType(ET_POINTER, ET_WSTRING), ET_WSTRING, "WSTRING"},
        {CTagFieldType(ET_POINTER, ET_DINT), ET_UNDEFINED, "DINT"},
        {CTagFieldType(ET_TIME), ET_TIME, "TIME"},
    };
    for (Case const& c : cases) {
        char buffer[CTagFieldType::TextSize];
        EXPECT_EQ(c.m_Type.GetFieldType(), c.m_FieldType);
        EXPECT_STREQ(c.m_Type.ToText(buffer), c.m_pText);
    }
    CTagFieldType t(ET_COMPOSITE, ET_INT);
    // Assigning a plain type must also clear the element type, or the field would go on looking
    // like an array.
    t = ET_UINT;
    EXPECT_FALSE(t.IsArray());
    EXPECT_EQ(t.GetElementType(), ET_UNDEFINED);
}

TEST(TagFieldType, Equivalence)
{
    // WORD and UINT are interchangeable, alone and as array elements, but an array does not match
    // its own element type.
    EXPECT_TRUE(CTagFieldType(ET_WORD).IsEquivalentTo(CTagFieldType(ET_UINT)));
    EXPECT_FALSE(CTagFieldType(ET_COMPOSITE, ET_INT).IsEquivalentTo(CTagFieldType(ET_INT)));
    EXPECT_TRUE(CTagFieldType(ET_COMPOSITE, ET_WORD).IsEquivalentTo(CTagFieldType(ET_COMPOSITE, ET_UINT)));
    EXPECT_FALSE(CTagFieldType(ET_DINT).IsEquivalentTo(CTagFieldType(ET_LREAL)));
}

TEST(TagFieldType, WireForm)
{
    Bytes const bytes = Written([](auto& out) { CTagFieldType(ET_COMPOSITE, ET_REAL).SaveFieldType(out); });
    // One version byte comes first, then the two halves of the pair in constructor order, one byte
    // each.
    EXPECT_EQ(bytes, (Bytes{1, 23, 14}));
    CTagFieldType back;
    back.LoadFieldType(*ReaderOf(Bytes{9, 22, 21}));   // the record version is not checked
    EXPECT_EQ(back.GetFieldType(), ET_WSTRING);
}

TEST(TagFileCommandList, CanonicalFlagFromVersion14)
{
    CTagFileCommandList list;
    list.SetFullTagName("Plant.Report");
    list.AddTagFileCommand(true, "csv", true, "Edit data");
    list.AddTagFileCommand(false, "pdf", true, "View report");

    Bytes const v13 = Written([&](auto& out) { list.SaveCommands(13, out); });
    Bytes const v14 = Written([&](auto& out) { list.SaveCommands(14, out); });
    // Version 14 adds one byte for each command, the canonical flag.
    EXPECT_EQ(v14.size(), v13.size() + 2);

    CTagFileCommandList back;
    // This entry must be gone after the load, which replaces the list instead of adding to it.
    back.AddTagFileCommand(true, "old", true, "dropped by the load");
    back.LoadCommands(13, *ReaderOf(v13));
    ASSERT_EQ(back.GetCount(), 2u);
    CTagFileCommandList::TagFileCommand command;
    ASSERT_TRUE(back.LookupCommand(1, command));
    EXPECT_FALSE(command.m_Edit);
    EXPECT_EQ(command.m_FileType, "pdf");
    // The flag was set when saving, but version 13 does not carry it, so it comes back as false.
    // Index 2 is one past the end and is refused by the return value.
    EXPECT_FALSE(command.m_Canonical);
    EXPECT_FALSE(back.LookupCommand(2, command));

    back.LoadCommands(14, *ReaderOf(v14));
    ASSERT_TRUE(back.LookupCommand(1, command));
    EXPECT_TRUE(command.m_Canonical);

    EXPECT_EQ(Printed([&](auto& out) { back.PrintCommands(out); }),
              "Plant.Report:\n\tEDIT: csv (Edit data)\n\tVIEW: pdf (View report)\n");
    // A list without commands prints nothing at all, not even the heading with the tag name.
    EXPECT_EQ(Printed([](auto& out) { CTagFileCommandList().PrintCommands(out); }), "");
}

TEST(TagFileCommandList, CountBeyondTheDataIsRefusedBeforeAllocating)
{
    Bytes bytes = {0};   // empty tag name
    PutU32(bytes, 0x40000000);
    CTagFileCommandList list;
    EXPECT_THROW(list.LoadCommands(14, *ReaderOf(bytes)), CBinaryInput::EOFException);
}

}  // namespace ZV_TEST_FILE_ID
