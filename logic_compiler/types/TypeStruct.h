#pragma once

// STRUCT ... END_STRUCT, optionally EXTENDS another structure: the declared
// record type. The base structure's members come first, then this
// structure's in declaration order, packed. Each check rebuilds the member
// map from the member declarations.
#include <list>

#include "ErrorLocation.h"
#include "LogicCompilerExport.h"
#include "TypeStructBase.h"

class CLogicToken;
class CStructureElementDeclaration;

class LOGIC_COMPILER_API CTypeStruct : public CTypeStructBase {
public:
    explicit CTypeStruct(CErrorLocationTextRange const& where) : CTypeStructBase(where) { m_bMayHoldUserBlocks = true; }
    ~CTypeStruct() override;

    // After STRUCT; never null.
    static CTypeStruct* ParseStruct(CLogicParseContextEx& context, CLogicToken const& structKeyword);
    // Skips to just before the next ';' or END_STRUCT, then past a ';'.
    static void RecoverFromParseError(CLogicParseContextEx& context);
    // Appends a one-name member declaration (takes the pair).
    void AddStructMember(CLogicToken const& name, CTypeAndInitialValue* type);

    bool SemanticCheckType(CLogicSemanticContext& context) override;
    bool SemanticCheckInitialValue(CLogicSemanticContext& context) override;
    unsigned CalculateMemberOffsets() override;
    void GetDeclaration(CTextOutput& out, bool expand) const override;
    using CTypeBase::GetAbbreviatedTypeName;
    void GetAbbreviatedTypeName(std::string& name) const override;
    ElementaryType GetElementaryType() const override { return ET_COMPOSITE; }
    NamedItemType GetNamedItemType() const override { return NamedItemStructureType; }
    int AddEnumeratedValuesToScopeStack(CLogicScopeStack& stack) const override;
    CTypeAndInitialValue* GetMemberType(std::string const& name) const override;
    bool IsSameType(CTypeBase const* other) const override;
    int CanAssignFrom(CTypeBase const* source) const override;

    std::list<CStructureElementDeclaration*> const& GetMemberDeclarations() const { return m_Declarations; }

protected:
    CErrorLocationTextRange m_ExtendsLocation;
    std::list<CStructureElementDeclaration*> m_Declarations;
    // A structure can reach itself through a pointer member; walks over the
    // member types stop where they came back.
    mutable bool m_bWalking = false;
};
