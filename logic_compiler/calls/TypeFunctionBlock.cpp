/*
 * Joins the two sides of a function block type. Calls use the signature inherited from
 * CTypeFunction, while size, initial values, instance data and debug information are taken from
 * CTypeStructBase. Members are looked up and laid out through the variable declarations in
 * m_pVars, which must therefore not be null.
 */
#include "TypeFunctionBlock.h"

#include "BinaryOutput.h"
#include "TextOutput.h"
#include "LogicParseContextEx.h"
#include "TypeAndInitialValue.h"
#include "TypeStructBaseInitialValue.h"
#include "VariableDeclarations.h"

CTypeFunctionBlock::CTypeFunctionBlock(std::string const& name, CErrorLocationTextRange const& where,
                                       CVariableDeclarations* vars)
    : CTypeFunction(name, false), CTypeStructBase(where), m_pVars(vars)
{
}

CTypeAndInitialValue* CTypeFunctionBlock::GetMemberType(std::string const& name) const
{
    // An unknown name gives null rather than an error.
    CVariableDeclaration const* declaration = m_pVars->FindVariableDeclaration(name);
    return declaration != nullptr ? declaration->GetType() : nullptr;
}

unsigned CTypeFunctionBlock::CalculateMemberOffsets() { return m_pVars->SetStructLayout(this); }

bool CTypeFunctionBlock::SemanticCheckType(CLogicSemanticContext&) { return true; }
bool CTypeFunctionBlock::SemanticCheckInitialValue(CLogicSemanticContext&) { return true; }
void CTypeFunctionBlock::GetDeclaration(CTextOutput& out, bool) const { out.Print("%s", m_FunctionName.c_str()); }
void CTypeFunctionBlock::GetAbbreviatedTypeName(std::string& name) const { name = m_FunctionName; }
// The base has to be named: the function side would report a size of 0.
unsigned CTypeFunctionBlock::GetSize() const { return CTypeStructBase::GetSize(); }
// An instance is initialised like a structure: (PT := T#5s, ...).
CTypeInitialValueBase* CTypeFunctionBlock::ParseInitialValue(CLogicParseContextEx& context) const
{
    return CTypeStructBase::ParseInitialValue(context);
}
ElementaryType CTypeFunctionBlock::GetElementaryType() const { return ET_COMPOSITE; }
NamedItemType CTypeFunctionBlock::GetNamedItemType() const { return NamedItemBuiltInFunctionBlockType; }
// Leaves the text as it was, in place of the argument list the function side would build.
void CTypeFunctionBlock::GetAutoCompleteString(std::string&) const {}
void CTypeFunctionBlock::GetInitialData(unsigned char* data, unsigned int size) const
{
    CTypeStructBase::GetInitialData(data, size);
}
bool CTypeFunctionBlock::IsSameType(CTypeBase const* other) const
{
    // Types are compared by identity, so two blocks with equal members still differ. The target
    // type of other is used, so a type that resolves to this one matches too. The cast makes both
    // sides pointers to the shared CTypeBase part.
    return other != nullptr && other->GetTargetType() == static_cast<CTypeBase const*>(this);
}
bool CTypeFunctionBlock::RequiresNonVolatileStorage() const { return true; }

void CTypeFunctionBlock::SaveDebugInformation(CBinaryOutput& out, unsigned short version) const
{
    CTypeStructBase::SaveDebugInformation(out, version);
}
