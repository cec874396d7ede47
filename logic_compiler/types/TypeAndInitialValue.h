#pragma once

// A type and its optional initial value, as variables, members, named types
// and arguments hold them. Owns both.
#include <string>

#include "CompileArena.h"
#include "ErrorLocation.h"
#include "LogicCompilerExport.h"

class CLogicSemanticContext;
class CTextOutput;
class CTypeBase;
class CTypeInitialValueBase;
class CValue;

class LOGIC_COMPILER_API CTypeAndInitialValue : public CCompileArenaNode {
public:
    CTypeAndInitialValue(CTypeBase* type, CErrorLocationTextRange const& assign, CTypeInitialValueBase* initial);
    CTypeAndInitialValue(CTypeAndInitialValue const&) = delete;
    CTypeAndInitialValue& operator=(CTypeAndInitialValue const&) = delete;
    ~CTypeAndInitialValue();

    CTypeBase* GetType() const { return m_pType; }
    CTypeInitialValueBase* GetInitialValueBase() const { return m_pInitialValue; }
    bool HasInitialValue() const { return m_pInitialValue != nullptr; }
    CErrorLocationTextRange const& GetAssignOperatorLocation() const { return m_Assign; }

    bool SemanticCheckType(CLogicSemanticContext& context);
    bool SemanticCheckInitialValue(CLogicSemanticContext& context);
    unsigned GetSize() const;
    void GetAbbreviatedTypeName(std::string& name) const;
    void GetDeclaration(CTextOutput& out, bool expand) const;
    void GetInitialData(unsigned char* data, unsigned int size) const;
    // The initial bytes read back as a value of the type; false for size 0.
    bool GetInitialValue(CValue& value) const;

private:
    CTypeBase* m_pType;
    CErrorLocationTextRange m_Assign;
    CTypeInitialValueBase* m_pInitialValue;
};
