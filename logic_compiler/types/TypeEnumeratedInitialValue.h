#pragma once

// The initial value of an enumerated type: one value name, which the check
// turns into the value's position.
#include "LogicCompilerExport.h"
#include "LogicToken.h"
#include "TypeInitialValueBase.h"

class CTypeEnumerated;

class LOGIC_COMPILER_API CTypeEnumeratedInitialValue : public CTypeInitialValueBase {
public:
    CTypeEnumeratedInitialValue(CLogicToken const& name, CTypeEnumerated const* enumeration)
        : m_Name(name), m_pEnumeration(enumeration)
    {
    }

    bool SemanticCheck(CLogicSemanticContext& context) override;
    void GetDeclaration(CTextOutput& out, bool expand) const override;
    void GetData(unsigned char* data, unsigned int size) const override;

    int GetValue() const { return m_Value; }

private:
    CLogicToken m_Name;
    CTypeEnumerated const* m_pEnumeration;
    int m_Value = 0;
};
