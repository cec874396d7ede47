#pragma once

// The named item of one variable: where its storage lives and the code that
// takes its address, reads it, writes it and calls the instance it holds.
#include <string>

#include "LogicCompilerExport.h"
#include "NamedItem.h"
#include "VariableDeclaration.h"

class CLogicToken;

class LOGIC_COMPILER_API CVariable : public CNamedItem {
public:
    CVariable(CLogicToken const& name, std::string const& description, CVariableDeclaration* declaration,
              VariableAllocation allocation, bool constant);

    bool GetConstantValue(CErrorLog& log, CNamedItemRef const* ref, CValue& value) const override;
    bool GetConstantAddress(CNamedItemRef const* ref, PointerValue& address) const override;
    bool IsReadonly() const override;
    unsigned GetCodeGenerationCapabilities() const override;
    void GenerateReferenceOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list,
                                  CNamedItemRef const* ref) const override;
    void GenerateGetValueOpCodes(CCodeGenerateOptions const& options, bool builtInArgument, CVMInstructionList& list,
                                 CNamedItemRef const* ref) const override;
    void GenerateSetValueOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list,
                                 CNamedItemRef const* ref) const override;
    void GenerateCallOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list,
                             CNamedItemRef const* ref) const override;
    void SaveDebugInformation(CBinaryOutput& out, unsigned short version) const override;

    VariableAllocation GetAllocation() const { return m_Allocation; }
    CVariableDeclaration* GetDeclaration() const { return m_pDeclaration; }
    unsigned GetOffset() const { return m_Offset; }
    unsigned GetArgumentIndex() const { return m_ArgumentIndex; }
    std::string const& GetDescription() const { return m_Description; }

    // A string held as a stack value (a function's input or result): the
    // slot takes any length, so each value stored there first goes through
    // temporary storage of the declared type (at the variable's offset),
    // which cuts it to the declared length.
    bool IsStackValueCutToDeclaredLength() const;
    // The value in the accumulator, cut to the declared length.
    void GenerateCutToDeclaredLengthOpCodes(CVMInstructionList& list) const;

    void SetOffset(unsigned offset) { m_Offset = offset; }
    void SetArgumentIndex(unsigned index) { m_ArgumentIndex = index; }
    // Makes the variable anew for a later check pass (same name).
    void Reset(CLogicToken const& name, std::string const& description, CVariableDeclaration* declaration,
               VariableAllocation allocation, bool constant);
    // Re-points the variable at a new declaration and its type.
    void SetDeclaration(CVariableDeclaration* declaration);
    // Locates the variable at a tag: its type (not owned), the tag address
    // (offset = tag id, tag offset = offset within the tag) and read-only flag.
    void SetDirectlyLocated(CTypeAndInitialValue* tagType, PointerValue const& address, bool readOnly);
    // Takes the storage of the global that an external names.
    void ResolveTo(CVariable const& global);

private:
    std::string m_Description;
    CVariableDeclaration* m_pDeclaration;
    VariableAllocation m_Allocation;
    bool m_bConstant;
    unsigned m_TagOffset = 0;
    bool m_bReadOnly = false;
    unsigned m_Offset = 0;
    unsigned m_ArgumentIndex = 0;
};
