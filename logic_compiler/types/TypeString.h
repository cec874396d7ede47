#pragma once

// STRING, STRING[n], WSTRING and WSTRING[n]. A value of size n is a u16
// current length followed by n bytes of UTF-8 (STRING) or n 16-bit units
// (WSTRING); the text is not terminated. A string is also a one-dimensional
// array of characters 1..n after the length word, so single characters can
// be indexed.
#include "LogicCompilerExport.h"
#include "LogicToken.h"
#include "TypeArrayBase.h"
#include "TypeStringBase.h"

class CExpr;

class LOGIC_COMPILER_API CTypeString : public CTypeStringBase, public CTypeArrayBase {
public:
    static constexpr unsigned DefaultSize = 254;

    // A declared string (size 254 until the check folds the expression, which is taken over).
    CTypeString(CExpr* sizeExpression, CLogicToken const& keyword, bool wide);
    // A compiler-made string of a known size.
    CTypeString(unsigned int size, CLogicToken const& keyword, bool wide);
    ~CTypeString() override;

    // After the STRING or WSTRING keyword; never null.
    static CTypeString* ParseString(CLogicParseContextEx& context, CLogicToken const& keyword, bool wide);
    void SetArrayLayout();

    bool SemanticCheckType(CLogicSemanticContext& context) override;
    void GetDeclaration(CTextOutput& out, bool expand) const override;
    using CTypeBase::GetAbbreviatedTypeName;
    void GetAbbreviatedTypeName(std::string& name) const override;
    unsigned GetSize() const override;
    CTypeInitialValueBase* ParseInitialValue(CLogicParseContextEx& context) const override;
    ElementaryType GetElementaryType() const override { return m_bWide ? ET_WSTRING : ET_STRING; }
    NamedItemType GetNamedItemType() const override { return NamedItemElementaryType; }
    int CanAssignFrom(CTypeBase const* source) const override;
    bool IsSameType(CTypeBase const* other) const override;
    void SaveDebugInformation(CBinaryOutput& out, unsigned short version) const override;

    unsigned GetStringSize() const { return m_Size; }
    bool IsWide() const { return m_bWide; }

private:
    CExpr* m_pSizeExpr;
    CLogicToken m_Keyword;
    bool m_bWide;
    unsigned m_Size;
};
