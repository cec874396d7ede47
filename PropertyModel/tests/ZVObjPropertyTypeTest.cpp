/*
 * Covers the base property type: what each constructor form stores, how the flag word is split
 * into accessors, which storage type and size a value gets, what the metadata for an editor
 * contains, and which faults validation reports. Each test builds its own object type and runs a
 * table of rows against freshly built properties. Construction registers a property with its
 * object type, so the object type has to exist first and outlive the properties. Names and enable
 * expressions are not refused at construction; faults in them come out only when validation is
 * called with a log.
 */
#include "ZVObjPropertyType.h"

#include "OutputLog.h"
#include "PropertyMetadata.h"
#include "PropertyModelTestSupport.h"
#include "ZVLocale.h"
#include "ZVObjPropertyGroup.h"
#include "ZVObjPropertyTypeRef.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace propertymodeltest;

namespace {

CZVModule const g_Module(&g_TestResourceData);

// Reduces a log to its texts so that a test can compare whole lists at once, which also checks the
// order and number of the messages. An entry that is not an error fails the test but is still
// collected, so the comparison shows the full log.
std::vector<std::string> ErrorLines(COutputLogToRawList const& log)
{
    std::vector<std::string> lines;
    for (COutputLogToRawList::LogEntry const& entry : log.GetLogEntries()) {
        EXPECT_EQ(entry.m_Type, COutputLog::LogTypeError) << entry.m_Text;
        lines.push_back(entry.m_Text);
    }
    return lines;
}

} // namespace

// Each constructor form: its default, minimum, maximum and length, and the
// help link and enable expression it takes; each appends itself to its
// object type in construction order.
TEST(CZVObjPropertyType, ConstructorForms)
{
    // The properties built below list themselves in this type, so it is declared ahead of the
    // container that owns them and is destroyed after it.
    CZVObjectType type(g_Module, "Station", nullptr, 100);
    CZVObjPropertyGroup group(g_Module, TestMsgGroupGeneral, 1, 0);
    using Make = std::function<CZVObjPropertyType*()>;
    // Each row holds a function instead of a finished property, so nothing registers while the
    // table is being set up. The loop then builds the properties one at a time, and their order in
    // the object type can be compared with the order of the rows.
    struct Row {
        Make make;
        CValue def;
        CValue min;   // undefined: not given
        CValue max;
        unsigned int length;
        char const* help;
        char const* expression;
    };
    CZVObjPropertyGroup* const g = &group;
    Row const rows[] = {
        {[&] { return new CZVObjPropertyType(type, "P1", 100, g, 1, 0x1, ET_DINT); },
         CValue(ET_DINT), CValue(), CValue(), 1, "", ""},
        {[&] { return new CZVObjPropertyType(type, "P2", 100, g, 1, "help/a", 0x1, ET_BOOL); },
         CValue(false), CValue(), CValue(), 1, "help/a", ""},
        {[&] { return new CZVObjPropertyType(type, "P3", 100, g, 1, 0x1, ET_STRING, 80); },
         CValue("", ET_STRING), CValue(), CValue(), 80, "", ""},
        {[&] { return new CZVObjPropertyType(type, "P4", 100, g, 1, 0x1, CValue(5)); },
         CValue(5), CValue(), CValue(), 1, "", ""},
        {[&] { return new CZVObjPropertyType(type, "P5", 100, g, 1, "help/b", 0x1, CValue(2.5)); },
         CValue(2.5), CValue(), CValue(), 1, "help/b", ""},
        {[&] { return new CZVObjPropertyType(type, "P6", 100, g, 1, 0x1, "Mode = 1", CValue(true)); },
         CValue(true), CValue(), CValue(), 1, "", "Mode = 1"},
        {[&] {
             return new CZVObjPropertyType(type, "P7", 100, g, 1, "help/c", 0x1, "Mode = 2", CValue(short(3)));
         },
         CValue(short(3)), CValue(), CValue(), 1, "help/c", "Mode = 2"},
        {[&] { return new CZVObjPropertyType(type, "P8", 100, g, 1, 0x1, CValue(10), CValue(1)); },
         CValue(10), CValue(1), CValue(), 1, "", ""},
        {[&] { return new CZVObjPropertyType(type, "P9", 100, g, 1, 0x1, CValue(10), CValue(1), CValue(100)); },
         CValue(10), CValue(1), CValue(100), 1, "", ""},
        {[&] {
             return new CZVObjPropertyType(type, "P10", 100, g, 1, 0x1, "Mode <> 0", CValue(10), CValue(1),
                                           CValue(100));
         },
         CValue(10), CValue(1), CValue(100), 1, "", "Mode <> 0"},
        {[&] {
             return new CZVObjPropertyType(type, "P11", 100, g, 1, "help/d", 0x1, CValue(1.5f), CValue(0.5f),
                                           CValue(9.5f));
         },
         CValue(1.5f), CValue(0.5f), CValue(9.5f), 1, "help/d", ""},
    };
    // Owns the properties until the end of the test. They must all stay alive together, because
    // the last check compares the pointers held by the object type with these.
    std::vector<std::unique_ptr<CZVObjPropertyType>> made;
    for (Row const& row : rows) {
        // The row returns a raw pointer from new; the unique_ptr made here takes ownership of it.
        made.emplace_back(row.make());
        CZVObjPropertyType const& p = *made.back();
        SCOPED_TRACE(p.GetName());
        EXPECT_TRUE(p.GetDefaultValue().IsEqual(row.def));
        // Forms that take a default value have no type argument, so the type comes from the value:
        // P7 is given short(3) and becomes an INT. Forms that take a type get an empty default of
        // that type, such as false for the BOOL of P2.
        EXPECT_EQ(p.GetElementaryType(), row.def.GetType());
        EXPECT_EQ(p.GetType().GetType(), row.def.GetType());
        // A limit that was not given is an undefined value, not zero. P8 has a minimum of 1 and no
        // maximum, so the two have to be tested separately.
        EXPECT_EQ(p.GetMinimumValue().IsDefined(), row.min.IsDefined());
        if (row.min.IsDefined()) {
            EXPECT_TRUE(p.GetMinimumValue().IsEqual(row.min));
        }
        EXPECT_EQ(p.GetMaximumValue().IsDefined(), row.max.IsDefined());
        if (row.max.IsDefined()) {
            EXPECT_TRUE(p.GetMaximumValue().IsEqual(row.max));
        }
        EXPECT_EQ(p.GetLength(), row.length);
        EXPECT_STREQ(p.GetHelpUrl(), row.help);
        EXPECT_EQ(p.GetEnableExpression(), row.expression);
        EXPECT_EQ(p.GetFlags(), 0x1u);
        EXPECT_EQ(p.GetGroup(), &group);
        EXPECT_EQ(&p.GetObjectType(), &type);
    }
    // Ends the test on a wrong size, since the loop below indexes both containers up to
    // made.size().
    ASSERT_EQ(type.GetProperties().size(), made.size());
    for (size_t i = 0; i < made.size(); ++i)
        EXPECT_EQ(type.GetProperties()[i], made[i].get()) << i;
}

// The accessors each read their own part of one flag word. Rows with a single bit show that no
// other accessor reacts to it; the last two rows combine bits to show that unrelated ones are
// ignored.
TEST(CZVObjPropertyType, FlagAccessors)
{
    CZVObjectType type(g_Module, "Station", nullptr, 100);
    // Worked through for 0x12FFF7AA: the top byte 0x12 is the validation type, 0x100 is set and
    // makes it canonical, while 0x1, 0x4, 0x10, 0x40 and 0x800 are all clear, so the other
    // accessors return false despite the many bits set around them.
    struct Row {
        unsigned int flags;
        bool canEdit, noSave, pointer, hidden, canonical, dynamicEnumeration;
        unsigned char validation;
    } const rows[] = {
        {0x0, false, false, false, false, false, false, 0},
        {0x1, true, false, false, false, false, false, 0},
        {0x4, false, true, false, false, false, false, 0},
        {0x10, false, false, true, false, false, false, 0},
        {0x40, false, false, false, true, false, false, 0},
        {0x100, false, false, false, false, true, false, 0},
        {0x800, false, false, false, false, false, true, 0},
        {0x04000411, true, false, true, false, false, false, 4},
        {0x12FFF7AA, false, false, false, false, true, false, 0x12},
    };
    for (Row const& row : rows) {
        CZVObjPropertyType const p(type, "P", 100, nullptr, 1, row.flags, ET_DINT);
        SCOPED_TRACE(row.flags);
        EXPECT_EQ(p.GetFlags(), row.flags);
        EXPECT_EQ(p.CanEdit(), row.canEdit);
        EXPECT_EQ(p.NoSave(), row.noSave);
        EXPECT_EQ(p.IsPointer(), row.pointer);
        EXPECT_EQ(p.IsHidden(), row.hidden);
        EXPECT_EQ(p.IsCanonical(), row.canonical);
        EXPECT_EQ(p.DynamicEnumeration(), row.dynamicEnumeration);
        EXPECT_EQ(p.GetValidationType(), row.validation);
    }
}

// The field type is how the value is stored in its owner, the element type is what a pointer field
// points to. An element type of ET_UNDEFINED means that the value is stored directly.
TEST(CZVObjPropertyType, FieldTypeInformation)
{
    CZVObjectType type(g_Module, "Station", nullptr, 100);
    // Sizes are in bytes. A STRING takes one per character plus two, so length 80 gives 82 and
    // length 1 gives 3; a WSTRING takes two per character plus two, so length 80 gives 162. With
    // flag 0x10 the length no longer matters, because only the pointer is stored.
    struct Row {
        unsigned int flags;
        ElementaryType type;
        int length;
        ElementaryType field;
        ElementaryType element;
        unsigned int size;
    } const rows[] = {
        {0x1, ET_STRING, 80, ET_STRING, ET_UNDEFINED, 82},
        {0x1, ET_WSTRING, 80, ET_WSTRING, ET_UNDEFINED, 162},
        {0x1, ET_STRING, 1, ET_STRING, ET_UNDEFINED, 3},
        {0x1, ET_DINT, 1, ET_DINT, ET_UNDEFINED, 4},
        {0x1, ET_LREAL, 1, ET_LREAL, ET_UNDEFINED, 8},
        {0x1, ET_INT, 1, ET_INT, ET_UNDEFINED, 2},
        // Held through a pointer: POINTER of size 8 whatever the value type.
        {0x10, ET_STRING, 80, ET_POINTER, ET_STRING, 8},
        {0x11, ET_WSTRING, 80, ET_POINTER, ET_WSTRING, 8},
        {0x10, ET_DINT, 1, ET_POINTER, ET_DINT, 8},
        {0x10, ET_BOOL, 1, ET_POINTER, ET_BOOL, 8},
    };
    for (Row const& row : rows) {
        CZVObjPropertyType const p(type, "P", 100, nullptr, 1, row.flags, row.type, row.length);
        // ET_TYPE and size 0 appear in no row, so an output that the call fails to write shows up
        // as a mismatch.
        ElementaryType field = ET_TYPE;
        ElementaryType element = ET_TYPE;
        unsigned int size = 0;
        p.GetFieldTypeInformation(field, element, size);
        SCOPED_TRACE(testing::Message() << row.flags << " " << row.type << "(" << row.length << ")");
        EXPECT_EQ(field, row.field);
        EXPECT_EQ(element, row.element);
        EXPECT_EQ(size, row.size);
    }
}

// The metadata is derived from the flags and texts of the property, and no object is needed for
// it.
TEST(CZVObjPropertyType, Metadata)
{
    CZVObjectType type(g_Module, "Station", nullptr, 100);
    // Bit 0x2 takes precedence over 0x2000 when choosing the field: 0x2002 gives the multi-line
    // field, while 0x2000 alone gives PropertyFieldType15. With neither bit the plain value field
    // is used. In the last row 0x10000001 splits into validation type 0x10 and the editable bit.
    struct Row {
        unsigned int flags;
        char const* help;
        char const* expression;
        PropertyFieldType field;
        bool editable;
        bool dynamicEnumeration;
        unsigned char validation;
    } const rows[] = {
        {0x2002, nullptr, "", PropertyFieldMultiLineText, false, false, 0},
        {0x2000, nullptr, "", PropertyFieldType15, false, false, 0},
        {0x2, nullptr, "", PropertyFieldMultiLineText, false, false, 0},
        {0x0, nullptr, "", PropertyFieldValue, false, false, 0},
        {0x801, "help/x", "Mode = 1", PropertyFieldValue, true, true, 0},
        {0x10000001, nullptr, "", PropertyFieldValue, true, false, 0x10},
    };
    for (Row const& row : rows) {
        CZVObjPropertyType const p(type, "P", 100, nullptr, TestMsgProtocol, row.help, row.flags,
                                   row.expression, CValue(5));
        SCOPED_TRACE(row.flags);
        std::unique_ptr<CPropertyMetadata> const m = p.GetPropertyMetadata(CZVLocale(), 378, nullptr);
        // Ends the test on null, because every check below dereferences the pointer.
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->GetFieldType(), row.field);
        // A property without a help link holds null, but its metadata reports an empty text, so
        // readers of the metadata need no null check.
        EXPECT_EQ(m->GetHelpLink(), row.help != nullptr ? row.help : "");
        EXPECT_EQ(m->IsEditable(), row.editable);
        EXPECT_EQ(m->IsDynamicEnumeration(), row.dynamicEnumeration);
        EXPECT_EQ(m->GetValidationType(), row.validation);
        EXPECT_EQ(m->GetEnableExpression(), row.expression);
        EXPECT_EQ(m->GetDescriptionId(), unsigned(TestMsgProtocol));
        EXPECT_EQ(m->GetDescription(), "Protocol used on the link");
    }
}

// The property stores only a message id. The text is looked up through the module of the object
// type, and an id that the module does not have, 99 here, gives an empty text instead of an error.
TEST(CZVObjPropertyType, DescriptionStringFromTheOwningTypesModule)
{
    CZVObjectType type(g_Module, "Station", nullptr, 100);
    CZVObjPropertyType const port(type, "Port", 100, nullptr, TestMsgPort, 0x1, ET_UINT);
    CZVObjPropertyType const longText(type, "Long", 100, nullptr, TestMsgLongText, 0x1, ET_UINT);
    CZVObjPropertyType const missing(type, "Missing", 100, nullptr, 99, 0x1, ET_UINT);
    // Larger than the 256 bytes the call may write, so that the test can look at the bytes just
    // past that limit.
    char buffer[300];
    // Filled with a visible character, so the terminator that ends the text must have been written
    // by the call.
    std::memset(buffer, 'x', sizeof buffer);
    // The caller's own buffer is returned, which lets the call be used directly inside an
    // expression.
    EXPECT_EQ(port.GetDescString(CZVLocale(), buffer), buffer);
    EXPECT_STREQ(buffer, "TCP port");
    // At most 256 bytes: 255 characters and the terminator.
    std::memset(buffer, 'x', sizeof buffer);
    longText.GetDescString(CZVLocale(), buffer);
    // The text occupies bytes 0 to 254 and the terminator byte 255. Byte 256 is the first one
    // beyond the limit and must still hold the filler.
    EXPECT_EQ(std::strlen(buffer), 255u);
    EXPECT_EQ(buffer[256], 'x');
    // The buffer still holds the long text from the call before, so an empty result shows that a
    // missing message clears it.
    missing.GetDescString(CZVLocale(), buffer);
    EXPECT_STREQ(buffer, "");
}

// Validation reports into the log and returns true only when it found nothing. One fault does not
// end it: the "2Mode" row gets the name fault first and then both messages about its expression.
TEST(CZVObjPropertyType, ValidationLogsEachFault)
{
    // One letter and 31 more make exactly 32 characters, the longest name accepted; name33 is one
    // over.
    std::string const name32 = "A" + std::string(31, 'b');
    std::string const name33 = name32 + "c";
    // Names take letters and digits and must start with a letter. The underscore, the blank and
    // the two bytes of a UTF-8 letter are all refused. The positions in expression errors count
    // from 1 and end just past the text: in "Mode Port" the second word fills columns 6 to 9,
    // reported as 6-10, and "Mode = " has 7 characters, so its end is reported as 8-8.
    struct Row {
        std::string name;
        char const* expression;
        std::vector<std::string> lines;   // empty: valid
    } const rows[] = {
        {name32, "", {}},
        {"Port2", "Mode = 1 AND (Port > 0 OR NOT Enabled)", {}},
        {name33, "", {"Property '" + name33 + "' name is longer than 32 characters"}},
        {"", "", {"Property with empty name"}},
        {"2Port", "", {"Property '2Port' does not start with a letter"}},
        {"_Port", "", {"Property '_Port' does not start with a letter"}},
        {"Port_2", "", {"Property 'Port_2' contains an invalid character"}},
        {"Port 2", "", {"Property 'Port 2' contains an invalid character"}},
        {"Port\xC3\xA9", "", {"Property 'Port\xC3\xA9' contains an invalid character"}},
        {"Mode",
         "Mode = ",
         {"Expr(1,8-8): error 101: Found 'End of File' when expecting 'Primary'.",
          "Property 'Mode' enable expression not valid"}},
        {"2Mode",
         "Mode Port",
         {"Property '2Mode' does not start with a letter",
          "Expr(1,6-10): error 101: Found 'Port' when expecting 'End of expression'.",
          "Property '2Mode' enable expression not valid"}},
    };
    // Shared by all rows. Building a property with a faulty name on it succeeds, which is what
    // lets the rows reach validation.
    CZVObjectType type(g_Module, "Station", nullptr, 100);
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name + " / " + row.expression);
        CZVObjPropertyType const p(type, row.name.c_str(), 100, nullptr, 1, 0x1, row.expression, CValue(0));
        // A new log for each row, so that messages from one row cannot appear in the comparison of
        // the next.
        COutputLogToRawList log;
        EXPECT_EQ(p.ValidatePropertyType(log), row.lines.empty());
        // Compares the whole list, so an extra message or a different order fails as well.
        EXPECT_EQ(ErrorLines(log), row.lines);
    }
}

}  // namespace ZV_TEST_FILE_ID
