#pragma once

// The elementary types BOOL ... WCHAR, shared objects made by the built-in
// type table, with the assignment rules between them.
#include "LogicCompilerExport.h"
#include "TypeBase.h"

class LOGIC_COMPILER_API CTypeElementary : public CTypeBase {
public:
    explicit CTypeElementary(ElementaryType type) : m_Type(type) {}

    bool SemanticCheckType(CLogicSemanticContext& context) override;
    void GetDeclaration(CTextOutput& out, bool expand) const override;
    void GetAbbreviatedTypeName(std::string& name) const override;
    unsigned GetSize() const override;
    CTypeInitialValueBase* ParseInitialValue(CLogicParseContextEx& context) const override;
    ElementaryType GetElementaryType() const override { return m_Type; }
    NamedItemType GetNamedItemType() const override { return NamedItemElementaryType; }
    int CanAssignFrom(CTypeBase const* source) const override;
    bool IsSameType(CTypeBase const* other) const override;
    void SaveDebugInformation(CBinaryOutput& out, unsigned short version) const override;

    // Size in bytes of an elementary code (0 for codes without a fixed size).
    static unsigned SizeOf(ElementaryType type);
    // The abbreviated name of a code ("???" for codes without one).
    static char const* NameOf(ElementaryType type);

private:
    ElementaryType m_Type;
};
