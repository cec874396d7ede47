/*
 * Tests the variant that carries OPC UA values: its conversion from and to CValue, what it
 * refuses, and the ownership of arrays and node ids across copy, assignment and move. A last test
 * checks the mask bits of a data value. The scalar test runs a table of RoundTrip rows through
 * SetVMValue and back through GetVMValue.
 */
#include "OpcUADataValue.h"
#include "OpcUAVariant.h"

#include "ErrorLocation.h"
#include "ErrorLog.h"
#include "OutputLog.h"
#include "Value.h"
#include "ZVTimestamp.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// One row of the scalar test: the value that goes in, the variant type it must become, and the
// type that must come out.
struct RoundTrip {
    char const* name;
    CValue value;
    OpcUAVariant::BuiltInType variantType;
    ElementaryType backType;   // the type the variant converts back to
};

} // namespace

// Every scalar reaches its variant type with its value intact, and the
// variant converts back to a value equal to the original (or to the one
// logic type of its variant type for the bit-string and string aliases).
TEST(OpcUAVariant, ScalarsConvertBothWays)
{
    CZVTimestamp noon;
    ASSERT_TRUE(noon.SetDateAndHHMM(2024, 3, 4, 12, 0));
    CValue dateAndTime;
    dateAndTime.SetTimestamp(noon);
    // Several rows sit at or near the limits of their type, such as all 64 bits set for ULINT, so
    // a conversion through a narrower or signed type would show. BYTE and WORD have no variant
    // type of their own: BYTE 0xA5 is held as Byte and comes back as USINT 165.
    RoundTrip const rows[] = {
        {"BOOL", CValue(true), OpcUAVariant::TypeBoolean, ET_BOOL},
        {"SINT", CValue(-5LL, ET_SINT), OpcUAVariant::TypeSByte, ET_SINT},
        {"USINT", CValue(200u, ET_USINT), OpcUAVariant::TypeByte, ET_USINT},
        {"BYTE", CValue(0xA5u, ET_BYTE), OpcUAVariant::TypeByte, ET_USINT},
        {"INT", CValue(static_cast<short>(-30000)), OpcUAVariant::TypeInt16, ET_INT},
        {"WORD", CValue(0xFFFFu, ET_WORD), OpcUAVariant::TypeUInt16, ET_UINT},
        {"DINT", CValue(-2000000000), OpcUAVariant::TypeInt32, ET_DINT},
        {"DWORD", CValue(0xFFFFFFFFu, ET_DWORD), OpcUAVariant::TypeUInt32, ET_UDINT},
        {"LINT", CValue(-(1LL << 62), ET_LINT), OpcUAVariant::TypeInt64, ET_LINT},
        {"ULINT", CValue(~0ULL, ET_ULINT), OpcUAVariant::TypeUInt64, ET_ULINT},
        {"REAL", CValue(1.5f), OpcUAVariant::TypeFloat, ET_REAL},
        {"LREAL", CValue(-2.25), OpcUAVariant::TypeDouble, ET_LREAL},
        {"WSTRING", CValue(std::string("Pumpe \xC3\xBC")), OpcUAVariant::TypeString, ET_WSTRING},
        {"DATE_AND_TIME", dateAndTime, OpcUAVariant::TypeDateTime, ET_DATE_AND_TIME},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        OpcUAVariant variant;
        ASSERT_TRUE(variant.SetVMValue(row.value));
        EXPECT_EQ(variant.GetType(), row.variantType);
        CValue back;
        ASSERT_TRUE(variant.GetVMValue(back));
        EXPECT_EQ(back.GetType(), row.backType);
        // The original is converted to the type that comes back before the two are compared, so
        // the BYTE row compares USINT with USINT.
        CValue expected(row.value);
        // ChangeType needs a log and a location; these discard what it reports.
        COutputLogNull sink;
        CErrorLog log(&sink);
        ErrorLocationNull at;
        ASSERT_TRUE(expected.ChangeType(log, at, row.backType));
        EXPECT_TRUE(back.IsEqual(expected));
    }
    // Looks at the number inside the variant. The round trip above would not notice an offset that
    // one direction adds and the other takes away.
    OpcUAVariant time;
    ASSERT_TRUE(time.SetVMValue(dateAndTime));
    EXPECT_EQ(time.GetSigned(), noon.GetValue()) << "DateTime counts 100-ns units like the timestamp";
    OpcUAVariant text;
    ASSERT_TRUE(text.SetVMValue(CValue("abc", ET_STRING)));
    EXPECT_EQ(text.GetString(), "abc");
}

TEST(OpcUAVariant, TypesWithoutAVariantAreRefused)
{
    CValue const refused[] = {CValue(), CValue(1500LL, ET_TIME), CValue(1000u, ET_TIME_OF_DAY)};
    for (auto const& value : refused) {
        OpcUAVariant variant;
        // Starts from a value, so that IsNull below shows that a refusal also clears what the
        // variant held before.
        variant.SetInt32(7);
        EXPECT_FALSE(variant.SetVMValue(value)) << value.GetType();
        EXPECT_TRUE(variant.IsNull());
    }
    // The other direction differs: a null variant refuses to convert and leaves the caller's value
    // as it was.
    CValue untouched(42);
    EXPECT_FALSE(OpcUAVariant().GetVMValue(untouched));
    EXPECT_EQ(untouched.GetDINT(), 42);
}

// Arrays and node names are held out of line: a copy owns its own, and a
// variant given another value drops them.
TEST(OpcUAVariant, CopiesOwnTheirArraysAndNames)
{
    OpcUAVariant element;
    element.SetInt32(7);
    OpcUAVariant array;
    array.SetArray(OpcUAVariant::TypeInt32, {element, element}, {1, 2});
    OpcUAVariant name;
    name.SetNodeId(OpcUANodeId(2, "Plant.Flow"));

    OpcUAVariant copy(array);
    // Overwriting the original must not reach the copy, and the original's array getters must turn
    // empty. From here on, array holds a number, which the cases below rely on.
    array.SetDouble(1.5);
    ASSERT_TRUE(copy.IsArray());
    EXPECT_EQ(copy.GetArray().size(), 2u);
    EXPECT_EQ(copy.GetArrayDimensions(), (std::vector<int32_t>{1, 2}));
    EXPECT_TRUE(array.GetArray().empty());
    EXPECT_TRUE(array.GetArrayDimensions().empty());

    // The cases refer to the variants above, and the loop assigns to a fresh copy of the target.
    // The originals keep their contents, so no case depends on the one before it.
    struct Case {
        char const* name;
        OpcUAVariant const& target;
        OpcUAVariant const& source;
    } const cases[] = {
        {"name over array", copy, name},
        {"array over name", name, copy},
        {"number over name", name, array},
        {"name over number", array, name},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        OpcUAVariant target(c.target);
        OpcUAVariant const source(c.source);
        // Replaces contents of one kind with another. The node id and array size are compared too,
        // since a leftover from the old contents could hide behind an equal type.
        target = source;
        EXPECT_TRUE(target == source);
        EXPECT_EQ(target.GetNodeId(), source.GetNodeId());
        EXPECT_EQ(target.GetArray().size(), source.GetArray().size());
        // The move must carry the contents over whole; target is not used after it.
        OpcUAVariant moved(std::move(target));
        EXPECT_TRUE(moved == source);
    }
    // A number in place of a node id leaves the getter with a default node id.
    name.SetDouble(3.0);
    EXPECT_EQ(name.GetNodeId(), OpcUANodeId());
}

TEST(OpcUADataValue, EachPartSetsItsMaskBit)
{
    OpcUADataValue value;
    EXPECT_EQ(value.GetEncodingMask(), 0);
    value.SetSourceTimestamp(5);
    value.SetStatus(0x80D70000);
    // Compares the whole mask, so a setter that also raised another part's bit would fail here.
    EXPECT_EQ(value.GetEncodingMask(), OpcUADataValue::MaskSourceTimestamp | OpcUADataValue::MaskStatus);
    EXPECT_FALSE(value.Has(OpcUADataValue::MaskServerTimestamp));
    EXPECT_EQ(value.GetSourceTimestamp(), 5);
}

} // namespace ZV_TEST_FILE_ID
