// The chained comparison built-in functions: every adjacent pair, promotion,
// NaN (only NE holds), pointers without order, and the refused calls.
#include <gtest/gtest.h>

#include "VMFuncCall.h"
#include "VMFuncComparison.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace vmfunc;

namespace {

// Checks the six comparison functions, which take a list of operands and yield one BOOL that is
// TRUE when each adjacent pair satisfies the relation. The cases cover mixed types, NaN, strings
// and pointers, then failing pairs and unknown ids, and finally the names by id.
constexpr unsigned char G = FUNC_GROUP_COMPARISON;

} // namespace

TEST(VMFuncComparisonTest, Results)
{
    using C = CVMFuncComparison;
    CValue const T = Bool(true);
    CValue const F = Bool(false);
    // NE of 1, 2, 1 is TRUE because 1<>2 and 2<>1 hold; the equal first and last operands are not
    // compared with each other. A single operand forms no pair, so EQ gives TRUE. BYTE 0x80 counts
    // as 128, not as a negative number. For unequal pointers GE is TRUE although GT and EQ are
    // both FALSE, so GE cannot be replaced by 'GT or EQ' there.
    RunCases(G, {
        {"GT descending", C::ID_GT, {Dint(3), Dint(2), Dint(1)}, 0, T, {}},
        {"GT with an equal pair", C::ID_GT, {Dint(3), Dint(2), Dint(2)}, 0, F, {}},
        {"GE with an equal pair", C::ID_GE, {Dint(3), Dint(2), Dint(2)}, 0, T, {}},
        {"GE ascending", C::ID_GE, {Dint(1), Dint(2)}, 0, F, {}},
        {"EQ of one argument", C::ID_EQ, {Dint(1)}, 0, T, {}},
        {"EQ of three equal", C::ID_EQ, {Dint(2), Int(2, ET_INT), Lreal(2.0)}, 0, T, {}},
        {"EQ with the last unequal", C::ID_EQ, {Dint(2), Dint(2), Dint(3)}, 0, F, {}},
        {"LE ascending", C::ID_LE, {Dint(1), Dint(1), Dint(2)}, 0, T, {}},
        {"LE descending", C::ID_LE, {Dint(2), Dint(1)}, 0, F, {}},
        {"LT ascending", C::ID_LT, {Real(-1.5f), Dint(0), Lreal(0.5)}, 0, T, {}},
        {"LT with an equal pair", C::ID_LT, {Dint(1), Dint(1)}, 0, F, {}},
        {"NE is chained by pairs", C::ID_NE, {Dint(1), Dint(2), Dint(1)}, 0, T, {}},
        {"NE of an equal pair", C::ID_NE, {Dint(1), Dint(1)}, 0, F, {}},
        {"unsigned comparison", C::ID_GT, {Int(0x80, ET_BYTE), Int(1, ET_BYTE)}, 0, T, {}},
        {"strings", C::ID_LT, {Str("abc"), Str("abd")}, 0, T, {}},
        {"NaN EQ NaN", C::ID_EQ, {Lreal(DNaN), Lreal(DNaN)}, 0, F, {}},
        {"NaN NE NaN", C::ID_NE, {Lreal(DNaN), Lreal(DNaN)}, 0, T, {}},
        {"NaN GE", C::ID_GE, {Real(FNaN), Real(1.0f)}, 0, F, {}},
        {"NaN LE", C::ID_LE, {Lreal(1.0), Lreal(DNaN)}, 0, F, {}},
        {"NaN LT", C::ID_LT, {Lreal(DNaN), Lreal(1.0)}, 0, F, {}},
        {"LT against a NaN", C::ID_LT, {Lreal(1.0), Lreal(DNaN)}, 0, F, {}},
        {"NaN GT", C::ID_GT, {Lreal(DNaN), Lreal(1.0)}, 0, F, {}},
        {"different pointers are unequal", C::ID_EQ, {Pointer(1, 0, 4), Pointer(1, 0, 8)}, 0, F, {}},
        {"different pointers are neither greater", C::ID_GT, {Pointer(1, 0, 4), Pointer(1, 0, 8)}, 0, F, {}},
        {"different pointers are GE", C::ID_GE, {Pointer(1, 0, 4), Pointer(1, 0, 8)}, 0, T, {}},
        {"different pointers are NE", C::ID_NE, {Pointer(1, 0, 4), Pointer(1, 0, 8)}, 0, T, {}},
        {"equal pointers", C::ID_EQ, {Pointer(5, 0, 4), Pointer(5, 0, 4)}, 0, T, {}},
    });
}

TEST(VMFuncComparisonTest, RefusedCalls)
{
    using C = CVMFuncComparison;
    // In the GT row 1>2 already settles the answer as FALSE, yet 2 against the undefined operand
    // is still evaluated and reports 214. Ending the chain early would lose that error.
    RunCases(G, {
        {"two undefined operands", C::ID_EQ, {CValue(), CValue()}, 2, {}, {245}},
        {"an undefined operand", C::ID_EQ, {Dint(1), CValue()}, 2, {}, {214}},
        // A pair that does not hold does not hide a later pair that fails.
        {"failure after a false pair", C::ID_GT, {Dint(1), Dint(2), CValue()}, 2, {}, {214}},
        {"id 7", 7, {Dint(1), Dint(2)}, 3, {}, {243}},
        {"id 0", 0, {Dint(1), Dint(2)}, 3, {}, {243}},
    });
    Call call;
    call.Run(G, 7, {Dint(1)});
    EXPECT_EQ(call.FirstMessage(), "Error 243: Invalid Comparison function code '7'.");
}

TEST(VMFuncComparisonTest, Names)
{
    // Position gives the id: GT is 1 and NE is 6, so reordering this list changes what is checked.
    // Id 7 must have no name, which matches its refusal above.
    ExpectNames(G, {"GT", "GE", "EQ", "LE", "LT", "NE"});
}

}  // namespace ZV_TEST_FILE_ID
