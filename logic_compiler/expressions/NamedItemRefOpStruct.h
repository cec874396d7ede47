#pragma once

// The member operation .m of a named item reference, on structures, function
// block instances and edge types.
#include <string>

#include "LogicCompilerExport.h"
#include "LogicToken.h"
#include "NamedItemRefOp.h"
#include "TypeStructBase.h"

class LOGIC_COMPILER_API CNamedItemRefOpStruct : public CNamedItemRefOp {
public:
    // Parsed from source: the member name follows.
    explicit CNamedItemRefOpStruct(CErrorLocationTextRange const& where) : CNamedItemRefOp(where) {}
    // Built by the compiler for a known member.
    explicit CNamedItemRefOpStruct(CLogicToken const& member) : CNamedItemRefOp(member.Location()), m_MemberName(member.Text()) {}

    bool Parse(CLogicParseContextEx& context) override;
    bool SemanticCheck(CLogicSemanticContext& context, bool& addressable, CTypeBase const*& type) override;
    void GetDeclaration(CTextOutput& out, bool useItemName) const override;
    unsigned GetComplexity() const override;
    bool IsReadonly(bool readonlySoFar) const override;
    bool GetConstantOffset(unsigned int& offset) const override;
    void GenerateOffsetOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list) const override;

    std::string const& GetMemberName() const { return m_MemberName; }
    CTypeStructBase::StructMember const* GetMember() const { return m_pMember; }

private:
    std::string m_MemberName;
    CTypeStructBase const* m_pStruct = nullptr;
    CTypeStructBase::StructMember const* m_pMember = nullptr;
};
