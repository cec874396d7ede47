// The numeric built-in functions: single precision for REAL, LREAL for every
// other argument, NaN and infinities instead of errors, SIGN, ATAN2, the two
// roundings, and the refused calls.
#include <gtest/gtest.h>

#include <cmath>

#include "VMFuncCall.h"
#include "VMFuncNumeric.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace vmfunc;

namespace {

// Checks the numeric functions for their values, their result types and their errors. SameValue
// compares types as well as numbers, so a REAL where LREAL is due fails even if the number is
// right. Mathematical trouble such as the root of a negative number yields NaN or infinity with
// status 0, while a wrong argument count or an operand that cannot be converted is refused. The
// later tests look at message texts, at the arguments after a call and at the names.
constexpr unsigned char G = FUNC_GROUP_NUMERIC;
// The arc cosine of -1 is pi, computed in double precision. Comparisons here are exact, with no
// tolerance, so a shortened literal could fail.
double const Pi = std::acos(-1.0);
double const Inf = std::numeric_limits<double>::infinity();

} // namespace

TEST(VMFuncNumericTest, Results)
{
    using N = CVMFuncNumeric;
    // SINT ends at 127, so the absolute value of -128 does not fit and wraps back to -128. Halves
    // round away from zero: 1.25 to one place gives 1.3, and -2.5 gives -3. ROUNDSD counts digits
    // from the first significant one, so 1234.5 with 2 becomes 1200 and 0.012345 with 3 becomes
    // 0.0123. ATAN2 takes Y first: Y = 1 and X = -1 lie in the second quadrant and give 3 * pi /
    // 4, where a plain arc tangent of the quotient would give -pi / 4.
    RunCases(G, {
        {"ABS INT", N::ID_ABS, {Int(-5, ET_INT)}, 0, Int(5, ET_INT), {}},
        {"ABS REAL", N::ID_ABS, {Real(-2.5f)}, 0, Real(2.5f), {}},
        {"ABS positive LREAL", N::ID_ABS, {Lreal(3.25)}, 0, Lreal(3.25), {}},
        {"ABS of the lowest SINT wraps", N::ID_ABS, {Int(-128, ET_SINT)}, 0, Int(-128, ET_SINT), {}},
        {"ABS keeps an unsigned value", N::ID_ABS, {Int(65535, ET_UINT)}, 0, Int(65535, ET_UINT), {}},
        {"SQRT of REAL -1 is a REAL NaN", N::ID_SQRT, {Real(-1.0f)}, 0, Real(FNaN), {}},
        {"SQRT of INT 16 is LREAL", N::ID_SQRT, {Int(16, ET_INT)}, 0, Lreal(4.0), {}},
        {"SQRT REAL", N::ID_SQRT, {Real(2.25f)}, 0, Real(1.5f), {}},
        {"LN of 0 is -infinity", N::ID_LN, {Lreal(0.0)}, 0, Lreal(-Inf), {}},
        {"LN of a negative DINT is NaN", N::ID_LN, {Dint(-1)}, 0, Lreal(DNaN), {}},
        {"LOG", N::ID_LOG, {Dint(1000)}, 0, Lreal(3.0), {}},
        {"LOG REAL", N::ID_LOG, {Real(100.0f)}, 0, Real(2.0f), {}},
        {"EXP", N::ID_EXP, {Real(0.0f)}, 0, Real(1.0f), {}},
        {"EXP overflows to infinity", N::ID_EXP, {Lreal(1000.0)}, 0, Lreal(Inf), {}},
        {"SIN", N::ID_SIN, {Lreal(0.0)}, 0, Lreal(0.0), {}},
        {"COS", N::ID_COS, {Int(0, ET_SINT)}, 0, Lreal(1.0), {}},
        {"TAN", N::ID_TAN, {Lreal(0.0)}, 0, Lreal(0.0), {}},
        {"ASIN outside -1..1 is NaN", N::ID_ASIN, {Lreal(2.0)}, 0, Lreal(DNaN), {}},
        {"ASIN", N::ID_ASIN, {Lreal(1.0)}, 0, Lreal(Pi / 2), {}},
        {"ACOS", N::ID_ACOS, {Lreal(-1.0)}, 0, Lreal(Pi), {}},
        {"ATAN", N::ID_ATAN, {Lreal(1.0)}, 0, Lreal(Pi / 4), {}},
        {"CEILING REAL", N::ID_CEILING, {Real(1.2f)}, 0, Real(2.0f), {}},
        {"CEILING of a negative LREAL", N::ID_CEILING, {Lreal(-1.5)}, 0, Lreal(-1.0), {}},
        {"FLOOR of a negative LREAL", N::ID_FLOOR, {Lreal(-1.5)}, 0, Lreal(-2.0), {}},
        {"FLOOR of an INT is LREAL", N::ID_FLOOR, {Int(-3, ET_INT)}, 0, Lreal(-3.0), {}},
        {"SIGN of 0.0", N::ID_SIGN, {Lreal(0.0)}, 0, Int(0, ET_SINT), {}},
        {"SIGN of -3", N::ID_SIGN, {Dint(-3)}, 0, Int(-1, ET_SINT), {}},
        {"SIGN of a small negative REAL", N::ID_SIGN, {Real(-0.5f)}, 0, Int(-1, ET_SINT), {}},
        {"SIGN of 7", N::ID_SIGN, {Int(7, ET_UDINT)}, 0, Int(1, ET_SINT), {}},
        {"ATAN2 of two REALs is REAL", N::ID_ATAN2, {Real(1.0f), Real(1.0f)}, 0, Real(std::atan2(1.0f, 1.0f)), {}},
        {"ATAN2 of REAL and LREAL is LREAL", N::ID_ATAN2, {Real(1.0f), Lreal(-1.0)}, 0, Lreal(3 * Pi / 4), {}},
        {"ATAN2 uses the sign of X", N::ID_ATAN2, {Dint(0), Dint(-1)}, 0, Lreal(Pi), {}},
        {"ROUND REAL to decimal places", N::ID_ROUND, {Real(1.25f), Dint(1)}, 0, Real(1.3f), {}},
        {"ROUND LREAL", N::ID_ROUND, {Lreal(-2.5), Int(0, ET_INT)}, 0, Lreal(-3.0), {}},
        {"ROUND of a DINT is LREAL", N::ID_ROUND, {Dint(7), Dint(2)}, 0, Lreal(7.0), {}},
        {"ROUNDSD to significant digits", N::ID_ROUNDSD, {Lreal(1234.5), Dint(2)}, 0, Lreal(1200.0), {}},
        {"ROUNDSD REAL", N::ID_ROUNDSD, {Real(0.012345f), Int(3, ET_SINT)}, 0, Real(0.0123f), {}},
        {"ROUND keeps a NaN", N::ID_ROUND, {Lreal(DNaN), Dint(2)}, 0, Lreal(DNaN), {}},
    });
}

TEST(VMFuncNumericTest, RefusedCalls)
{
    using N = CVMFuncNumeric;
    // Too few and too many arguments both give 242, and a pointer gives 214 in whichever position
    // it stands. Id 18 is the first one after the 17 named functions.
    RunCases(G, {
        {"ABS with two arguments", N::ID_ABS, {Dint(1), Dint(2)}, 2, {}, {242}},
        {"SQRT without arguments", N::ID_SQRT, {}, 2, {}, {242}},
        {"SIGN with two arguments", N::ID_SIGN, {Dint(1), Dint(2)}, 2, {}, {242}},
        {"ATAN2 with one argument", N::ID_ATAN2, {Dint(1)}, 2, {}, {242}},
        {"ROUND with three arguments", N::ID_ROUND, {Dint(1), Dint(2), Dint(3)}, 2, {}, {242}},
        {"SQRT of a pointer", N::ID_SQRT, {Pointer(1, 0, 4)}, 2, {}, {214}},
        {"ATAN2 with a pointer X", N::ID_ATAN2, {Dint(1), Pointer(1, 0, 4)}, 2, {}, {214}},
        {"ROUND to a pointer's places", N::ID_ROUND, {Real(1.5f), Pointer(1, 0, 4)}, 2, {}, {214}},
        {"id 0", 0, {Dint(1)}, 3, {}, {243}},
        {"id 18", 18, {Dint(1)}, 3, {}, {243}},
    });
}

// Messages name the function and, for a conversion, the parameter.
TEST(VMFuncNumericTest, MessagesNameTheCallAndTheParameter)
{
    // RunCases compares message ids but not their text, so these rows hold the wording itself.
    struct Row {
        unsigned char m_Id;
        std::vector<CValue> m_Arguments;
        char const* m_pMessage;
    };
    Row const rows[] = {
        {CVMFuncNumeric::ID_ATAN2, {Dint(1)}, "Function ATAN2: error 242: Function requires 2 argument(s)."},
        {CVMFuncNumeric::ID_LN, {}, "Function LN: error 242: Function requires 1 argument(s)."},
        {18, {Dint(1)}, "Error 243: Invalid Numeric function code '18'."},
        {CVMFuncNumeric::ID_ROUNDSD, {Real(1.5f), Pointer(1, 0, 4)}, "Function ROUNDSD Parameter 2: error 214: "},
        {CVMFuncNumeric::ID_ATAN2, {Pointer(1, 0, 4), Dint(1)}, "Function ATAN2 Parameter 1: error 214: "},
    };
    for (Row const& row : rows) {
        Call call;
        call.Run(G, row.m_Id, row.m_Arguments);
        // Only the start must match, which lets the rows ending in 'error 214: ' leave the rest of
        // the conversion message open.
        EXPECT_EQ(call.FirstMessage().rfind(row.m_pMessage, 0), 0u) << call.FirstMessage();
    }
}

// Arguments are converted in place, as on the interpreter's data stack.
TEST(VMFuncNumericTest, ConvertsArgumentsInPlace)
{
    Call call;
    // ASSERT stops the test here on failure, since the argument checked next has its expected form
    // only after a successful call.
    ASSERT_EQ(call.Run(G, CVMFuncNumeric::ID_SQRT, {Int(9, ET_INT)}), 0u);
    // The INT 9 has become LREAL 9.0 in its own entry, while the root goes to the separate result.
    // A caller that needs the original argument must keep a copy.
    EXPECT_TRUE(SameValue(call.Arguments()[0], Lreal(9.0)));
    ASSERT_EQ(call.Run(G, CVMFuncNumeric::ID_ROUND, {Real(2.5f), Int(0, ET_SINT)}), 0u);
    // The number of places is converted to DINT, here from SINT, whereas the REAL value in front
    // keeps its type and so gives a REAL result.
    EXPECT_TRUE(SameValue(call.Arguments()[1], Dint(0)));
    EXPECT_TRUE(SameValue(call.Result(), Real(3.0f)));
}

TEST(VMFuncNumericTest, Names)
{
    // The order fixes the ids from 1 for ABS to 17 for ROUNDSD, and ids 0 and 18 must have no
    // name. A new function belongs at the end, or the ids after it shift.
    ExpectNames(G, {"ABS", "SQRT", "LN", "LOG", "EXP", "SIN", "COS", "TAN", "ASIN", "ACOS", "ATAN", "CEILING", "FLOOR",
                    "SIGN", "ATAN2", "ROUND", "ROUNDSD"});
}

}  // namespace ZV_TEST_FILE_ID
