#include "IOItemValue.h"
#include "ErrorLog.h"
#include "Value.h"

#include <gtest/gtest.h>

#include <cfloat>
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

} // namespace ZV_TEST_FILE_ID
