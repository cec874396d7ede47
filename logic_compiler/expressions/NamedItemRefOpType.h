#pragma once

// Enumerated-type qualification "Type#Value": names one value of the
// enumerated type on its left. The result is a constant, not an address.
#include <string>

#include "NamedItemRefOp.h"

class CTypeEnumerated;
class CTypeEnumeratedValue;
class CValue;

class LOGIC_COMPILER_API CNamedItemRefOpType : public CNamedItemRefOp {
public:
    using CNamedItemRefOp::CNamedItemRefOp;

    bool Parse(CLogicParseContextEx& context) override;
    bool SemanticCheck(CLogicSemanticContext& context, bool& addressable, CTypeBase const*& type) override;
    void GetDeclaration(CTextOutput& out, bool useItemName) const override;
    unsigned GetComplexity() const override { return 0; }
    bool IsReadonly(bool) const override { return true; }
    bool GetConstantOffset(unsigned int& offset) const override;
    void GenerateOffsetOpCodes(CCodeGenerateOptions const&, CVMInstructionList&) const override {}

    // The value named, once the check has found it; false before.
    bool GetConstantValue(CValue& value) const;

private:
    std::string m_MemberName;
    CTypeEnumerated const* m_pEnumeration = nullptr;
    CTypeEnumeratedValue const* m_pValue = nullptr;
};
