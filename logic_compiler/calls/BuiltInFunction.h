#pragma once

// A function that the virtual machine executes itself, known to the compiler
// by name, signature, group and id. Calls whose arguments are constant are
// folded by running the machine's own implementation.
#include <string>

#include "LogicCompilerExport.h"
#include "NamedItem.h"

class CNamedItemRefOpFunc;

class LOGIC_COMPILER_API CBuiltInFunction : public CNamedItem {
public:
    CBuiltInFunction(std::string const& name, unsigned int minimumBuild, CErrorLocationTextRange const& location,
                     CTypeAndInitialValue* type, NamedItemType kind, unsigned char group, unsigned char id,
                     char const* helpPath);

    bool GetConstantValue(CErrorLog& log, CNamedItemRef const* ref, CValue& value) const override;
    unsigned GetCodeGenerationCapabilities() const override;
    void GenerateGetValueOpCodes(CCodeGenerateOptions const& options, bool builtInArgument, CVMInstructionList& list,
                                 CNamedItemRef const* ref) const override;
    void GenerateCallOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list,
                             CNamedItemRef const* ref) const override;
    bool GetHelpPath(std::string& path) const override;

    // The call with its EN jump, the pushed arguments, the call instruction and the ENO store.
    void GenerateFunctionCallOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list,
                                     CNamedItemRefOpFunc const* call) const;

    unsigned char GetGroup() const { return m_Group; }
    unsigned char GetId() const { return m_Id; }

private:
    unsigned char m_Group;
    unsigned char m_Id;
    std::string m_HelpPath;
};
