#pragma once

// The subscript operation [i, j, ...] of a named item reference, on arrays
// and on the characters of strings. Constant subscripts are range checked
// at compile time and fold into the address; the others are computed into it.
#include <list>

#include "LogicCompilerExport.h"
#include "NamedItemRefOp.h"

class CExpr;
class CTypeArrayBase;

class LOGIC_COMPILER_API CNamedItemRefOpArray : public CNamedItemRefOp {
public:
    explicit CNamedItemRefOpArray(CErrorLocationTextRange const& where) : CNamedItemRefOp(where) {}
    ~CNamedItemRefOpArray() override;

    bool Parse(CLogicParseContextEx& context) override;
    void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list) override;
    bool SemanticCheck(CLogicSemanticContext& context, bool& addressable, CTypeBase const*& type) override;
    void GetDeclaration(CTextOutput& out, bool useItemName) const override;
    unsigned GetComplexity() const override;
    bool IsReadonly(bool readonlySoFar) const override { return readonlySoFar; }
    bool GetConstantOffset(unsigned int& offset) const override;
    void GenerateOffsetOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list) const override;

    std::list<CExpr*> const& GetIndices() const { return m_Indices; }
    CTypeArrayBase const* GetArrayType() const { return m_pArray; }

private:
    std::list<CExpr*> m_Indices;   // owned
    CTypeArrayBase const* m_pArray = nullptr;
};
