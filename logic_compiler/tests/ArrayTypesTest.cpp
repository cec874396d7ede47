// Array types: layout and element addressing data, which arrays are the same
// type, the declaration grammar and its recovery, bounds, bracketed initial
// values with repeat counts, and the debug record.
#include <gtest/gtest.h>

#include <string>

#include "CompositeTypeSupport.h"
#include "LogicSemanticContext.h"
#include "TextOutputString.h"
#include "TypeArray.h"
#include "VariableDeclaration.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace CompositeTypeSupport;

namespace {

// Finds the declared type by name and looks through it to its target type. The result is null both
// for a name that is not declared and for a type that is not an array, and the tests use that null
// to tell that A was not declared.
CTypeArray const* ArrayOf(TestCompilation const& c, char const* name)
{
    CTypeBase const* type = Declared(c, name);
    return type != nullptr ? dynamic_cast<CTypeArray const*>(type->GetTargetType()) : nullptr;
}

} // namespace

TEST(ArrayTypes, RowMajorLayout)
{
    TestCompilation c;
    c.Module("M", "TYPE A : ARRAY[1..3, 0..1] OF INT; END_TYPE");
    ASSERT_TRUE(c.Compile()) << c.Messages();
    CTypeArray const* a = ArrayOf(c, "A");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->GetDimensionCount(), 2u);
    // One step of the first index passes a whole row of the second, whose bounds 0..1 hold 2
    // elements. The last dimension steps by 1. The total is 3 * 2 = 6 elements, and 6 INTs of 2
    // bytes take 12 bytes.
    EXPECT_EQ(a->GetDimensions()[0].m_Multiplier, 2u);
    EXPECT_EQ(a->GetDimensions()[1].m_Multiplier, 1u);
    EXPECT_EQ(a->GetTotalElementCount(), 6u);
    EXPECT_EQ(a->GetSize(), 12u);
    EXPECT_EQ(a->GetArrayOffset(), 0u);
    // Element [2, 1]: (2 - 1) * 2 + (1 - 0) * 1 = 3, at byte 3 * 2.
    long long const number = (2 - a->GetDimensions()[0].m_Lower) * 2 + (1 - a->GetDimensions()[1].m_Lower) * 1;
    EXPECT_EQ(number, 3);
    CTextOutputString text;
    a->GetDeclaration(text, false);
    EXPECT_EQ(text.GetString(), "Array [ 1..3, 0..1 ] Of INT");
    // The abbreviated name leaves out the bounds, so arrays of different shapes can share it.
    EXPECT_EQ(a->GetAbbreviatedTypeName(), "ARRAY [] OF INT");
}

TEST(ArrayTypes, SameType)
{
    TestCompilation c;
    c.Module("M", "TYPE A04 : ARRAY[0..3] OF INT; A14 : ARRAY[1..4] OF INT; A22 : ARRAY[1..2, 1..2] OF INT;\n"
                  "D14 : ARRAY[1..4] OF DINT; I18 : ARRAY[1..8] OF INT; END_TYPE");
    ASSERT_TRUE(c.Compile()) << c.Messages();
    struct Case {
        char const* a;
        char const* b;
        bool same;
    };
    // Only the element type and the total size decide. A22 has 2 * 2 elements and so matches the 4
    // of A14, while D14 and I18 both take 16 bytes (4 * 4 and 8 * 2) and still differ.
    Case const cases[] = {
        {"A04", "A14", true},   // bounds are not compared
        {"A22", "A14", true},   // neither are shapes
        {"D14", "I18", false},  // same size, other element type
        {"A14", "I18", false},  // same element, other size
    };
    for (Case const& k : cases) {
        EXPECT_EQ(Declared(c, k.a)->IsSameType(Declared(c, k.b)), k.same) << k.a << " " << k.b;
        // CanAssignFrom does not return a truth value: 0 is expected for matching types and 2 for
        // the others.
        EXPECT_EQ(Declared(c, k.a)->CanAssignFrom(Declared(c, k.b)), k.same ? 0 : 2) << k.a << " " << k.b;
    }
}

TEST(ArrayTypes, DeclarationMessages)
{
    struct Case {
        char const* text;
        char const* messages;
        int dimensions;   // of the declared A; -1: A is not declared
    };
    // Positions read as line, first column and the column after the last, so the single character
    // 1 at column 19 gives 19-20. In the first size case 2147483648 * 2 elements of 2 bytes make
    // 2^33 bytes, whose low 32 bits are 0. In the second the element count alone is 2^126, which
    // overflows 64 bits too.
    Case const cases[] = {
        {"TYPE A : ARRAY[5..1] OF INT; END_TYPE",
         "M(1,19-20): error 383: Array upper bound, cannot be less than the lower bound.\n", 1},
        {"TYPE A : ARRAY(1..3) OF INT; END_TYPE",
         "M(1,15-16): error 101: Found '(' when expecting '['.\n"
         "M(1,20-21): error 101: Found ')' when expecting ']'.\n",
         1},
        {"TYPE A : ARRAY[1..3] INT; END_TYPE", "M(1,22-25): error 101: Found 'INT' when expecting 'OF'.\n", -1},
        {"TYPE A : ARRAY[10] OF INT; END_TYPE", "M(1,18-19): error 101: Found ']' when expecting '..'.\n", 0},
        {"TYPE A : ARRAY[1..3 OF INT; END_TYPE", "M(1,21-23): error 101: Found 'OF' when expecting ']'.\n", 1},
        {"TYPE A : ARRAY[1..N] OF INT; END_TYPE",
         "M(1,19-20): error 326: 'N' : undefined identifier.\n", 1},
        {"TYPE A : ARRAY[1..2.5] OF INT; END_TYPE",
         "M(1,19-22): error 318: Array index upper bound: requires a constant integral expression.\n", 1},
        // The byte size must fit 32 bits; it never wraps to a small array.
        {"TYPE A : ARRAY[0..2147483647, 0..1] OF INT; END_TYPE",
         "M(1,15-36): error 411: Array size, too large for 4 GB of memory.\n", 2},
        {"TYPE A : ARRAY[0..9223372036854775807, 0..9223372036854775807] OF BYTE; END_TYPE",
         "M(1,15-63): error 411: Array size, too large for 4 GB of memory.\n", 2},
    };
    for (Case const& k : cases) {
        TestCompilation c;
        c.Module("M", k.text);
        // The result is not tested, because each case here has an error. What counts is the exact
        // messages, with no follow-up errors, and what is left of A after recovery.
        c.Compile();
        EXPECT_EQ(c.Messages(), k.messages) << k.text;
        CTypeArray const* a = ArrayOf(c, "A");
        if (k.dimensions < 0) {
            EXPECT_EQ(a, nullptr) << k.text;
        } else {
            ASSERT_NE(a, nullptr) << k.text;
            EXPECT_EQ(static_cast<int>(a->GetDimensionCount()), k.dimensions) << k.text;
        }
    }
}

TEST(ArrayTypes, InitialValues)
{
    struct Case {
        char const* declaration;
        char const* messages;
        int values[5];   // the five INT elements of g when the compile succeeds
    };
    // Values fill the elements in order and a repeat count takes that many places: 2(1), 2(0), 9
    // gives 1, 1, 0, 0, 9. Elements without a value stay 0. A count above the array size is
    // reported at the count, but 3(7), 1 in three elements is reported at the extra value.
    Case const cases[] = {
        {"ARRAY[1..5] OF INT := [3(7)]", "", {7, 7, 7, 0, 0}},
        {"ARRAY[1..5] OF INT := [2(1), 2(0), 9]", "", {1, 1, 0, 0, 9}},
        {"ARRAY[1..5] OF INT := [1, 2]", "", {1, 2, 0, 0, 0}},
        {"ARRAY[1..5] OF INT := [3(7]", "M(1,42-43): error 104: Missing ')' before ']'.\n", {7, 7, 7, 0, 0}},
        {"ARRAY[1..5] OF INT := [6(7)]",
         "M(1,39-40): error 355: Array repeat count '6', is larger than the total array size.\n", {}},
        {"ARRAY[1..5] OF INT := [0(7)]",
         "M(1,39-40): error 354: Array repeat count '0', must be a positive integral value.\n", {}},
        {"ARRAY[1..5] OF INT := [1, 2, 3, 4, 5, 6]",
         "M(1,55-56): error 356: Array initial values, too many for the size of array.\n", {}},
        {"ARRAY[1..3] OF INT := [3(7), 1]",
         "M(1,46-47): error 356: Array initial values, too many for the size of array.\n", {}},
    };
    for (Case const& k : cases) {
        TestCompilation c;
        c.Module("M", std::string("VAR_GLOBAL g : ") + k.declaration + "; END_VAR");
        bool const compiled = c.Compile();
        EXPECT_EQ(c.Messages(), k.messages) << k.declaration;
        // Cases with an error other than 104 end here, since they have no data to compare. Error
        // 104 goes on, because its declaration keeps a usable value.
        if (std::string(k.messages).find("error") != std::string::npos &&
            std::string(k.messages).find("error 104") == std::string::npos) {
            EXPECT_FALSE(compiled) << k.declaration;
            continue;
        }
        Bytes data;
        if (compiled) {
            ASSERT_TRUE(c.Link()) << c.Messages();
            data = GlobalData(c);
        } else {
            // A missing ')' is a syntax error, so the module is neither checked
            // nor linked; the declaration still holds the value as if the ')'
            // were written. Check the module on its own and read g's data.
            CTypeAndInitialValue* pair = nullptr;
            for (CVariableDeclarations const* block : c.m_pMap->FindModule("M")->GetVariableBlocks())
                if (CVariableDeclaration const* declaration = block->FindVariableDeclaration("g"))
                    pair = declaration->GetType();
            ASSERT_NE(pair, nullptr) << k.declaration;
            CTextOutputString written;
            pair->GetDeclaration(written, false);
            EXPECT_EQ(written.GetString(), "Array [ 1..5 ] Of INT := [ 3(7) ]") << k.declaration;
            // A fresh log keeps the syntax error already reported by the compile out of this
            // check.
            COutputLogToString log;
            CLogicSemanticContext semantic(&log);
            // The modules go on the scope stack before the check, which looks names up there.
            c.m_pMap->AddAllModulesToScopeStack(semantic.ScopeStack());
            EXPECT_TRUE(c.m_pMap->FindModule("M")->SemanticCheck(semantic)) << log.GetOutputLog();
            EXPECT_EQ(log.GetOutputLog(), "") << k.declaration;
            // Five INTs of 2 bytes make 10. This must stop the test on a mismatch, since the
            // buffer filled below has exactly that size.
            ASSERT_EQ(pair->GetSize(), 10u) << k.declaration;
            data.resize(10);
            pair->GetInitialData(data.data(), 10);
        }
        // g is the only global, so its element i is read at byte 2 * i of the data.
        for (unsigned i = 0; i < 5; ++i)
            EXPECT_EQ(Int16At(data, 2 * i), k.values[i]) << k.declaration << " element " << i;
    }
}

// The flag of GetDeclaration selects the form: false keeps the text as written, with the constant
// N and plain numbers, while true puts in the value 4 and gives each element its type. Repeat
// counts survive in both.
TEST(ArrayTypes, InitialValuePrintsBack)
{
    TestCompilation c;
    c.Module("M", "VAR_GLOBAL CONSTANT N : INT := 4; END_VAR VAR_GLOBAL g : ARRAY[1..N] OF INT := [2(1), 3]; END_VAR");
    ASSERT_TRUE(c.Compile()) << c.Messages();
    CTypeAndInitialValue const* pair = nullptr;
    for (CVariableDeclarations const* block : c.m_pMap->FindModule("M")->GetVariableBlocks())
        if (CNamedItem const* item = block->FindNamedItem("g"))
            pair = item->GetTypeAndInitialValue();
    ASSERT_NE(pair, nullptr);
    CTextOutputString written, expanded;
    pair->GetDeclaration(written, false);
    pair->GetDeclaration(expanded, true);
    EXPECT_EQ(written.GetString(), "Array [ 1..N ] Of INT := [ 2(1), 3 ]");
    EXPECT_EQ(expanded.GetString(), "Array [ 1..4 ] Of INT := [ 2(INT#1), INT#3 ]");
}

TEST(ArrayTypes, DebugRecord)
{
    TestCompilation c;
    // The negative lower bound makes the record carry a signed value. The bounds give 2 * 3 = 6
    // elements of one byte, with a multiplier of 3 for the first dimension.
    c.Module("M", "TYPE A : ARRAY[-1..0, 2..4] OF BYTE; END_TYPE");
    ASSERT_TRUE(c.Compile()) << c.Messages();
    Bytes const expected = {
        23, 6, 0, 0, 0, 'A', 2, 0, 0, 0,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0,
        2, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
        6, 0, 0, 0, 0, 0, 0, 0,
        4, 1, 0, 0, 0};
    // The whole record is compared byte for byte, so a change in the order or width of its fields
    // fails here.
    EXPECT_EQ(Record(Declared(c, "A")), expected);
}

}  // namespace ZV_TEST_FILE_ID
