// Compiler-made pointer types: names, size, and which pointer may receive
// which (NULL fits every pointer, a constant pointer never goes into a
// non-constant one, the targets decide the rest).
#include <gtest/gtest.h>

#include <memory>

#include "BuiltInTypes.h"
#include "LogicToken.h"
#include "TextOutputString.h"
#include "TypeDerived.h"
#include "TypePointer.h"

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
