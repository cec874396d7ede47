// The selection built-in functions: SEL, MAX and MIN (with promotion and
// NaN), LIMIT, MUX clamping K, and the refused calls.
#include <gtest/gtest.h>

#include "VMFuncCall.h"
#include "VMFuncSelection.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace vmfunc;

namespace {

// Function ids are numbered per group, so a call is identified by this group together with an id.
constexpr unsigned char G = FUNC_GROUP_SELECTION;

} // namespace

// Each row gives a label, function id, arguments, expected status, expected result and expected
// message ids. A call that succeeds has status 0 and an empty id list.
TEST(VMFuncSelectionTest, Results)
{
    using S = CVMFuncSelection;
    // The inputs are strings while the selectors are BOOL or integer, so the SEL and MUX rows also
    // show that the selector's type has no influence on the result.
    CValue const a = Str("a");
    CValue const b = Str("b");
    // MAX and MIN return the winner in the highest type among the arguments: INT 5 against REAL
    // 2.5 gives REAL 5.0, and equal INT 2 and DINT 2 give DINT 2. They skip a NaN, but LIMIT hands
    // a NaN input through. LIMIT takes lower bound, value, upper bound. The K of 1 << 40 has 32
    // zero low bits, so cutting it to 32 bits would pick the first input instead of the last.
    RunCases(G, {
        {"SEL FALSE", S::ID_SEL, {Bool(false), a, b}, 0, a, {}},
        {"SEL TRUE", S::ID_SEL, {Bool(true), a, b}, 0, b, {}},
        {"SEL by a zero INT", S::ID_SEL, {Int(0, ET_INT), a, b}, 0, a, {}},
        {"SEL by a non-zero DINT", S::ID_SEL, {Dint(-4), a, b}, 0, b, {}},
        {"MAX", S::ID_MAX, {Dint(1), Dint(5), Dint(3)}, 0, Dint(5), {}},
        {"MAX of one argument", S::ID_MAX, {Real(2.5f)}, 0, Real(2.5f), {}},
        {"MAX of strings", S::ID_MAX, {Str("abc"), Str("abd"), Str("ab")}, 0, Str("abd"), {}},
        {"MAX promotes to the higher type", S::ID_MAX, {Int(3, ET_INT), Real(4.5f)}, 0, Real(4.5f), {}},
        {"MAX keeps the larger, promoted", S::ID_MAX, {Int(5, ET_INT), Real(2.5f)}, 0, Real(5.0f), {}},
        {"MAX never picks a NaN", S::ID_MAX, {Lreal(1.0), Lreal(DNaN), Lreal(0.5)}, 0, Lreal(1.0), {}},
        {"MIN", S::ID_MIN, {Dint(4), Dint(2), Dint(9)}, 0, Dint(2), {}},
        {"MIN of signed values", S::ID_MIN, {Int(-1, ET_SINT), Int(100, ET_SINT)}, 0, Int(-1, ET_SINT), {}},
        {"MIN never picks a NaN", S::ID_MIN, {Real(3.0f), Real(FNaN), Real(4.0f)}, 0, Real(3.0f), {}},
        {"MIN of the first of equal values", S::ID_MIN, {Int(2, ET_INT), Dint(2)}, 0, Dint(2), {}},
        {"LIMIT above the upper bound", S::ID_LIMIT, {Dint(0), Dint(15), Dint(10)}, 0, Dint(10), {}},
        {"LIMIT below the lower bound", S::ID_LIMIT, {Dint(5), Dint(1), Dint(10)}, 0, Dint(5), {}},
        {"LIMIT inside", S::ID_LIMIT, {Dint(0), Dint(7), Dint(10)}, 0, Dint(7), {}},
        {"LIMIT of a NaN", S::ID_LIMIT, {Lreal(0.0), Lreal(DNaN), Lreal(1.0)}, 0, Lreal(DNaN), {}},
        {"MUX below 0 gives IN0", S::ID_MUX, {Dint(-1), a, b}, 0, a, {}},
        {"MUX beyond the inputs gives the last", S::ID_MUX, {Dint(5), a, b}, 0, b, {}},
        {"MUX 1", S::ID_MUX, {Dint(1), a, b}, 0, b, {}},
        {"MUX 0", S::ID_MUX, {Int(0, ET_USINT), a, b}, 0, a, {}},
        {"MUX of a K beyond 32 bits", S::ID_MUX, {Int(1LL << 40, ET_LINT), a, b}, 0, b, {}},
        {"MUX of one input", S::ID_MUX, {Dint(3), a}, 0, a, {}},
    });
}

// Status 2 goes with a wrong argument count or unusable values, status 3 with an id the group does
// not execute.
TEST(VMFuncSelectionTest, RefusedCalls)
{
    using S = CVMFuncSelection;
    // Two undefined values leave MAX no type to compare in and give 245, whereas one undefined
    // value beside a DINT fails with 214. MUX needs K and at least one input, so K alone is a
    // count error.
    RunCases(G, {
        {"SEL with two arguments", S::ID_SEL, {Bool(true), Dint(1)}, 2, {}, {242}},
        {"LIMIT with four arguments", S::ID_LIMIT, {Dint(1), Dint(2), Dint(3), Dint(4)}, 2, {}, {242}},
        {"MAX without arguments", S::ID_MAX, {}, 2, {}, {242}},
        {"MUX without inputs", S::ID_MUX, {Dint(0)}, 2, {}, {242}},
        {"MAX of values that cannot be compared", S::ID_MAX, {CValue(), CValue()}, 2, {}, {245}},
        {"MAX of an undefined value", S::ID_MAX, {Dint(1), CValue()}, 2, {}, {214}},
        {"LIMIT with a bound that cannot be compared", S::ID_LIMIT, {CValue(), Dint(2), Dint(3)}, 2, {}, {214}},
        {"LIMIT with an upper bound that cannot be compared", S::ID_LIMIT, {Dint(1), Dint(2), CValue()}, 2, {},
         {214}},
        {"MUX with a K that is no integer", S::ID_MUX, {Pointer(1, 0, 0), Dint(1)}, 2, {}, {214}},
        {"id 6", 6, {Dint(1)}, 3, {}, {243}},
    });
    Call call;
    call.Run(G, CVMFuncSelection::ID_SEL, {Dint(1)});
    EXPECT_EQ(call.FirstMessage(), "Function SEL: error 242: Function requires 3 argument(s).");
    // The same Call runs twice, so this check depends on Run dropping the message of the call
    // before. Id 6 has no function name, hence the text starts with "Error" and not with "Function
    // SEL:".
    call.Run(G, 6, {Dint(1)});
    EXPECT_EQ(call.FirstMessage(), "Error 243: Invalid Selection function code '6'.");
}

TEST(VMFuncSelectionTest, Names)
{
    // These names also appear in messages, as in "Function SEL: error 242", so renaming one
    // changes those texts too.
    ExpectNames(G, {"SEL", "MAX", "MIN", "LIMIT", "MUX"});
}

}  // namespace ZV_TEST_FILE_ID
