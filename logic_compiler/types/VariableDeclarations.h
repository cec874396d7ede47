#pragma once

// The variables of one scope (module, program unit, code block): the parsed
// sections, the variables made from them, their storage offsets or argument
// slots, and the initial data of each memory area.
#include <list>
#include <map>
#include <string>

#include "CompileArena.h"
#include "LogicCompilerExport.h"
#include "LogicToken.h"
#include "ModuleTypesAndVars.h"
#include "VariableDeclaration.h"

class CDirectlyLocatedReferenceList;
class CLogicModule;
class CTypeBase;
class CTypeFunction;
class CTypeStructBase;
class CVariable;
class CVMInstructionList;

class LOGIC_COMPILER_API CVariableDeclarations : public ModuleTypesAndVars {
public:
    struct VarBlockLocation {
        CLogicToken m_Keyword;
        CLogicToken m_End;
    };

    explicit CVariableDeclarations(VarDeclarationScope scope) : m_Scope(scope)
    {
        if (scope == ScopeGlobal)
            IndexInScopeStacks();
    }
    ~CVariableDeclarations() override;

    // One section whose keyword has just been read; false only when the text ends before END_VAR.
    bool ParseVariableDeclaration(CLogicParseContextEx& context, CLogicToken const& section);
    void AddVariable(CLogicToken const& name, CTypeAndInitialValue* type, int kind, VarDeclarationScope scope,
                     VariableDeclaration origin, bool constant);
    void AddENandENO(CErrorLocationTextRange const& at);
    CVariable* AddVariableAndAllocateStorage(CLogicToken const& name, CTypeAndInitialValue* type, int kind,
                                             VariableDeclaration origin);
    CVariable* AddTemporaryVariable(CTypeBase const* type, CErrorLocationTextRange const& where,
                                    VariableDeclaration origin);

    bool SemanticCheck(CLogicSemanticContext& context) override;
    void GetDeclaration(CTextOutput& out, bool expand) const override;
    void BuildGlobalNamespace(CErrorLog& log, CGlobalNamespace& space) override;

    void RemoveSemanticallyGeneratedVariableDeclarations();
    void AllocateStorage(unsigned int& globalOffset, unsigned int& constantOffset);
    unsigned AllocateVariableStorage(CVariable* variable);
    unsigned GetGlobalMemorySize(bool constant) const;
    unsigned GetLocalMemorySize() const;
    unsigned GetTempMemorySize() const { return m_TempNext; }
    void GetInitialData(unsigned char* memory, VariableAllocation allocation) const;
    void GetVariablesWithAllocation(VariableAllocation allocation, std::list<CVariable*>& out) const;
    void GetFunctionDefinition(CTypeFunction* function);
    void GetStructDefinition(CTypeStructBase* structure);
    unsigned SetStructLayout(CTypeStructBase* structure);
    void ResolveExternalReferences(CErrorLog& log, CGlobalNamespace& space);
    void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list);
    void GenerateStackToLocalStorageTransferCode(CVMInstructionList& list);
    // A function's string inputs as the caller pushed them, cut to their
    // declared length as a block's inputs are when they are stored.
    void GenerateStackInputCutCode(CVMInstructionList& list);
    // Hands every output (or only the one named only) back through its
    // argument slot.
    void GenerateLocalStorageToStackTransferCode(CLogicModule const* module, CErrorLocationTextRange const& where,
                                                 CVMInstructionList& list, char const* only = nullptr);
    // True when GenerateLocalStorageToStackTransferCode has outputs to hand back.
    bool HasOutputsToTransfer() const;
    CVariableDeclaration* FindVariableDeclaration(std::string const& name) const;
    bool IsLineWithinVarDeclaration(int line) const;

    // The variable for a name of a declaration: the one an earlier check made
    // for that name, re-pointed at the declaration, or a new one.
    CVariable* TakeVariable(CLogicToken const& name, std::string const& comment, CVariableDeclaration* declaration,
                            VariableAllocation allocation, bool constant);

    VarDeclarationScope GetScope() const { return m_Scope; }
    using DeclarationList = std::list<CVariableDeclaration*, CompileArenaAllocator<CVariableDeclaration*>>;
    DeclarationList const& GetDeclarations() const { return m_Declarations; }

private:
    VarDeclarationScope m_Scope;
    // On the arena current when the set was made, as its declarations are.
    DeclarationList m_Declarations;
    std::list<VarBlockLocation, CompileArenaAllocator<VarBlockLocation>> m_Blocks;
    bool m_bStorageAllocated = false;
    unsigned m_GlobalStart = 0;
    unsigned m_GlobalNext = 0;
    unsigned m_ConstantStart = 0;
    unsigned m_ConstantNext = 0;
    unsigned m_LocalNext = 0;
    unsigned m_TempNext = 0;
    unsigned m_ArgumentCount = 0;
    unsigned m_NextTemporaryNumber = 1;
    // A new check pass rebuilds the name map, but references made by earlier
    // passes (standalone expressions compiled against this module) keep
    // pointing at variables: a name's variable object is reused, and objects
    // and declarations that a pass drops stay alive until the set is deleted.
    std::map<std::string, CVariable*, CStringCompareNoCase> m_Previous;
    std::list<CNamedItem*> m_Retired;
    std::list<CVariableDeclaration*> m_RetiredDeclarations;
};
