/*
 * Checks the text forms of BACnet property references and DNP3 point addresses with tables of
 * inputs, each row parsed and compared part by part. An accepted address is printed, and a second
 * object parses the printed text and prints it again, so parser and printer are held to each
 * other. Refused BACnet texts are checked for the result number of the parse, and the DNP3 type
 * table is checked from code to text and back.
 */
#include "DataAddressBACnet.h"
#include "DataAddressDNP3.h"

#include "PointAddressTestSupport.h"
#include "TextInputZVString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using pointaddresstest::Printed;

// Marks a number that the text leaves out. The idOrTypeId column is the exception: it is 0 when
// the object is given by a name.
constexpr unsigned int No = DataAddressBACnet::NotGiven;

// Keeps the number that ParseBACnetPropertyRef returns, where ParseText gives only true or false.
// The tables expect 0 for an accepted text and 1 to 6 for a refused one.
int ParseResult(DataAddressBACnet& address, std::string const& text)
{
    TextInputZVString in(text, std::string());
    return address.ParseBACnetPropertyRef(in);
}

} // namespace

// Printing gives one normal form: blanks around the parts go, and quotes stay only where the name
// needs them. 'Pump' prints as Pump, but the empty name, _a and Tank's stay quoted, the last with
// its inner quote doubled.
TEST(DataAddressBACnet, ParsesEachObjectFormAndPrintsItBack)
{
    struct Row {
        char const* text;
        // Follows how the object is written: 1 for a name, 2 for a lone number, 3 for a type name
        // with an instance, 4 for a type number with an instance.
        unsigned int form;
        char const* nameOrType;
        unsigned int idOrTypeId;
        unsigned int instance;
        char const* propertyName;
        unsigned int propertyId;
        unsigned int bit;
        char const* printed;
    } const rows[] = {
        {"'Zone 1 Temp'.PresentValue", 1, "Zone 1 Temp", 0, No, "PresentValue", No, No, "'Zone 1 Temp'.PresentValue"},
        {"'Tank''s'.85", 1, "Tank's", 0, No, "", 85, No, "'Tank''s'.85"},
        {"Temp_1.present_value", 1, "Temp_1", 0, No, "present_value", No, No, "Temp_1.present_value"},
        {"'Pump'.PresentValue", 1, "Pump", 0, No, "PresentValue", No, No, "Pump.PresentValue"},
        {"''.1", 1, "", 0, No, "", 1, No, "''.1"},
        {"'_a'.1", 1, "_a", 0, No, "", 1, No, "'_a'.1"},
        {"AnalogInput:3.85", 3, "AnalogInput", 0, 3, "", 85, No, "AnalogInput:3.85"},
        {" AnalogInput : 3 . 85 . 4", 3, "AnalogInput", 0, 3, "", 85, 4, "AnalogInput:3.85.4"},
        {"0:3.85.2", 4, "", 0, 3, "", 85, 2, "0:3.85.2"},
        {"12345.85", 2, "", 12345, No, "", 85, No, "12345.85"},
        {"4294967295:4294967295.4294967294.4294967294", 4, "", 4294967295u, 4294967295u, "", 4294967294u,
         4294967294u, "4294967295:4294967295.4294967294.4294967294"},
        {"Pump.PresentValue junk", 1, "Pump", 0, No, "PresentValue", No, No, "Pump.PresentValue"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.text);
        DataAddressBACnet address;
        // Text after a blank that follows a complete reference is not an error, so the row ending
        // in junk also gives 0.
        ASSERT_EQ(ParseResult(address, row.text), 0);
        EXPECT_EQ(address.GetObjectRefType(), row.form);
        EXPECT_EQ(address.GetObjectNameOrType(), row.nameOrType);
        EXPECT_EQ(address.GetObjectIdOrTypeId(), row.idOrTypeId);
        EXPECT_EQ(address.GetObjectInstanceNumber(), row.instance);
        EXPECT_EQ(address.GetPropertyName(), row.propertyName);
        EXPECT_EQ(address.GetPropertyIdentifier(), row.propertyId);
        EXPECT_EQ(address.GetBitNumber(), row.bit);
        EXPECT_EQ(Printed(address), row.printed);
        DataAddressBACnet again;
        // Reading the printed text into a new object shows that nothing was lost in print.
        ASSERT_TRUE(again.ParseText(Printed(address)));
        EXPECT_EQ(Printed(again), row.printed);
    }
}

// The result tells where parsing stopped: 1 no property follows the object, 2 the object, 3 the
// instance, 4 something other than a dot after the object, 5 the property, 6 the bit. 4294967295
// is refused as a property or bit, though an object number may have that value.
TEST(DataAddressBACnet, NamesTheFaultyPart)
{
    struct Row {
        char const* text;
        int result;
    } const rows[] = {
        {"AnalogInput:3", 1},
        {"Pump", 1},
        {"", 2},
        {".85", 2},
        {"'Unterminated.85", 2},
        {"4294967296.85", 2},
        {"AnalogInput:x.85", 3},
        {"AnalogInput:.85", 3},
        {"AnalogInput:4294967296.85", 3},
        {"Pump 85", 4},
        {"Pump:3:4.85", 4},
        {"AnalogInput.:3", 5},
        {"Pump.", 5},
        {"Pump.4294967295", 5},
        {"Pump.'x'", 5},
        {"Pump.85.", 6},
        {"Pump.85.bit", 6},
        {"Pump.85.4294967295", 6},
    };
    for (Row const& row : rows) {
        DataAddressBACnet address;
        EXPECT_EQ(ParseResult(address, row.text), row.result) << row.text;
        EXPECT_EQ(DataAddressBACnet().ParseText(row.text), false) << row.text;
    }
}

TEST(DataAddressBACnet, SetObjectNameClearsTheRest)
{
    DataAddressBACnet address;
    // Starts from an address with instance, property and bit all set, so that each of them has
    // something to clear.
    ASSERT_EQ(ParseResult(address, "AnalogInput:3.85.2"), 0);
    address.SetObjectName("Tank's");
    EXPECT_EQ(address.GetObjectRefType(), DataAddressBACnet::ObjectRefName);
    EXPECT_EQ(address.GetObjectNameOrType(), "Tank's");
    EXPECT_EQ(address.GetObjectInstanceNumber(), No);
    EXPECT_EQ(address.GetPropertyIdentifier(), No);
    EXPECT_EQ(address.GetBitNumber(), No);
    EXPECT_EQ(address.GetPropertyName(), "");
    EXPECT_EQ(Printed(address), "'Tank''s'");
}

// Type letters are read in either case, blanks or a tab may precede the number, and the number
// ends at the first character that is not a digit, so AI12x gives 12. A leading blank, a sign or a
// number past 32 bits is refused.
TEST(DataAddressDNP3, ParsesTypeAndNumber)
{
    struct Row {
        char const* text;
        bool valid;
        unsigned int type;
        unsigned int number;
    } const rows[] = {
        {"ai12", true, 3, 12},
        {"AI 12", true, 3, 12},
        {"AI   12", true, 3, 12},
        {"AI\t12", true, 3, 12},
        {"AI12x", true, 3, 12},
        {"dbi0", true, 2, 0},
        {"Str 4294967295", true, 6, 4294967295u},
        {"XYZ 5", false, 0, 0},
        {"AI", false, 0, 0},
        {"AI ", false, 0, 0},
        {"AI x", false, 0, 0},
        {"AI -1", false, 0, 0},
        {"AI 4294967296", false, 0, 0},
        {" AI 1", false, 0, 0},
        {"", false, 0, 0},
        {"ABCDEFGHIJKLMNOP 1", false, 0, 0},
        {"ABCDEFGHIJKLMNO 1", false, 0, 0},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.text);
        DataAddressDNP3 address;
        ASSERT_EQ(address.ParseText(row.text), row.valid);
        // The type and number of a refused row are fillers and are not compared.
        if (!row.valid)
            continue;
        EXPECT_EQ(address.GetPointType(), row.type);
        EXPECT_EQ(address.GetPointNumber(), row.number);
        DataAddressDNP3 again;
        ASSERT_TRUE(again.ParseText(Printed(address)));
        EXPECT_EQ(Printed(again), Printed(address));
    }
    DataAddressDNP3 address;
    ASSERT_TRUE(address.ParseText("ai12"));
    EXPECT_EQ(Printed(address), "AI 12");
}

TEST(DataAddressDNP3, PointTypeTable)
{
    struct Row {
        char const* text;
        char const* fullName;
        unsigned char icon;
    } const rows[] = {
        {"BI", "Binary Input", 7},   {"BO", "Binary Output", 7}, {"DBI", "Double-bit Binary Input", 7},
        {"AI", "Analog Input", 8},   {"AO", "Analog Output", 8}, {"CTR", "Counter", 31},
        {"STR", "String", 9},        {"??", nullptr, 255},
    };
    // The type code is the index into rows, so the rows must stay in the order of the codes.
    for (unsigned int type = 0; type < 8; ++type) {
        auto const pointType = static_cast<DataAddressDNP3::PointType>(type);
        Row const& row = rows[type];
        EXPECT_STREQ(DataAddressDNP3::GetPointTypeText(pointType), row.text);
        if (row.fullName == nullptr)
            EXPECT_EQ(DataAddressDNP3::GetPointFullTypeName(pointType), nullptr);
        else
            EXPECT_STREQ(DataAddressDNP3::GetPointFullTypeName(pointType), row.fullName);
        EXPECT_EQ(DataAddressDNP3::TagIconFromPointType(pointType), row.icon);
        // The text of code 7 is left out here and checked below against PointTypeUnknown.
        if (type < 7)
            EXPECT_EQ(DataAddressDNP3::PointTypeFromTypeName(row.text), pointType);
    }
    EXPECT_EQ(DataAddressDNP3::PointTypeFromTypeName("ctr"), DataAddressDNP3::PointTypeCounter);
    // The whole text must match: AIX only begins with a known type, and Analog Input is a full
    // name, not a type text.
    for (char const* unknown : {"??", "", "AIX", "Analog Input"})
        EXPECT_EQ(DataAddressDNP3::PointTypeFromTypeName(unknown), DataAddressDNP3::PointTypeUnknown) << unknown;
    EXPECT_STREQ(DataAddressDNP3::GetPointTypeText(static_cast<DataAddressDNP3::PointType>(99)), "??");
}

}  // namespace ZV_TEST_FILE_ID
