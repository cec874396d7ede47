#pragma once

// One value of an enumerated type as a named item: a constant of the
// enumeration's storage type holding the value's position.
#include "LogicCompilerExport.h"
#include "NamedItem.h"

class CLogicToken;
class CTypeEnumerated;

class LOGIC_COMPILER_API CTypeEnumeratedValue : public CNamedItem {
public:
    CTypeEnumeratedValue(CTypeEnumerated const* enumeration, CLogicToken const& name, int value);
    ~CTypeEnumeratedValue() override;

    bool GetConstantValue(CValue& value) const;
    bool GetConstantValue(CErrorLog& log, CNamedItemRef const* ref, CValue& value) const override;
    unsigned GetCodeGenerationCapabilities() const override;
    void GenerateGetValueOpCodes(CCodeGenerateOptions const& options, bool builtInArgument, CVMInstructionList& list,
                                 CNamedItemRef const* ref) const override;

    CTypeEnumerated const* GetEnumeration() const { return m_pEnumeration; }
    int GetValue() const { return m_Value; }

private:
    CTypeEnumerated const* m_pEnumeration;
    int m_Value;
};
