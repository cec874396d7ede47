/*
 * Checks the metadata record of a property: the field type names, the binary form at different
 * versions, the enumeration options and the text dump. Save writes a common part and then a tail
 * chosen by the field type. Load has to be given the version used for Save, because some fields
 * are present only from a certain version on. Several tests load into an object that already holds
 * other data, to show which values a record replaces. Expected sizes are sums of the fields, with
 * one length byte ahead of a string.
 */
#include "PropertyMetadata.h"

#include "CommonModelModule.h"
#include "EventAlarmTestSupport.h"
#include "ZVLocale.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace recordtest;

TEST(CPropertyMetadata, FieldTypeNames)
{
    struct Case {
        unsigned m_Type;
        char const* m_pName;
    };
    // Types 1, 11 and 15 give the same unknown text, although 15 does have a constant of its own.
    Case const cases[] = {
        {0, "Value"},          {1, "** Unknown **"},  {2, "Enumeration"},  {3, "Reference"},
        {4, "DataAddress"},    {5, "ColourValue"},    {6, "ColourGradient"}, {7, "TextStyle"},
        {8, "DataBinding"},    {9, "CodeBlock"},      {10, "LogicModule"}, {11, "** Unknown **"},
        {12, "MultiLineText"}, {13, "EmbeddedGraphicBindings"}, {14, "Password"}, {PropertyFieldType15, "** Unknown **"},
    };
    for (Case const& c : cases)
        EXPECT_STREQ(CPropertyMetadata::GetFieldTypeName(c.m_Type), c.m_pName) << c.m_Type;
}

// Field type 15 has no name and no type-specific part: it travels as its
// number and the record ends after the dynamic-enumeration flag.
TEST(CPropertyMetadata, FieldType15TravelsWithoutTail)
{
    EXPECT_EQ(static_cast<unsigned>(PropertyFieldType15), 15u);
    CPropertyMetadata metadata(PropertyFieldType15, "", true, 0, "", true);
    Bytes const bytes = Written([&](CBinaryOutput& o) { metadata.Save(o, 64); });
    // Eleven bytes: type, empty description, empty help link, 4-byte description id, editable,
    // validation, empty enable expression and the dynamic flag. A type-specific tail would make
    // the record longer.
    ASSERT_EQ(bytes.size(), 1u + 1 + 1 + 4 + 1 + 1 + 1 + 1);
    EXPECT_EQ(bytes.front(), 15);
    CPropertyMetadata back;
    back.Load(*ReaderOf(bytes), 64);
    EXPECT_EQ(back.GetFieldType(), PropertyFieldType15);
    EXPECT_TRUE(back.IsDynamicEnumeration());
}

TEST(CPropertyMetadata, RecordEndsByFieldType)
{
    // At version 64: type, empty description, help link, id, editable,
    // validation, enable expression, dynamic flag = 12 bytes.
    unsigned const common = 1 + 1 + 1 + 4 + 1 + 1 + 1 + 1;
    CPropertyMetadata address(PropertyFieldDataAddress, "", true, 0, "", false);
    address.SetDataAddressSchemeType(9);
    Bytes const a = Written([&](CBinaryOutput& o) { address.Save(o, 64); });
    // The tail of a data address is a single byte, the scheme type, so it is the last byte of the
    // record.
    ASSERT_EQ(a.size(), common + 1);
    EXPECT_EQ(a.back(), 9);

    Bytes const v = Written([&](CBinaryOutput& o) { CPropertyMetadata().Save(o, 64); });
    ASSERT_EQ(v.size(), common);
    EXPECT_EQ(v.back(), 0); // the dynamic-enumeration flag

    CPropertyMetadata reference(PropertyFieldReference, "", false, 0, "", false);
    reference.SetTagReferenceFilter("Pump", 3);
    Bytes const r = Written([&](CBinaryOutput& o) { reference.Save(o, 64); });
    // The tail of a reference is the tag type name, a length byte and 4 characters, followed by 4
    // bytes of feature flags.
    EXPECT_EQ(r.size(), common + 5 + 4);
    CPropertyMetadata back;
    back.Load(*ReaderOf(r), 64);
    EXPECT_EQ(back.GetTagReferenceFilter().GetTagTypeName(), "Pump");
    EXPECT_FALSE(back.IsEditable());
}

TEST(CPropertyMetadata, VersionTable)
{
    CPropertyMetadata metadata(PropertyFieldValue, "help/pump", true, 4, "Enabled = 1", true);
    metadata.SetDescription(CZVLocale(), g_CommonModelModule, CM_MSG_STATE_UNKNOWN);
    ASSERT_EQ(metadata.GetDescription(), "Unknown state");
    // type, description, editable, validation, dynamic.
    size_t const always = 1 + 14 + 1 + 1 + 1;
    struct Row {
        unsigned short m_Version;
        bool m_DescriptionId;
        bool m_EnableExpression;
        bool m_HelpLink;
    };
    // The rows sit on both sides of each threshold (6 and 7, 21 and 22, 26 and 27), so a boundary
    // that moves by one version makes a row fail.
    Row const rows[] = {
        {6, false, false, false}, {7, true, false, false}, {21, true, false, false},
        {22, true, true, false},  {26, true, true, false}, {27, true, true, true},
    };
    for (Row const& row : rows) {
        Bytes const bytes = Written([&](CBinaryOutput& o) { metadata.Save(o, row.m_Version); });
        // Version 6 gives 18 bytes. The description id from version 7 makes it 22, the enable
        // expression (11 characters and a length byte) from 22 makes it 34, and the help link (9
        // characters and a length byte) from 27 makes it 44.
        EXPECT_EQ(bytes.size(), always + (row.m_DescriptionId ? 4 : 0) + (row.m_EnableExpression ? 12 : 0) +
                                    (row.m_HelpLink ? 10 : 0))
            << row.m_Version;
        // Starts with values unlike the saved ones, so a field that the record lacks still reads
        // "old" after the load.
        CPropertyMetadata back(PropertyFieldValue, "old", false, 0, "old", false);
        back.Load(*ReaderOf(bytes), row.m_Version);
        // A version 6 record has no description id, so 0 is expected, yet the description text
        // itself is loaded at each version.
        EXPECT_EQ(back.GetDescriptionId(), row.m_DescriptionId ? CM_MSG_STATE_UNKNOWN : 0u) << row.m_Version;
        EXPECT_EQ(back.GetEnableExpression(), row.m_EnableExpression ? "Enabled = 1" : "old") << row.m_Version;
        EXPECT_EQ(back.GetHelpLink(), row.m_HelpLink ? "help/pump" : "old") << row.m_Version;
        EXPECT_EQ(back.GetDescription(), "Unknown state");
        EXPECT_TRUE(back.IsEditable());
        EXPECT_EQ(back.GetValidationType(), 4);
        EXPECT_TRUE(back.IsDynamicEnumeration());
    }
}

TEST(CPropertyMetadata, EnumerationOptions)
{
    CPropertyMetadata metadata(PropertyFieldEnumeration, "", true, 0, "", false);
    unsigned const ids[] = {CM_MSG_STATE_SINGLE_SERVER, CM_MSG_STATE_UNKNOWN};
    metadata.SetEnumOptions(CZVLocale(), g_CommonModelModule, 2, ids);
    std::string text = "unchanged";
    // Two options make 0 and 1 the valid indexes. Both 2 and -1 are refused and must leave the
    // caller's string as it was.
    EXPECT_FALSE(metadata.GetEnumOptionString(2, text));
    EXPECT_FALSE(metadata.GetEnumOptionString(-1, text));
    EXPECT_EQ(text, "unchanged");
    EXPECT_TRUE(metadata.GetEnumOptionString(1, text));
    EXPECT_EQ(text, "Unknown state");

    Bytes const bytes = Written([&](CBinaryOutput& o) { metadata.Save(o, 64); });
    CPropertyMetadata back(PropertyFieldEnumeration, "", true, 0, "", false);
    // Three options are set beforehand so that leftovers would show up in the count after Load.
    unsigned const three[] = {1, 2, 3};
    back.SetEnumOptions(CZVLocale(), g_CommonModelModule, 3, three);
    back.Load(*ReaderOf(bytes), 64);
    EXPECT_EQ(back.GetOptionCount(), 2); // replaced, not appended
    EXPECT_TRUE(back.GetEnumOptionString(0, text));
    EXPECT_EQ(text, "Server running in standalone mode");
}

TEST(CPropertyMetadata, NegativeOrOversizedOptionCountIsRefused)
{
    // Two bytes follow the count, and a string takes at least one byte for its length. So 3 cannot
    // fit and is refused up front, as are -1 and 0x7FFFFFFF, while 2 passes that check and runs
    // out of data at the second string.
    for (int count : {-1, 0x7FFFFFFF, 3, 2}) {
        Bytes bytes = {2, 0, 1, 0, 0};          // v6: type, description, editable, validation, dynamic
        PutU32(bytes, static_cast<uint32_t>(count));
        bytes.insert(bytes.end(), {1, 'a'});    // one option only
        CPropertyMetadata back;
        try {
            back.Load(*ReaderOf(bytes), 6);
            // Getting here means that Load accepted a record whose options are not all there.
            ADD_FAILURE() << count;
        } catch (std::length_error const& e) {
            EXPECT_STREQ(e.what(), "too many strings");
            EXPECT_NE(count, 2);
        } catch (CBinaryInput::EOFException const&) {
            EXPECT_EQ(count, 2); // a count the bytes left could hold
        }
    }
}

TEST(CPropertyMetadata, Dump)
{
    CPropertyMetadata reference(PropertyFieldReference, "", false, 0, "", false);
    reference.SetTagReferenceFilter("Pump", 3);
    // The tag filter follows the type name, and Readonly appears because editable is false; the
    // default object below prints neither.
    EXPECT_EQ(Printed([&](CTextOutput& o) { reference.DumpMetadata(o); }), "Reference:Pump, FeatureFlags 3,Readonly");
    EXPECT_EQ(Printed([&](CTextOutput& o) { CPropertyMetadata().DumpMetadata(o); }), "Value");
}

}  // namespace ZV_TEST_FILE_ID
