#pragma once

// One PROGRAM, FUNCTION or FUNCTION_BLOCK: its header, variables and code,
// the named item and type by which other code refers to it, and its entry
// and exit code.
#include <string>

#include "CompileArena.h"
#include "ErrorLocation.h"
#include "LogicCompilerExport.h"
#include "LogicToken.h"
#include "VMInstructionMarker.h"

class CBinaryOutput;
class CCodeGenerateOptions;
class CDirectlyLocatedReferenceList;
class CErrorLog;
class CLogicModule;
class CLogicParseContextEx;
class CLogicScopeStack;
class CLogicSemanticContext;
class CNamedItem;
class CNamedItemRef;
class CodeBlock;
class CTextOutput;
class CTypeAndInitialValue;
class CTypeFunctionBlockUserDefined;
class CVariableDeclarations;
class CVMInstructionList;

class LOGIC_COMPILER_API CProgramUnit : public CCompileArenaNode {
public:
    CProgramUnit(CLogicModule* module, CLogicToken const& keyword);
    CProgramUnit(CProgramUnit const&) = delete;
    CProgramUnit& operator=(CProgramUnit const&) = delete;
    virtual ~CProgramUnit();

    // Name, return type, VAR sections, code and the end keyword. Errors are
    // logged; true once the end keyword is reached.
    bool Parse(CLogicParseContextEx& context);
    bool ParseFunctionReturnType(CLogicParseContextEx& context, CTypeAndInitialValue*& returnType);

    void SetProgramNameToken(CLogicToken const& name);
    void SetProgramEndToken(CLogicToken const& end);
    std::string const& GetName() const { return m_Name.Text(); }
    CLogicToken const& GetNameToken() const { return m_Name; }
    int GetType() const { return m_Keyword.Type(); }
    CErrorLocationTextRange const& GetLocation() const { return m_Location; }
    CVariableDeclarations* GetVars() const { return m_pVars; }
    CNamedItem* GetNamedItem() const { return m_pNamedItem; }
    CTypeAndInitialValue* GetReturnType() const { return m_pReturnType; }
    CTypeAndInitialValue* GetFunctionTypeDefinition() const { return m_pFunctionTypeDefinition; }
    VMInstructionMarker const& GetEntryPoint() const { return m_EntryMarker; }
    CLogicModule* GetLogicModule() const { return m_pModule; }
    unsigned GetMemorySize() const;
    bool IsReferenced() const;
    bool IsLineWithinCode(int line) const;
    bool IsLineBetweeenVariablesAndCode(int line) const;

    void BuildProgramUnitTypeDefinition(CLogicScopeStack& scope, CErrorLog& log);
    void UpdateProgramUnitTypeDefinition(CLogicSemanticContext& context);
    void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list);
    bool SemanticCheck(CLogicSemanticContext& context);
    void AllocateStorage(CVariableDeclarations* instanceBlock);
    void GenerateOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list) const;
    void SaveProgramEntryPoint(CBinaryOutput& out) const;
    void GetDeclaration(CTextOutput& out) const;

private:
    // A function's elementary or string result set to its type's initial value.
    void GenerateResultInitialValueOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list) const;

    CLogicModule* m_pModule;
    CLogicToken m_Keyword;
    CLogicToken m_Name;
    CLogicToken m_End;
    CErrorLocationTextRange m_Location;
    std::string m_TypeName;
    CTypeAndInitialValue* m_pReturnType = nullptr;   // owned by the result variable's declaration
    CVariableDeclarations* m_pVars;
    CodeBlock* m_pCode = nullptr;
    CTypeAndInitialValue* m_pFunctionTypeDefinition = nullptr;
    CTypeFunctionBlockUserDefined* m_pProgramOrFunctionBlockTypeDefinition = nullptr;
    CNamedItem* m_pNamedItem = nullptr;
    CNamedItemRef* m_pInstanceReference = nullptr;
    bool m_bSemanticResult = false;
    mutable VMInstructionMarker m_EntryMarker;
    mutable VMInstructionMarker m_ExitMarker;
    // After the body, before the outputs are handed back: where RETURN goes.
    mutable VMInstructionMarker m_BodyEndMarker;
    // A function block called with EN FALSE: where ENO alone is handed back.
    mutable VMInstructionMarker m_NotEnabledMarker;
};
