#pragma once

// A generic category (ANY_INT ...) or COMPOSITE as a member type of
// host-declared function blocks; it has no size of its own.
#include "LogicCompilerExport.h"
#include "TypeBase.h"

class LOGIC_COMPILER_API CTypeGeneric : public CTypeBase {
public:
    explicit CTypeGeneric(ElementaryType category) : m_Type(category) {}

    bool SemanticCheckType(CLogicSemanticContext&) override { return true; }
    void GetDeclaration(CTextOutput& out, bool expand) const override;
    void GetAbbreviatedTypeName(std::string& name) const override;
    unsigned GetSize() const override { return 0; }
    CTypeInitialValueBase* ParseInitialValue(CLogicParseContextEx&) const override { return nullptr; }
    ElementaryType GetElementaryType() const override { return m_Type; }
    NamedItemType GetNamedItemType() const override { return NamedItemElementaryType; }
    int CanAssignFrom(CTypeBase const* source) const override;
    bool IsSameType(CTypeBase const* other) const override;

private:
    ElementaryType m_Type;
};
