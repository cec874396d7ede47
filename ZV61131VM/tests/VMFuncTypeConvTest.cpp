// The BCD conversion built-in functions in both directions and every width,
// the conversion of the argument to the source type, and the refused calls.
#include <gtest/gtest.h>

#include "VMFuncCall.h"
#include "VMFuncTypeConv.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace vmfunc;

namespace {

// VMFuncToStringTest.cpp defines a G as well. Unnamed namespaces within one translation unit are
// the same namespace, so in a unity batch only the enclosing ZV_TEST_FILE_ID can keep the two
// apart.
constexpr unsigned char G = FUNC_GROUP_TYPE_CONV;

} // namespace

TEST(VMFuncTypeConvTest, Results)
{
    using T = CVMFuncTypeConv;
    // In BCD each hex digit holds one decimal digit, so 0x42 (66 in binary) stands for 4 * 10 + 2
    // = 42, and 567 becomes 0x0567 with a leading zero digit. The USINT 0x99 is 153 as a number,
    // but its bits pass unchanged into the BYTE and give 99.
    RunCases(G, {
        {"BYTE_BCD_TO_SINT", T::ID_BYTE_BCD_TO_SINT, {Int(0x42, ET_BYTE)}, 0, Int(42, ET_SINT), {}},
        {"WORD_BCD_TO_INT", T::ID_WORD_BCD_TO_INT, {Int(0x1234, ET_WORD)}, 0, Int(1234, ET_INT), {}},
        {"DWORD_BCD_TO_DINT", T::ID_DWORD_BCD_TO_DINT, {Int(0x12345678, ET_DWORD)}, 0, Dint(12345678), {}},
        {"LWORD_BCD_TO_LINT", T::ID_LWORD_BCD_TO_LINT, {Int(0x1234567890123456LL, ET_LWORD)}, 0,
         Int(1234567890123456LL, ET_LINT), {}},
        {"SINT_TO_BCD_BYTE", T::ID_SINT_TO_BCD_BYTE, {Int(42, ET_SINT)}, 0, Int(0x42, ET_BYTE), {}},
        {"INT_TO_BCD_WORD", T::ID_INT_TO_BCD_WORD, {Int(1234, ET_INT)}, 0, Int(0x1234, ET_WORD), {}},
        {"DINT_TO_BCD_DWORD", T::ID_DINT_TO_BCD_DWORD, {Dint(99999999)}, 0, Int(0x99999999LL, ET_DWORD), {}},
        {"LINT_TO_BCD_LWORD", T::ID_LINT_TO_BCD_LWORD, {Int(9876543210123456LL, ET_LINT)}, 0,
         Int(0x9876543210123456LL, ET_LWORD), {}},
        {"the argument is converted to the source type first", T::ID_INT_TO_BCD_WORD, {Dint(567)}, 0,
         Int(0x0567, ET_WORD), {}},
        {"BCD from a USINT", T::ID_BYTE_BCD_TO_SINT, {Int(0x99, ET_USINT)}, 0, Int(99, ET_SINT), {}},
    });
}

TEST(VMFuncTypeConvTest, RefusedCalls)
{
    using T = CVMFuncTypeConv;
    RunCases(G, {
        {"a pointer", T::ID_WORD_BCD_TO_INT, {Pointer(1, 0, 0)}, 2, {}, {214}},
        {"no argument", T::ID_SINT_TO_BCD_BYTE, {}, 2, {}, {242}},
        {"id 9", 9, {Dint(1)}, 3, {}, {243}},
    });
    Call call;
    call.Run(G, 9, {Dint(1)});
    // An unknown id has no function name to show, so this message starts with the error number.
    EXPECT_EQ(call.FirstMessage(), "Error 243: Invalid Conversion function code '9'.");
    call.Run(G, CVMFuncTypeConv::ID_DWORD_BCD_TO_DINT, {Pointer(1, 0, 0)});
    // With start position 0, rfind can match only at the beginning, so this checks the prefix and
    // leaves the rest of the message open.
    EXPECT_EQ(call.FirstMessage().rfind("Function DWORD_BCD_TO_DINT Parameter 1: error 214: ", 0), 0u)
        << call.FirstMessage();
}

TEST(VMFuncTypeConvTest, Names)
{
    ExpectNames(G, {"BYTE_BCD_TO_SINT", "WORD_BCD_TO_INT", "DWORD_BCD_TO_DINT", "LWORD_BCD_TO_LINT",
                    "SINT_TO_BCD_BYTE", "INT_TO_BCD_WORD", "DINT_TO_BCD_DWORD", "LINT_TO_BCD_LWORD"});
}

}  // namespace ZV_TEST_FILE_ID
