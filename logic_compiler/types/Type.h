#pragma once

// The named item that a TYPE declaration (or the built-in type table) makes.
#include "LogicCompilerExport.h"
#include "NamedItem.h"

class CNamedItemRefOpType;

class LOGIC_COMPILER_API CType : public CNamedItem {
public:
    CType(std::string const& name, CErrorLocationTextRange const& location, CTypeAndInitialValue* type,
          NamedItemType kind, unsigned minimumBuild = 300);

    // The reference's one postfix operation when it is "#Value" on this
    // enumerated type, else null.
    CNamedItemRefOpType const* GetTypeOperator(CNamedItemRef const* ref) const;
    bool GetConstantValue(CErrorLog& log, CNamedItemRef const* ref, CValue& value) const override;
    unsigned GetCodeGenerationCapabilities() const override;
    void GenerateGetValueOpCodes(CCodeGenerateOptions const& options, bool builtInArgument, CVMInstructionList& list,
                                 CNamedItemRef const* ref) const override;
};
