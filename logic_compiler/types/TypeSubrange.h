#pragma once

// An integer subrange "INT(0..100)": the base type's storage with constant
// bounds that constrain constants and the initial value (values assigned at
// run time are not range-checked).
#include "ErrorLocation.h"
#include "LogicCompilerExport.h"
#include "TypeBase.h"

class CExpr;
class CLogicToken;

class LOGIC_COMPILER_API CTypeSubrange : public CTypeBase {
public:
    CTypeSubrange(CTypeBase const* base, CErrorLocationTextRange const& where, CExpr* lower, CExpr* upper);
    ~CTypeSubrange() override;

    // The bounds after the base name and "(" (already read) up to ")"; null after an error.
    static CTypeSubrange* Parse(CLogicParseContextEx& context, CLogicToken const& openParenthesis,
                                CTypeBase const* base);

    bool SemanticCheckType(CLogicSemanticContext& context) override;
    void GetDeclaration(CTextOutput& out, bool expand) const override;
    void GetAbbreviatedTypeName(std::string& name) const override { m_pBase->GetAbbreviatedTypeName(name); }
    unsigned GetSize() const override { return m_pBase->GetSize(); }
    CTypeInitialValueBase* ParseInitialValue(CLogicParseContextEx& context) const override;
    ElementaryType GetElementaryType() const override { return m_pBase->GetElementaryType(); }
    NamedItemType GetNamedItemType() const override { return m_pBase->GetNamedItemType(); }
    int CanAssignFrom(CTypeBase const* source) const override;
    bool IsSameType(CTypeBase const* other) const override;
    void SaveDebugInformation(CBinaryOutput& out, unsigned short version) const override
    {
        m_pBase->SaveDebugInformation(out, version);
    }

    CTypeBase const* GetBaseType() const { return m_pBase; }
    CErrorLocationTextRange const& GetLocation() const { return m_Location; }
    long long GetLowerBound() const { return m_Lower; }
    long long GetUpperBound() const { return m_Upper; }
    // True once a check has found both bounds valid.
    bool HasValidBounds() const { return m_bValid; }

private:
    CTypeBase const* m_pBase;
    CErrorLocationTextRange m_Location;
    CExpr* m_pLowerExpr;
    CExpr* m_pUpperExpr;
    long long m_Lower = 0;
    long long m_Upper = 0;
    bool m_bValid = false;
};
