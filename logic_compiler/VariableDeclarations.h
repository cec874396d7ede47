/*
 * Declares the container that takes a scope's variables from parsed text through checking to
 * allocated storage and generated transfer code. Declarations are held by pointer in one list and
 * the source positions of their blocks in another. Separate counters track global, constant, local
 * and temporary storage, and they start at zero. Checking, printing and building the global
 * namespace override ModuleTypesAndVars, so code that holds only the base type reaches them here.
 */
#pragma once

// The variables of one scope (module, program unit, code block): the parsed
// sections, the variables made from them, their storage offsets or argument
// slots, and the initial data of each memory area.
#include <list>
#include <string>

#include "LogicCompilerExport.h"
#include "LogicToken.h"
#include "ModuleTypesAndVars.h"
#include "VariableDeclaration.h"

// Used below only through pointers and references, so forward declarations are enough and this
// header need not include theirs.
class CDirectlyLocatedReferenceList;
class CLogicModule;
class CTypeBase;
class CTypeFunction;
class CTypeStructBase;
class CVariable;
class CVMInstructionList;

class LOGIC_COMPILER_API CVariableDeclarations : public ModuleTypesAndVars {
public:
    // Holds copies of the two tokens that bound a block, so a position stays available after the
    // parser has moved on.
    struct VarBlockLocation {
        CLogicToken m_Keyword;
        CLogicToken m_End;
    };

    // The scope has no default and no setter here, so it is fixed at construction; explicit keeps
    // a bare scope value from turning into a container.
    explicit CVariableDeclarations(VarDeclarationScope scope) : m_Scope(scope) {}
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
    // Both offsets are taken by non-const reference, so the caller's variables can change during
    // the call; pass variables that may be advanced, not values needed afterwards.
    void AllocateStorage(unsigned int& globalOffset, unsigned int& constantOffset);
    unsigned AllocateVariableStorage(CVariable* variable);
    unsigned GetGlobalMemorySize(bool constant) const;
    unsigned GetLocalMemorySize() const;
    // The next free temporary offset doubles as the size, because the area starts at 0: when the
    // next offset is 12, the size is 12. Before anything is allocated it is 0.
    unsigned GetTempMemorySize() const { return m_TempNext; }
    // No buffer length is passed, so the caller must supply memory large enough for the chosen
    // allocation.
    void GetInitialData(unsigned char* memory, VariableAllocation allocation) const;
    void GetVariablesWithAllocation(VariableAllocation allocation, std::list<CVariable*>& out) const;
    void GetFunctionDefinition(CTypeFunction* function);
    void GetStructDefinition(CTypeStructBase* structure);
    unsigned SetStructLayout(CTypeStructBase* structure);
    void ResolveExternalReferences(CErrorLog& log, CGlobalNamespace& space);
    void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list);
    void GenerateStackToLocalStorageTransferCode(CVMInstructionList& list);
    void GenerateLocalStorageToStackTransferCode(CLogicModule const* module, CErrorLocationTextRange const& where,
                                                 CVMInstructionList& list);
    CVariableDeclaration* FindVariableDeclaration(std::string const& name) const;
    bool IsLineWithinVarDeclaration(int line) const;

    VarDeclarationScope GetScope() const { return m_Scope; }
    // Returns the live list, not a copy, so later additions show through it. The list itself is
    // read-only to callers, but the declarations it points to can still be changed.
    std::list<CVariableDeclaration*> const& GetDeclarations() const { return m_Declarations; }

private:
    VarDeclarationScope m_Scope;
    std::list<CVariableDeclaration*> m_Declarations;
    std::list<VarBlockLocation> m_Blocks;
    bool m_bStorageAllocated = false;
    // Global and constant storage keep a start beside the next offset, since their offsets come
    // from the caller; local and temporary storage have only the next offset.
    unsigned m_GlobalStart = 0;
    unsigned m_GlobalNext = 0;
    unsigned m_ConstantStart = 0;
    unsigned m_ConstantNext = 0;
    unsigned m_LocalNext = 0;
    unsigned m_TempNext = 0;
    unsigned m_ArgumentCount = 0;
    unsigned m_NextTemporaryNumber = 1;
};
