#pragma once

// The dereference operation ^ of a named item reference: the address in the
// accumulator is replaced by the pointer stored there. What follows is
// addressable even when what came before was not, and read-only exactly when
// the pointer is a constant pointer.
#include "LogicCompilerExport.h"
#include "NamedItemRefOp.h"

class CTypePointer;

class LOGIC_COMPILER_API CNamedItemRefOpDereference : public CNamedItemRefOp {
public:
    explicit CNamedItemRefOpDereference(CErrorLocationTextRange const& where) : CNamedItemRefOp(where) {}

    bool Parse(CLogicParseContextEx&) override { return true; }
    bool SemanticCheck(CLogicSemanticContext& context, bool& addressable, CTypeBase const*& type) override;
    void GetDeclaration(CTextOutput& out, bool useItemName) const override;
    unsigned GetComplexity() const override { return 1; }
    bool IsReadonly(bool readonlySoFar) const override;
    bool GetConstantOffset(unsigned int&) const override { return false; }
    void GenerateOffsetOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list) const override;

private:
    CTypePointer const* m_pPointer = nullptr;
};
