#include "IOItemValue.h"
#include "ErrorLog.h"
#include "Value.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <functional>
#include <string>

namespace ZV_TEST_FILE_ID {

// How a driver's 32-bit float item kind reaches the shared rule.
struct FloatItemKind {
    char const* kind;
    std::function<bool(CValue const&)> takes;
};

bool TakenAsConverted(CValue const& value)
{
    CValue converted(value);
    CErrorLogToNull quiet;
    return IOItemValue::Convert(converted, ET_REAL, quiet) == IOItemValue::Conversion::Done;
}

double NumberOf(CValue const& value)
{
    return value.GetType() == ET_REAL ? double(value.GetREAL()) : value.GetLREAL();
}

// Every 32-bit float item of every driver takes a number by one rule: a
// non-zero number must stay a normal non-zero single (1e-50 would arrive as
// 0, -1e-60 as -0, a subnormal is flushed to 0 by many devices), a finite
// one must not overflow; 0, -0, NaN and the infinities are singles; a
// whole number below 2^64 must be one a single holds exactly; any other
// number given as a REAL or LREAL becomes its nearest single.
TEST(IOItemValue, EveryFloatItemKindTakesANumberByOneRule)
{
    FloatItemKind const kinds[] = {
        // An analog tag's IOItemType 6 on every driver (Modbus, MQTT, SNMP,
        // S7, BACnet, DNP3, Melsec, Omron, GE, IDEC, Allen-Bradley files,
        // OPC UA client): the raw value checked before IOWriteREAL.
        {"IOItemType 6", [](CValue const& v) { return IOItemValue::Fits(NumberOf(v), ET_REAL); }},
        // An OPC UA client's Float node, a BACnet Real property: the tag's
        // value checked against the device's own type.
        {"OPC UA Float node, BACnet Real", [](CValue const& v) { return IOItemValue::Fits(v, ET_REAL); }},
        // An Allen-Bradley Logix REAL tag, and a tag command's REAL
        // argument: converted to REAL.
        {"Logix REAL, REAL argument", TakenAsConverted},
        // A written value of a REAL target.
        {"written REAL", [](CValue const& v) { return IOItemValue::FitsWritten(v, ET_REAL); }},
    };
    struct Row {
        CValue value;
        bool taken;
    };
    Row const rows[] = {
        {CValue(1e-50), false},
        {CValue(-1e-60), false},
        {CValue(1e-40), false},                              // a subnormal single
        {CValue(-1.4e-45), false},                           // the least subnormal single
        {CValue(1.1754942e-38), false},                      // just below the least normal one
        {CValue(1e39), false},
        {CValue(-3.5e38), false},
        {CValue(static_cast<double>(FLT_MIN)), true},
        {CValue(-static_cast<double>(FLT_MIN)), true},
        {CValue(static_cast<double>(FLT_MAX)), true},
        {CValue(0.0), true},
        {CValue(-0.0), true},
        {CValue(std::nan("")), true},
        {CValue(-INFINITY), true},
        {CValue(0.1), true},                                 // the nearest single
        {CValue(2.5f), true},
        {CValue(1e-30), true},
        // A whole number below 2^64 only when a single holds it exactly
        // (16777217 would arrive as 16777216); beyond, the nearest single.
        {CValue(16777217.0), false},                         // 2^24 + 1
        {CValue(-16777217.0), false},
        {CValue(123456789.0), false},
        {CValue(9007199254740993.0f), true},                 // 2^53 as a REAL
        {CValue(18446744073709549568.0), false},             // the greatest double below 2^64
        {CValue(16777216.0), true},
        {CValue(16777218.0), true},
        {CValue(-1099511627776.0), true},                    // -2^40
        {CValue(16777217.5), true},                          // a fraction: the nearest single
        {CValue(1e20), true},                                // beyond 2^64: the nearest single
        {CValue(18446744073709551616.0), true},              // 2^64
    };
    for (FloatItemKind const& kind : kinds) {
        SCOPED_TRACE(kind.kind);
        for (Row const& row : rows) {
            SCOPED_TRACE(IOItemValue::ValueText(row.value) + " " + row.value.GetTypeName(false));
            EXPECT_EQ(kind.takes(row.value), row.taken);
        }
    }
}

// A REAL or LREAL target takes a value of an integer type only when it
// holds it exactly, never its rounded neighbour; a Double takes every
// double.
TEST(IOItemValue, FloatTypesTakeOnlyWholeNumbersTheyHoldExactly)
{
    struct Row {
        CValue value;
        bool taken;
        ElementaryType target = ET_LREAL;
    };
    Row const rows[] = {
        {CValue(16777216LL, ET_LINT), true, ET_REAL},    // 2^24
        {CValue(16777217LL, ET_LINT), false, ET_REAL},   // 2^24 + 1
        {CValue(-16777217LL, ET_LINT), false, ET_REAL},
        {CValue(1LL << 40, ET_LINT), true, ET_REAL},
        {CValue(16777217u), false, ET_REAL},
        {CValue(16777217u), true},
        {CValue(9007199254740992LL, ET_LINT), true},     // 2^53
        {CValue(9007199254740993LL, ET_LINT), false},    // 2^53 + 1
        {CValue(-9007199254740993LL, ET_LINT), false},
        {CValue(static_cast<long long>(INT64_MIN), ET_LINT), true},            // -2^63
        {CValue(static_cast<unsigned long long>(UINT64_MAX), ET_ULINT), false},
        {CValue(1ULL << 63, ET_ULINT), true},
        {CValue(1e-300), true},
        {CValue(std::nan("")), true},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(IOItemValue::ValueText(row.value) + " as " + (row.target == ET_REAL ? "REAL" : "LREAL"));
        EXPECT_EQ(IOItemValue::FitsWritten(row.value, row.target), row.taken);
        CValue converted(row.value);
        CErrorLogToNull quiet;
        EXPECT_EQ(IOItemValue::Convert(converted, row.target, quiet) == IOItemValue::Conversion::Done, row.taken);
    }
}

// A text read as a single (an MQTT payload, a file's line): a single's own
// shortest text reads as that single, whatever its exponent (how this
// server and other writers print a whole single of 1e10 or more, the
// greatest single and 2^53); a whole number with all its digits only when
// a single holds it exactly; a fraction as its nearest single; "-0" keeps
// its sign.
TEST(IOItemValue, ATextReadAsASingleIsTheSingleItPrints)
{
    struct Row {
        char const* text;
        bool taken;
        float single = 0.0f;   // the single read, when taken
    };
    Row const rows[] = {
        {"1e+10", true, 1e10f},
        {"1e+11", true, 1e11f},                              // 99999997952
        {"3.4028235e+38", true, FLT_MAX},
        {"-3.4028235e+38", true, -FLT_MAX},
        {"9.007199e+15", true, 9007199254740992.0f},         // 2^53
        {"1.2345679e+08", true, 123456792.0f},
        {"1.1754944e-38", true, FLT_MIN},
        {"0.1", true, 0.1f},
        {"-0.0015", true, -0.0015f},
        {"0.123456789", true, 0.123456789f},                  // a fraction: the nearest single
        {"0", true, 0.0f},
        {"-0", true, -0.0f},
        {"99999997952", true, 1e11f},                        // all its digits, held exactly
        {"9007199254740992", true, 9007199254740992.0f},
        {"340282346638528859811704183484516925440", true, FLT_MAX},
        {"3.4028236e+38", false},                            // beyond the greatest single
        {"1e39", false},
        {"1.00000001e+11", false},                           // no single prints as it
        {"1.23456789e+08", false},
        {"16777217", false},                                 // 2^24 + 1 with all its digits
        {"100000000000", false},                             // a count no single holds
        {"1e-40", false},                                    // a subnormal single
        {"1.4e-45", false},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.text);
        CValue value(row.text, ET_STRING);
        CErrorLogToNull quiet;
        bool const taken = IOItemValue::Convert(value, ET_REAL, quiet) == IOItemValue::Conversion::Done;
        EXPECT_EQ(taken, row.taken);
        if (!taken || !row.taken)
            continue;
        ASSERT_EQ(value.GetType(), ET_REAL);
        EXPECT_EQ(value.GetREAL(), row.single);
        EXPECT_EQ(std::signbit(value.GetREAL()), std::signbit(row.single));
    }
    // A Double item keeps the sign of "-0" too.
    CValue zero("-0", ET_WSTRING);
    CErrorLogToNull quiet;
    ASSERT_EQ(IOItemValue::Convert(zero, ET_LREAL, quiet), IOItemValue::Conversion::Done);
    ASSERT_EQ(zero.GetType(), ET_LREAL);
    EXPECT_TRUE(std::signbit(zero.GetLREAL()));
}

// Every normal single, printed as the shortest text that reads back as it
// (what a write to a single item publishes), reads back as itself: a
// sample across the whole range, both signs.
TEST(IOItemValue, EverySinglesShortestTextReadsBackAsIt)
{
    int refused = 0;
    for (uint32_t bits = 0x00800000u; bits <= 0x7F7FFFFFu; bits += 20011u) {
        for (uint32_t const sign : {0u, 0x80000000u}) {
            float const single = std::bit_cast<float>(bits | sign);
            char text[32];
            auto const printed = std::to_chars(text, text + sizeof text, single);
            CValue value(text, static_cast<unsigned>(printed.ptr - text), ET_STRING);
            CErrorLogToNull quiet;
            bool const back = IOItemValue::Convert(value, ET_REAL, quiet) == IOItemValue::Conversion::Done &&
                              value.GetType() == ET_REAL && value.GetREAL() == single;
            if (!back && ++refused <= 5)
                ADD_FAILURE() << std::string(text, printed.ptr) << " does not read back as itself";
        }
    }
    EXPECT_EQ(refused, 0);
}

} // namespace ZV_TEST_FILE_ID
