#pragma once

// One TYPE ... END_TYPE block of a module, and the type-specification parser
// that every declaration (variables, members, return types) uses.
#include <list>

#include "LogicCompilerExport.h"
#include "ModuleTypesAndVars.h"

class CLogicParseContextEx;
class CLogicToken;
class CType;
class CTypeAndInitialValue;
class CTypeBase;

class LOGIC_COMPILER_API CTypeDeclarations : public ModuleTypesAndVars {
public:
    CTypeDeclarations() { IndexInScopeStacks(); }
    ~CTypeDeclarations() override;

    // Reads the declarations after TYPE up to and including END_TYPE; false
    // only when a declaration does not start with a name (the block is skipped).
    bool ParseDataTypeDeclaration(CLogicParseContextEx& context, CLogicToken const& typeKeyword);
    // A type specification and an optional ":=" initial value; null after an error.
    static CTypeAndInitialValue* ParseTypeAndInitialValueDeclaration(CLogicParseContextEx& context);
    // One type specification; null after an error.
    static CTypeBase* ParseTypeDeclaration(CLogicParseContextEx& context);

    // ARRAY, STRUCT, POINTER, REF_TO, STRING or WSTRING: the token starts a
    // composite type specification.
    static bool IsCompositeTypeKeyword(CLogicToken const& token);
    // The composite type that token starts (read on from the context); null
    // when the token starts none or after an error.
    static CTypeBase* ParseCompositeTypeDeclaration(CLogicParseContextEx& context, CLogicToken const& token);

    bool SemanticCheck(CLogicSemanticContext& context) override;
    void GetDeclaration(CTextOutput& out, bool expand) const override;
    void Clear();

private:
    std::list<CType*> m_Types;
};
