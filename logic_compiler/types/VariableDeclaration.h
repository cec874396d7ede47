#pragma once

// One declaration line of a VAR section: one or more names sharing a type,
// with the section kind, qualifier and origin; and the enumerations that
// describe where variables are declared and where their storage lives.
#include <list>
#include <memory>
#include <string>

#include "CompileArena.h"
#include "ErrorLocation.h"
#include "LogicCompilerExport.h"
#include "LogicToken.h"

class CDirectlyLocatedReference;
class CDirectlyLocatedReferenceList;
class CLogicParseContextEx;
class CLogicSemanticContext;
class CNamedItemMap;
class CTypeAndInitialValue;

// The section kind is the token type of the section keyword; 181 marks a
// function's result variable.
constexpr int VarKindFunctionResult = 181;

enum VarDeclarationScope : int {
    ScopeGlobal = 0,
    ScopeProgram = 1,
    ScopeFunction = 2,
    ScopeFunctionBlock = 3,
    ScopeCodeBlock = 4,
};

enum VarQualifier : int {
    QualifierNone = 0,
    QualifierConstant = 1,
    QualifierConstantVolatile = 2,
    QualifierRetain = 3,
    QualifierNonRetain = 4,
};

enum VariableDeclaration : int {
    DeclaredInSource = 0,
    DeclaredBuiltInMember = 1,
    DeclaredENENO = 2,
    DeclaredReturnValue = 3,
    DeclaredCallTemporary = 4,
    DeclaredProgramInstance = 5,
    DeclaredCaseSelector = 6,
    DeclaredSFCStep = 7,
    DeclaredSFCAction = 8,
};

enum VariableAllocation : int {
    AllocNone = 0,
    AllocGlobal = 1,
    AllocGlobalConstant = 2,
    AllocExternal = 3,
    AllocDirectlyLocated = 4,
    AllocLocal = 5,
    AllocTemporary = 6,
    AllocStackValue = 7,
    AllocStackReference = 8,
    AllocLocalArgument = 9,
};

class LOGIC_COMPILER_API CVariableDeclaration : public CCompileArenaNode {
public:
    struct VariableName {
        CLogicToken m_Name;
        std::string m_Comment;
        VariableAllocation m_Allocation = AllocNone;
        bool m_bDirectlyLocated = false;
        CErrorLocationTextRange m_TagReferenceLocation;   // of the tag reference of an AT clause
        std::shared_ptr<CDirectlyLocatedReference> m_pReference;   // its resolution
    };

    CVariableDeclaration(int kind, VarQualifier qualifier, VariableDeclaration origin);
    CVariableDeclaration(CVariableDeclaration const&) = delete;
    CVariableDeclaration& operator=(CVariableDeclaration const&) = delete;
    ~CVariableDeclaration();

    // One declaration starting at current (given back and read again).
    bool ParseDeclaration(CLogicParseContextEx& context, CLogicToken& current, VarDeclarationScope scope);
    bool ParseTagReference(CLogicParseContextEx& context);
    bool SemanticCheckType(CLogicSemanticContext& context, VarDeclarationScope scope);
    bool SemanticCheckInitialValue(CLogicSemanticContext& context);
    bool CheckVariableNamesAndAddToNameMap(CLogicSemanticContext& context, CNamedItemMap* map);

    bool IsDeclaredConstant() const { return m_Qualifier == QualifierConstant || m_Qualifier == QualifierConstantVolatile; }
    bool MatchesAnyName(std::string const& name) const;
    VariableAllocation GetVarAllocation(VarDeclarationScope scope) const;
    void EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list);

    void AddName(CLogicToken const& name, VariableAllocation allocation);
    void SetType(CTypeAndInitialValue* type) { m_pType = type; }
    int GetKind() const { return m_Kind; }
    VarQualifier GetQualifier() const { return m_Qualifier; }
    VariableDeclaration GetOrigin() const { return m_Origin; }
    using NameList = std::list<VariableName, CompileArenaAllocator<VariableName>>;
    NameList const& GetNames() const { return m_Names; }
    CTypeAndInitialValue* GetType() const { return m_pType; }

private:
    int m_Kind;
    VarQualifier m_Qualifier;
    VariableDeclaration m_Origin;
    NameList m_Names;   // on the arena current when the declaration was made
    CTypeAndInitialValue* m_pType = nullptr;
};
