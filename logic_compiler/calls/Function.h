/*
 * Turns a reference that begins with a call into code: the arguments are pushed, the unit held
 * here is called, and the value form then applies whatever operators follow the call. A reference
 * without a leading, checked call generates nothing.
 */
#pragma once

// The named item of a user FUNCTION: generates calls to the unit's entry.
#include "LogicCompilerExport.h"
#include "NamedItem.h"

class CProgramUnit;

class LOGIC_COMPILER_API CFunction : public CNamedItem {
public:
    CFunction(std::string const& name, CErrorLocationTextRange const& location, CTypeAndInitialValue* type,
              NamedItemType kind, CProgramUnit* unit);

    // Always false, leaving log and value untouched: a call is never folded into a constant.
    bool GetConstantValue(CErrorLog& log, CNamedItemRef const* ref, CValue& value) const override;
    unsigned GetCodeGenerationCapabilities() const override;
    void GenerateGetValueOpCodes(CCodeGenerateOptions const& options, bool builtInArgument, CVMInstructionList& list,
                                 CNamedItemRef const* ref) const override;
    void GenerateCallOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list,
                             CNamedItemRef const* ref) const override;

    CProgramUnit* GetProgramUnit() const { return m_pUnit; }

private:
    CProgramUnit* m_pUnit;
};
