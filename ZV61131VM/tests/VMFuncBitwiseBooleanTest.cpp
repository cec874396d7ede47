// The bitwise Boolean built-in functions over BOOLs and bit strings, any
// number of arguments, and the refused calls.
#include <gtest/gtest.h>

#include "VMFuncBitwiseBoolean.h"
#include "VMFuncCall.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace vmfunc;

namespace {

// Checks that AND, OR and XOR fold their arguments from left to right into one value of the
// operand type. Tables of cases go through RunCases, which makes a new Call per row and compares
// status, message ids and, for status 0, the result.
constexpr unsigned char G = FUNC_GROUP_BITWISE_BOOLEAN;

} // namespace

TEST(VMFuncBitwiseBooleanTest, Results)
{
    using B = CVMFuncBitwiseBoolean;
    // Three TRUEs under XOR give TRUE: the first two cancel to FALSE, and the third sets it again.
    RunCases(G, {
        {"AND of BOOLs", B::ID_AND, {Bool(true), Bool(true), Bool(false)}, 0, Bool(false), {}},
        {"AND of TRUEs", B::ID_AND, {Bool(true), Bool(true), Bool(true)}, 0, Bool(true), {}},
        {"AND of WORDs", B::ID_AND, {Int(0xFF0F, ET_WORD), Int(0x0FFF, ET_WORD)}, 0, Int(0x0F0F, ET_WORD), {}},
        {"OR of three BYTEs", B::ID_OR, {Int(1, ET_BYTE), Int(2, ET_BYTE), Int(0x80, ET_BYTE)}, 0,
         Int(0x83, ET_BYTE), {}},
        {"OR of BOOLs", B::ID_OR, {Bool(false), Bool(false), Bool(true)}, 0, Bool(true), {}},
        {"XOR of three BOOLs", B::ID_XOR, {Bool(true), Bool(true), Bool(true)}, 0, Bool(true), {}},
        {"XOR of LWORDs", B::ID_XOR, {Int(-1, ET_LWORD), Int(0xF0, ET_LWORD)}, 0, Int(~0xF0LL, ET_LWORD), {}},
        {"a single argument", B::ID_XOR, {Int(0x5A, ET_BYTE)}, 0, Int(0x5A, ET_BYTE), {}},
    });
}

TEST(VMFuncBitwiseBooleanTest, RefusedCalls)
{
    using B = CVMFuncBitwiseBoolean;
    // The OR row expects a single 206: TRUE OR 'x' already fails, so the LREAL after it adds no
    // second message.
    RunCases(G, {
        {"AND of REALs", B::ID_AND, {Real(1.0f), Real(2.0f)}, 2, {}, {206}},
        {"OR stops at the first failure", B::ID_OR, {Bool(true), Str("x"), Lreal(1.0)}, 2, {}, {206}},
        {"no arguments", B::ID_AND, {}, 2, {}, {242}},
        {"id 4", 4, {Bool(true), Bool(true)}, 3, {}, {243}},
    });
    Call call;
    call.Run(G, 4, {Bool(true)});
    EXPECT_EQ(call.FirstMessage(), "Error 243: Invalid Bitwise Boolean function code '4'.");
    // The message counts parameters from 1, so the REAL in second place is Parameter 2.
    call.Run(G, CVMFuncBitwiseBoolean::ID_XOR, {Int(1, ET_BYTE), Real(1.0f)});
    EXPECT_EQ(call.FirstMessage(), "Function XOR Parameter 2: error 206: Operator 'XOR' is not supported with type 'REAL'.");
}

TEST(VMFuncBitwiseBooleanTest, Names)
{
    ExpectNames(G, {"AND", "OR", "XOR"});
}

}  // namespace ZV_TEST_FILE_ID
