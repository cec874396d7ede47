#pragma once

// ARRAY [l1..u1, l2..u2, ...] OF element: the declared array type. Bounds are
// constant integer expressions folded by the check, which also computes the
// multipliers and refuses arrays whose byte size does not fit 32 bits.
#include "ErrorLocation.h"
#include "LogicCompilerExport.h"
#include "TypeArrayBase.h"

class LOGIC_COMPILER_API CTypeArray : public CTypeArrayBase {
public:
    CTypeArray() = default;

    // After ARRAY; null after an error (logged, input skipped to before ';').
    static CTypeArray* Parse(CLogicParseContextEx& context);
    // One "lower .. upper" dimension; appended only when both bounds were read.
    void ParseArrayBound(CLogicParseContextEx& context);
    void UpdateSizeOfFirstDimension(long long count);

    bool SemanticCheckType(CLogicSemanticContext& context) override;
    bool SemanticCheckInitialValue(CLogicSemanticContext& context) override;
    void GetDeclaration(CTextOutput& out, bool expand) const override;
    using CTypeBase::GetAbbreviatedTypeName;
    void GetAbbreviatedTypeName(std::string& name) const override;
    CTypeInitialValueBase* ParseInitialValue(CLogicParseContextEx& context) const override;
    ElementaryType GetElementaryType() const override { return ET_COMPOSITE; }
    NamedItemType GetNamedItemType() const override { return NamedItemArrayType; }
    int AddEnumeratedValuesToScopeStack(CLogicScopeStack& stack) const override;
    void GetInitialData(unsigned char* data, unsigned int size) const override;
    bool IsSameType(CTypeBase const* other) const override;
    void SaveDebugInformation(CBinaryOutput& out, unsigned short version) const override;

private:
    CErrorLocationTextRange m_Location;   // from '[' to ']'
};
