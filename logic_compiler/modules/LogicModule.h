#pragma once

// One source module: its TYPE and VAR blocks and its program organisation
// units, in source order. It takes part in every phase of the driver and owns
// everything it parsed.
#include <list>
#include <string>

#include "CodeCommentList.h"
#include "LogicCompilerExport.h"
#include "UseModuleList.h"

class CBinaryOutput;
class CCodeGenerateOptions;
class CCodeQueryNamedItems;
class CDirectlyLocatedReferenceList;
class CErrorLocationTextRange;
class CErrorLog;
class CGlobalNamespace;
class CLogicModuleMap;
class CLogicParseContextEx;
class CLogicScopeStack;
class CLogicSemanticContext;
class CNamedItem;
class COutputLog;
class CParseToken;
class CProgramUnit;
class CTextOutput;
class CTypeDeclarations;
class CVariableDeclarations;
class CVMInstructionList;
class ModuleTypesAndVars;

class LOGIC_COMPILER_API CLogicModule {
public:
    CLogicModule(CLogicModuleMap* map, int moduleNumber);
    CLogicModule(CLogicModule const&) = delete;
    CLogicModule& operator=(CLogicModule const&) = delete;
    virtual ~CLogicModule();

    void SetModuleId(int id) { m_ModuleNumber = id; }
    int GetModuleId() const { return m_ModuleNumber; }
    CodeCommentList& GetCommentList() { return m_Comments; }
    CUseModuleList& GetUseModuleList() { return m_Uses; }
    void Clear();

    // Parses the whole module; true when the parse logged no error.
    bool ParseModule(CLogicParseContextEx& context);
    void AddProgramUnit(CLogicParseContextEx& context, CProgramUnit* unit);
    CTypeDeclarations* GetOrAddTypeDeclarations(CLogicScopeStack& scope);
    CLogicModule* UseModule(std::string const& name, CErrorLocationTextRange const& where, CErrorLog& log);

    void PushModuleIntoScope(CLogicScopeStack& scope) const;
    void PopModuleFromScope(CLogicScopeStack& scope) const;
    void PushTypesAndVarsIntoScope(CLogicScopeStack& scope) const;
    void PopTypesAndVarsFromScope(CLogicScopeStack& scope) const;

    void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list);
    bool SemanticCheck(CLogicSemanticContext& context);
    bool ReportUseModuleWarnings(std::list<CLogicModule*>& visiting, CErrorLog& log);
    void BuildGlobalNamespaceForTypes(CErrorLog& log, CGlobalNamespace& space);
    void BuildGlobalNamespaceForVars(CErrorLog& log, CGlobalNamespace& space);
    void AllocateStorageForVariables(unsigned int& dataOffset, unsigned int& constantOffset);
    unsigned GetGlobalMemorySize(bool constants) const;
    void GetInitialData(unsigned char* memory, bool constants) const;
    void ResolveExternalReferences(CErrorLog& log, CGlobalNamespace& space);
    void GenerateOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list) const;
    unsigned GetProgramCount() const;
    void SaveProgramEntryPoints(CBinaryOutput& out) const;
    void GetDeclaration(CTextOutput& out) const;

    // --- Editor queries --------------------------------------------------------
    // The first unit whose range holds the line, or null.
    CProgramUnit* FindProgramUnitByLine(int line) const;
    // Looks the name up with the module and the variables of the unit at the
    // line pushed onto scope (removed again before returning).
    CNamedItem* QueryNamedItemInScopeAtLine(CLogicScopeStack& scope, int line, std::string const& name) const;
    bool QueryReferencesTo(CLogicScopeStack& scope, int line, std::string const& name, COutputLog& log) const;
    void QueryNamedItems(int kindMask, unsigned int build, CCodeQueryNamedItems& items) const;
    // Auto-completion candidates after the tokens at a line of this module.
    void QueryNamesForAutoComplete(unsigned int build, CLogicScopeStack& scope, int line,
                                   std::list<CParseToken> const& tokens, bool completingIdentifier,
                                   CCodeQueryNamedItems& items) const;

    bool IsParsed() const { return m_bParsed; }
    bool GetSemanticResult() const { return m_bSemanticResult; }
    std::list<CProgramUnit*> const& GetUnits() const { return m_Units; }
    std::list<CVariableDeclarations*> const& GetVariableBlocks() const { return m_VariableBlocks; }
    std::list<CTypeDeclarations*> const& GetTypeBlocks() const { return m_TypeBlocks; }
    CLogicModuleMap* GetModuleMap() const { return m_pModuleMap; }

private:
    CLogicModuleMap* m_pModuleMap;
    int m_ModuleNumber;
    bool m_bParsed = false;
    bool m_bSemanticResult = false;
    CUseModuleList m_Uses;
    std::list<ModuleTypesAndVars*> m_Declarations;
    std::list<CTypeDeclarations*> m_TypeBlocks;
    std::list<CVariableDeclarations*> m_VariableBlocks;
    std::list<CProgramUnit*> m_Units;
    CodeCommentList m_Comments;
};
