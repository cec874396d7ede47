/*
 * Lets the compiler assemble a structure member by member, without source text to parse. The
 * public adders all end in AddReadOnlyMember, which passes one type object to both the inherited
 * AddStructMember and AddMember, and each member takes the location of the structure itself.
 */
#include "TypeBuiltInStruct.h"

#include "BuiltInTypes.h"
#include "LogicToken.h"
#include "TextOutput.h"
#include "TypeAndInitialValue.h"
#include "TypeDerived.h"
#include "TypeElementaryInitialValue.h"
#include "Value.h"

TypeBuiltInStruct::TypeBuiltInStruct(CLogicToken const& typeName)
    : CTypeStruct(typeName.Location()), m_TypeName(typeName.Text())
{
}

void TypeBuiltInStruct::AddReadOnlyMember(char const* name, CTypeAndInitialValue* type)
{
    CLogicToken token(name, m_Location);
    // The qualified name is needed because the overloads declared in this class hide the inherited
    // AddStructMember.
    CTypeStruct::AddStructMember(token, type);
    AddMember(token, type, true);
}

void TypeBuiltInStruct::AddStructMember(char const* name, ElementaryType type)
{
    AddStructMember(name, CBuiltInTypes::GetElementaryType(type));
}

void TypeBuiltInStruct::AddStructMember(char const* name, CTypeBase const* type)
{
    CLogicToken token(name, m_Location);
    AddReadOnlyMember(name, new CTypeAndInitialValue(new CTypeDerived(type, token), m_Location, nullptr));
}

// The value is wrapped in a constant expression here and folded only when SemanticCheckType runs,
// so the check must come before the initial data is used.
void TypeBuiltInStruct::AddStructMemberInitializedBOOL(char const* name, bool value)
{
    CLogicToken token(name, m_Location);
    auto* initial = new CTypeElementaryInitialValue(CValue(value), m_Location);
    AddReadOnlyMember(name, new CTypeAndInitialValue(new CTypeDerived(CBuiltInTypes::GetElementaryType(ET_BOOL), token),
                                                     m_Location, initial));
}

bool TypeBuiltInStruct::SemanticCheckType(CLogicSemanticContext& context)
{
    GetSize();
    // Compiler-made initial values are folded like declared ones.
    return CTypeStruct::SemanticCheckInitialValue(context);
}

void TypeBuiltInStruct::GetDeclaration(CTextOutput& out, bool) const { out.Print("%s", m_TypeName.c_str()); }
