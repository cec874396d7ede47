// The arithmetic built-in functions: extensible ADD and MUL, the two-operand
// functions, promotion and wrapping through the value operators, division
// and MOD by zero, and the refused calls.
#include <gtest/gtest.h>

#include "VMFuncArithmetic.h"
#include "VMFuncCall.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace vmfunc;

namespace {

// The function group handed to each run; an id has a meaning only together with its group.
constexpr unsigned char G = FUNC_GROUP_ARITHMETIC;

} // namespace

// The result type follows the operands: 32767 + 1 wraps to -32768 in INT, and 0 - 1 to 255 in
// USINT. Division drops the fraction, so 7 / -2 is -3, and MOD takes the sign of the dividend.
// EXPT gives LREAL for INTs but stays REAL for REALs. MOD by zero is a normal call with result 0,
// while DIV by zero is refused below.
TEST(VMFuncArithmeticTest, Results)
{
    using A = CVMFuncArithmetic;
    RunCases(G, {
        {"ADD of four arguments sums all", A::ID_ADD, {Dint(1), Dint(20), Dint(300), Dint(4000)}, 0, Dint(4321), {}},
        {"ADD of one argument", A::ID_ADD, {Dint(5)}, 0, Dint(5), {}},
        {"ADD wraps", A::ID_ADD, {Int(32767, ET_INT), Int(1, ET_INT)}, 0, Int(-32768, ET_INT), {}},
        {"ADD promotes INT and REAL", A::ID_ADD, {Int(3, ET_INT), Real(0.5f)}, 0, Real(3.5f), {}},
        {"ADD of TIME values", A::ID_ADD, {Int(1000, ET_TIME), Int(500, ET_TIME)}, 0, Int(1500, ET_TIME), {}},
        {"MUL of one argument is unchanged", A::ID_MUL, {Real(2.5f)}, 0, Real(2.5f), {}},
        {"MUL of three arguments", A::ID_MUL, {Dint(2), Dint(3), Dint(-7)}, 0, Dint(-42), {}},
        {"SUB", A::ID_SUB, {Dint(10), Dint(3)}, 0, Dint(7), {}},
        {"SUB wraps unsigned", A::ID_SUB, {Int(0, ET_USINT), Int(1, ET_USINT)}, 0, Int(255, ET_USINT), {}},
        {"SUB reads the second argument only", A::ID_SUB, {Dint(10), Dint(3), Dint(100)}, 0, Dint(7), {}},
        {"DIV truncates", A::ID_DIV, {Dint(7), Dint(-2)}, 0, Dint(-3), {}},
        {"DIV LREAL", A::ID_DIV, {Lreal(1.0), Lreal(4.0)}, 0, Lreal(0.25), {}},
        {"MOD", A::ID_MOD, {Dint(-7), Dint(2)}, 0, Dint(-1), {}},
        {"MOD by zero gives 0", A::ID_MOD, {Dint(5), Dint(0)}, 0, Dint(0), {}},
        {"EXPT of INTs is LREAL", A::ID_EXPT, {Int(2, ET_INT), Int(3, ET_INT)}, 0, Lreal(8.0), {}},
        {"EXPT of REALs is REAL", A::ID_EXPT, {Real(2.0f), Real(0.5f)}, 0, Real(std::pow(2.0f, 0.5f)), {}},
        {"MOVE copies", A::ID_MOVE, {Str("abc")}, 0, Str("abc"), {}},
    });
}

// The last field lists the message codes expected. ADD stops at the string, so the pointer after
// it adds no second code. REAL division by zero is refused with 226 just like the integer one and
// does not give infinity. An unknown id differs from refused arguments in the fourth field, 3
// instead of 2.
TEST(VMFuncArithmeticTest, RefusedCalls)
{
    using A = CVMFuncArithmetic;
    RunCases(G, {
        {"DIV by zero", A::ID_DIV, {Dint(1), Dint(0)}, 2, {}, {226}},
        {"DIV of REAL by zero", A::ID_DIV, {Real(1.0f), Real(0.0f)}, 2, {}, {226}},
        {"ADD stops at the first failure", A::ID_ADD, {Dint(1), Str("a"), Pointer(1, 0, 0)}, 2, {}, {206}},
        {"MUL of strings", A::ID_MUL, {Str("a"), Str("b")}, 2, {}, {206}},
        {"MOD of REAL", A::ID_MOD, {Real(5.0f), Real(2.0f)}, 2, {}, {206}},
        {"ADD without arguments", A::ID_ADD, {}, 2, {}, {242}},
        {"MOVE without arguments", A::ID_MOVE, {}, 2, {}, {242}},
        {"SUB with one argument", A::ID_SUB, {Dint(1)}, 2, {}, {242}},
        {"EXPT with one argument", A::ID_EXPT, {Dint(1)}, 2, {}, {242}},
        {"id 8", 8, {Dint(1), Dint(2)}, 3, {}, {243}},
    });
}

// Parameters count from 1 and name the operand at which the call failed: in 1 + 2 + 'x' the first
// sum works, so it is parameter 3. A wrong argument count names no parameter, and an unknown id
// has no function name to show.
TEST(VMFuncArithmeticTest, MessagesNameTheCallAndTheParameter)
{
    struct Row {
        unsigned char m_Id;
        std::vector<CValue> m_Arguments;
        char const* m_pMessage;
    };
    Row const rows[] = {
        {CVMFuncArithmetic::ID_DIV, {Dint(1), Dint(0)}, "Function DIV Parameter 2: error 226: Division by zero."},
        {CVMFuncArithmetic::ID_ADD, {Dint(1), Dint(2), Str("x")},
         "Function ADD Parameter 3: error 206: Operator '+' is not supported with type 'STRING'."},
        {CVMFuncArithmetic::ID_MOD, {Dint(1)}, "Function MOD: error 242: Function requires 2 argument(s)."},
        {8, {Dint(1), Dint(2)}, "Error 243: Invalid Arithmetic function code '8'."},
    };
    for (Row const& row : rows) {
        // A new Call for each row, so that the first message belongs to this row.
        Call call;
        call.Run(G, row.m_Id, row.m_Arguments);
        EXPECT_EQ(call.FirstMessage(), row.m_pMessage);
    }
}

TEST(VMFuncArithmeticTest, Names)
{
    // Seven names for this group; id 8 is the one refused above.
    ExpectNames(G, {"ADD", "SUB", "MUL", "DIV", "MOD", "EXPT", "MOVE"});
}

}  // namespace ZV_TEST_FILE_ID
