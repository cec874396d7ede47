// The shift and rotate built-in functions: direction, width, negative
// counts, the count's conversion, and the refused calls.
#include <gtest/gtest.h>

#include "VMFuncBitstring.h"
#include "VMFuncCall.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace vmfunc;

namespace {

constexpr unsigned char G = FUNC_GROUP_BITSTRING;

} // namespace

// The operand's type sets the width. SINT -128 is 0x80 and shifts right to 0x40, which is 64, with
// no copy of the sign bit. A negative count turns the direction round: 0x0F by -2 to the right is
// 0x3C. Rotating keeps the bits that fall out, so 0x81 to the left gives 0x03, and an LWORD
// rotated right by 63 equals one step left.
TEST(VMFuncBitstringTest, Results)
{
    using B = CVMFuncBitstring;
    RunCases(G, {
        {"SHL BYTE", B::ID_SHL, {Int(1, ET_BYTE), Dint(3)}, 0, Int(8, ET_BYTE), {}},
        {"SHL out of the width", B::ID_SHL, {Int(1, ET_WORD), Int(16, ET_INT)}, 0, Int(0, ET_WORD), {}},
        {"SHR is logical for signed types", B::ID_SHR, {Int(-128, ET_SINT), Dint(1)}, 0, Int(64, ET_SINT), {}},
        {"SHR with a negative count shifts left", B::ID_SHR, {Int(0x0F, ET_BYTE), Dint(-2)}, 0, Int(0x3C, ET_BYTE),
         {}},
        {"ROL BYTE", B::ID_ROL, {Int(0x81, ET_BYTE), Dint(1)}, 0, Int(0x03, ET_BYTE), {}},
        {"ROR DWORD", B::ID_ROR, {Int(1, ET_DWORD), Dint(1)}, 0, Int(0x80000000LL, ET_DWORD), {}},
        {"ROR by the width minus one of an LWORD", B::ID_ROR, {Int(1, ET_LWORD), Dint(63)}, 0, Int(2, ET_LWORD), {}},
        {"N converted from LREAL", B::ID_SHL, {Int(1, ET_BYTE), Lreal(2.0)}, 0, Int(4, ET_BYTE), {}},
        {"N of 0", B::ID_ROL, {Int(0x81, ET_BYTE), Dint(0)}, 0, Int(0x81, ET_BYTE), {}},
    });
}

// The count must be exactly two arguments; a third is refused here, while SUB in the arithmetic
// group ignores it. BOOL is no bit string for these functions. The pointer fails at the conversion
// of the count and so has a code of its own, 214.
TEST(VMFuncBitstringTest, RefusedCalls)
{
    using B = CVMFuncBitstring;
    RunCases(G, {
        {"three arguments", B::ID_SHL, {Int(1, ET_BYTE), Dint(1), Dint(1)}, 2, {}, {242}},
        {"one argument", B::ID_SHR, {Int(1, ET_BYTE)}, 2, {}, {242}},
        {"REAL input", B::ID_SHL, {Real(1.0f), Dint(1)}, 2, {}, {206}},
        {"BOOL input", B::ID_ROL, {Bool(true), Dint(1)}, 2, {}, {206}},
        {"pointer count", B::ID_SHL, {Int(1, ET_BYTE), Pointer(1, 0, 0)}, 2, {}, {214}},
        // The shift itself refuses an id it does not know.
        {"id 9", 9, {Int(1, ET_BYTE), Dint(1)}, 2, {}, {243}},
    });
}

// The operand is parameter 1 and the count parameter 2. The unknown id is reported without a
// function name, as in the arithmetic group.
TEST(VMFuncBitstringTest, MessagesNameTheCallAndTheParameter)
{
    struct Row {
        unsigned char m_Id;
        std::vector<CValue> m_Arguments;
        char const* m_pMessage;
    };
    Row const rows[] = {
        {CVMFuncBitstring::ID_SHL, {Int(1, ET_BYTE), Dint(1), Dint(1)},
         "Function SHL: error 242: Function requires 2 argument(s)."},
        {CVMFuncBitstring::ID_SHL, {Int(1, ET_BYTE), Pointer(1, 0, 0)}, "Function SHL Parameter 2: error 214: "},
        {CVMFuncBitstring::ID_ROR, {Real(1.0f), Dint(1)},
         "Function ROR Parameter 1: error 206: Operator 'ROR' is not supported with type 'REAL'."},
        {9, {Int(1, ET_BYTE), Dint(1)}, "Error 243: Invalid Bitstring function code '9'."},
    };
    for (Row const& row : rows) {
        Call call;
        call.Run(G, row.m_Id, row.m_Arguments);
        // rfind with position 0 tests for a prefix, because the row for code 214 gives only the
        // start of its message. The full text is printed on a failure.
        EXPECT_EQ(call.FirstMessage().rfind(row.m_pMessage, 0), 0u) << call.FirstMessage();
    }
}

TEST(VMFuncBitstringTest, Names)
{
    // The names cover the four functions used above, two shifts and two rotations.
    ExpectNames(G, {"SHL", "SHR", "ROR", "ROL"});
}

}  // namespace ZV_TEST_FILE_ID
