// Compiler-made pointer types: names, size, and which pointer may receive
// which (NULL fits every pointer, a constant pointer never goes into a
// non-constant one, the targets decide the rest).
#include <gtest/gtest.h>

#include <memory>

#include "BinaryOutputBuffer.h"
#include "BuiltInTypes.h"
#include "CompilerFixture.h"
#include "NamedItem.h"
#include "TypeAndInitialValue.h"
#include "TypeDeclarations.h"
#include "LogicToken.h"
#include "TextOutputString.h"
#include "TypeDerived.h"
#include "TypePointer.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

std::unique_ptr<CTypePointer> MakePointer(ElementaryType target, bool constant, bool reference = false)
{
    CLogicToken keyword(reference ? "REF_TO" : "POINTER", CErrorLocationTextRange());
    keyword.SetType(reference ? LogicKeyword_REF_TO : LogicKeyword_POINTER);
    return std::make_unique<CTypePointer>(
        keyword, new CTypeDerived(CBuiltInTypes::GetElementaryType(target), keyword), constant);
}

} // namespace

TEST(TypePointer, NamesAndLayout)
{
    auto const toInt = MakePointer(ET_INT, false);
    auto const toConstant = MakePointer(ET_INT, true);
    auto const ref = MakePointer(ET_REAL, false, true);
    CTypePointer const* null = CTypePointer::GetGenericPointer();
    EXPECT_EQ(toInt->GetAbbreviatedTypeName(), "POINTER TO INT");
    EXPECT_EQ(toConstant->GetAbbreviatedTypeName(), "POINTER TO CONSTANT INT");
    EXPECT_EQ(ref->GetAbbreviatedTypeName(), "REF_TO REAL");
    EXPECT_EQ(null->GetAbbreviatedTypeName(), "POINTER TO <undefined type>");
    CTextOutputString text;
    toConstant->GetDeclaration(text, true);
    EXPECT_EQ(text.GetString(), "Pointer To Constant INT");
    EXPECT_EQ(null->GetSize(), 8u);
    EXPECT_EQ(null->GetElementaryType(), ET_POINTER);
    unsigned char data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    toInt->GetInitialData(data, sizeof data);
    for (unsigned char byte : data)
        EXPECT_EQ(byte, 0);
}

TEST(TypePointer, Assignment)
{
    auto const toInt = MakePointer(ET_INT, false);
    auto const toConstant = MakePointer(ET_INT, true);
    auto const toReal = MakePointer(ET_REAL, false);
    CTypePointer const* null = CTypePointer::GetGenericPointer();
    struct Case {
        CTypeBase const* target;
        CTypeBase const* source;
        int assign;
        bool same;
    };
    Case const cases[] = {
        {toInt.get(), null, TypeAssignable, true},
        {toConstant.get(), toInt.get(), TypeAssignable, true},
        {toInt.get(), toConstant.get(), TypeNotAssignable, false},
        {toInt.get(), toInt.get(), TypeAssignable, true},
        {null, toInt.get(), TypeNotAssignable, false},
        {toInt.get(), CBuiltInTypes::GetElementaryType(ET_INT), TypeNotAssignable, false},
        {toInt.get(), toReal.get(), CBuiltInTypes::GetElementaryType(ET_INT)->CanAssignFrom(
                                        CBuiltInTypes::GetElementaryType(ET_REAL)),
         false},
    };
    for (std::size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
        EXPECT_EQ(cases[k].target->CanAssignFrom(cases[k].source), cases[k].assign) << "row " << k;
        EXPECT_EQ(cases[k].target->IsSameType(cases[k].source), cases[k].same) << "row " << k;
    }
}

// Declared pointers: the grammar, forward targets, initial values and the
// debug record.
TEST(TypePointer, Declarations)
{
    struct Case {
        char const* text;
        char const* messages;
        char const* name;   // abbreviated name of P; null: P is not declared
    };
    Case const cases[] = {
        {"TYPE P : POINTER TO INT; END_TYPE", "", "POINTER TO INT"},
        {"TYPE P : POINTER TO CONSTANT INT; END_TYPE", "", "POINTER TO CONSTANT INT"},
        {"TYPE P : REF_TO INT; END_TYPE", "", "REF_TO INT"},
        {"TYPE P : POINTER INT; END_TYPE", "M(1,18-21): error 101: Found 'INT' when expecting 'TO'.\n", nullptr},
        // The target may be declared later in the module ...
        {"TYPE P : POINTER TO T; T : STRUCT next : POINTER TO T; END_STRUCT; END_TYPE", "", "POINTER TO T"},
        // ... or never.
        {"TYPE P : POINTER TO Later; END_TYPE", "M(1,21-26): error 302: 'Later' is not a valid type name.\n",
         "POINTER TO <undefined type>"},
    };
    for (Case const& k : cases) {
        TestCompilation c;
        c.Module("M", k.text);
        c.Compile();
        EXPECT_EQ(c.Messages(), k.messages) << k.text;
        CTypeBase const* p = nullptr;
        if (CNamedItem const* item = c.m_pMap->FindModule("M")->GetTypeBlocks().front()->FindNamedItem("P"))
            p = item->GetTypeAndInitialValue()->GetType();
        if (k.name == nullptr) {
            EXPECT_EQ(p, nullptr) << k.text;
            continue;
        }
        ASSERT_NE(p, nullptr) << k.text;
        EXPECT_EQ(p->GetAbbreviatedTypeName(), k.name) << k.text;
    }
}

TEST(TypePointer, DeclaredPrintBackAndRecord)
{
    TestCompilation c;
    c.Module("M", "TYPE S : STRUCT a : INT; END_STRUCT; P : POINTER TO CONSTANT S; END_TYPE");
    ASSERT_TRUE(c.Compile()) << c.Messages();
    CTypeBase const* p = c.m_pMap->FindModule("M")->GetTypeBlocks().front()->FindNamedItem("P")->GetTypeAndInitialValue()->GetType();
    CTextOutputString text;
    p->GetDeclaration(text, false);
    EXPECT_EQ(text.GetString(), "Pointer To Constant S");
    BinaryOutputBuffer out(BinaryStringLength7Bit);
    p->SaveDebugInformation(out, 8);
    std::vector<unsigned char> const bytes = BufferBytes(out);
    // 'P', constant, then the target's own record: a named structure.
    EXPECT_EQ(bytes, (std::vector<unsigned char>{22, 8, 0, 0, 0, 'P', 1, 23, 2, 0, 0, 0, 'N', 1, 'S'}));
}

TEST(TypePointer, InitialValues)
{
    struct Case {
        char const* declaration;
        char const* messages;
    };
    Case const cases[] = {
        {"p : POINTER TO INT := NULL;", ""},
        {"p : POINTER TO INT := @i;", ""},
        {"p : POINTER TO INT := @s;",
         "M(1,105-107): error 365: Pointer initial value, cannot convert from 'POINTER TO STRING[254]'.\n"},
        // An address through a pointer is only known at run time.
        {"p : POINTER TO INT := @pp^;", "M(1,105-109): error 368: Pointer initial value, constant address required.\n"},
        // INT takes a REAL with possible loss of data: so does a pointer to INT.
        {"p : POINTER TO INT := @r;", ""},
        {"p : POINTER TO INT := 5;", "M(1,105-106): error 365: Pointer initial value, cannot convert from 'DINT'.\n"},
    };
    for (Case const& k : cases) {
        TestCompilation c;
        c.Module("M", std::string("VAR_GLOBAL i : INT; s : STRING; pp : POINTER TO INT; END_VAR VAR_GLOBAL r : REAL; ") + k.declaration + " END_VAR");
        bool const compiled = c.Compile();
        EXPECT_EQ(c.Messages(), k.messages) << k.declaration;
        EXPECT_EQ(compiled, *k.messages == 0) << k.declaration;
    }
    // Eight zero bytes by default; the address of a global otherwise.
    TestCompilation g;
    g.Module("M", "VAR_GLOBAL i : INT; p : POINTER TO INT; q : POINTER TO INT := @i; END_VAR");
    ASSERT_TRUE(g.Compile() && g.Link()) << g.Messages();
    std::vector<unsigned char> const image = g.Image();
    std::vector<unsigned char> const p(image.begin() + 8 + 2, image.begin() + 8 + 10);
    std::vector<unsigned char> const q(image.begin() + 8 + 10, image.begin() + 8 + 18);
    EXPECT_EQ(p, std::vector<unsigned char>(8, 0));
    EXPECT_EQ(q, (std::vector<unsigned char>{1, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace ZV_TEST_FILE_ID
