/*
 * Ties a name to the program unit that its calls enter; the item can be called but not read as a
 * value.
 */
#pragma once

// The named item of a user FUNCTION_BLOCK type (kind 14) or of a PROGRAM (15).
#include "LogicCompilerExport.h"
#include "NamedItem.h"

class CProgramUnit;

class LOGIC_COMPILER_API CFunctionBlock : public CNamedItem {
public:
    CFunctionBlock(std::string const& name, CErrorLocationTextRange const& location, CTypeAndInitialValue* type,
                   NamedItemType kind, CProgramUnit* unit);

    unsigned GetCodeGenerationCapabilities() const override;
    void GenerateCallOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list,
                             CNamedItemRef const* ref) const override;

    CProgramUnit* GetProgramUnit() const { return m_pUnit; }

private:
    // The target of the generated CALL; no destructor declared here frees it.
    CProgramUnit* m_pUnit;
};
