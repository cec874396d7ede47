#pragma once

// A structure the compiler builds itself (SFC control blocks, standard
// function block layouts): its members are read-only and entered when they
// are added; its declaration text is its type name.
#include <string>

#include "ElementaryType.h"
#include "LogicCompilerExport.h"
#include "TypeStruct.h"

class LOGIC_COMPILER_API TypeBuiltInStruct : public CTypeStruct {
public:
    explicit TypeBuiltInStruct(CLogicToken const& typeName);

    void AddStructMember(char const* name, ElementaryType type);
    void AddStructMember(char const* name, CTypeBase const* type);
    void AddStructMemberInitializedBOOL(char const* name, bool value);

    // The members were entered when added: nothing to rebuild.
    bool SemanticCheckType(CLogicSemanticContext& context) override;
    void GetDeclaration(CTextOutput& out, bool expand) const override;
    std::string const& GetTypeName() const { return m_TypeName; }

private:
    void AddReadOnlyMember(char const* name, CTypeAndInitialValue* type);

    std::string m_TypeName;
};
