/*
 * Builds a function's signature and answers lookups on it by name, by position and for the return
 * value. Parameters are appended in order, and each gets its numbering at that moment from running
 * counters. Variable arguments are not stored one by one: a single template stands for them, and
 * both lookups fall back to it after the fixed parameters. The CTypeBase overrides give neutral
 * answers, since a plain function has no size or initial value.
 */
#include "TypeFunction.h"

#include <strings.h>

#include <algorithm>

#include <cstdio>

#include "BuiltInTypes.h"
#include "CodeQueryFunctionBuilder.h"
#include "TextOutput.h"
#include "TypeAndInitialValue.h"
#include "ValueType.h"

void CTypeFunction::FunctionArgument::SetArgumentType(ElementaryType type)
{
    m_pType = CBuiltInTypes::GetElementaryTypeAndInitialValue(type);
    // Just one of the two fields describes the type: the code is kept only when no type object was
    // found for it, and the assignment tests below choose their branch on m_pType.
    m_Type = m_pType != nullptr ? ET_UNDEFINED : type;
}

// With a type object the ordinary assignment rules apply. A generic code only asks whether the
// source belongs to that group of types, so source must not be null there.
int CTypeFunction::FunctionArgument::CanAssignFrom(CTypeBase const* source) const
{
    if (m_pType != nullptr)
        return m_pType->GetType()->CanAssignFrom(source);
    return source->IsTypeOf(m_Type) ? TypeAssignable : TypeNotAssignable;
}

int CTypeFunction::FunctionArgument::CanAssignTo(CTypeBase const* target) const
{
    if (m_pType != nullptr)
        return target->CanAssignFrom(m_pType->GetType());
    return target->IsTypeOf(m_Type) ? TypeAssignable : TypeNotAssignable;
}

// The type passed in matters only for a generic parameter, where the caller supplies the concrete
// type; otherwise the parameter's own type decides. Returns false when there is no type object to
// take a value from.
bool CTypeFunction::FunctionArgument::GetDefaultValue(ElementaryType type, CValue& value) const
{
    CTypeAndInitialValue const* pair = m_pType != nullptr ? m_pType : CBuiltInTypes::GetElementaryTypeAndInitialValue(type);
    return pair != nullptr && pair->GetInitialValue(value);
}

CTypeFunction::CTypeFunction(std::string const& name, bool userDefined) : m_FunctionName(name), m_bUserDefined(userDefined) {}

CTypeFunction::CTypeFunction(std::string&& name, bool userDefined)
    : m_FunctionName(std::move(name)), m_bUserDefined(userDefined)
{
}

void CTypeFunction::AddFixedArgument(char const* name, ElementaryType type, ArgumentDirection direction,
                                     bool resultTypeArgument)
{
    FunctionArgument argument;
    argument.m_Name = name;
    argument.SetArgumentType(type);
    argument.m_Direction = direction;
    argument.m_bResultTypeArgument = resultTypeArgument;
    AddFixedArgument(std::move(argument));
}

void CTypeFunction::AddFixedArgument(std::string const& name, CTypeAndInitialValue const* type,
                                     ArgumentDirection direction, bool resultTypeArgument)
{
    FunctionArgument argument;
    argument.m_Name = name;
    argument.m_pType = type;
    argument.m_Direction = direction;
    argument.m_bResultTypeArgument = resultTypeArgument;
    AddFixedArgument(std::move(argument));
}

// Inputs and references are numbered separately, while the position runs over all parameters.
// Adding EN, IN, an output Q and then the return value gives indexes 0, 1, 0, 0 and positions 0,
// 1, 2, 3.
void CTypeFunction::AddFixedArgument(FunctionArgument&& argument)
{
    if (argument.m_Direction == DirectionReturn)
        argument.m_Index = 0;
    else if (argument.IsPassByValue())
        argument.m_Index = m_ValueCount++;
    else
        argument.m_Index = m_ReferenceCount++;
    // Taken before push_back, while the vector's size still equals the new element's index.
    argument.m_Position = static_cast<unsigned>(m_Arguments.size());
    if (argument.m_Direction == DirectionReturn)
        m_ReturnIndex = static_cast<int>(m_Arguments.size());
    m_Arguments.push_back(std::move(argument));
}

void CTypeFunction::EnableVariableArgs(int count, char const* namePrefix, ElementaryType type, bool resultTypeArgument)
{
    m_bVariableArgs = true;
    m_VariableArgCount = count;
    m_VariableArgument = FunctionArgument();
    m_VariableArgument.m_Name = namePrefix;
    m_VariableArgument.SetArgumentType(type);
    m_VariableArgument.m_Direction = DirectionInput;
    m_VariableArgument.m_bResultTypeArgument = resultTypeArgument;
    // Index and position are copied from the current counts, so the fixed parameters have to be
    // added before this call for the template to follow them.
    m_VariableArgument.m_Index = m_ValueCount;
    m_VariableArgument.m_Position = static_cast<unsigned>(m_Arguments.size());
}

// Case is ignored. Fixed parameters are tried first, so an exact name wins over the
// variable-argument prefix.
CTypeFunction::FunctionArgument const* CTypeFunction::FindArgument(std::string const& name) const
{
    for (FunctionArgument const& argument : m_Arguments)
        if (strcasecmp(argument.m_Name.c_str(), name.c_str()) == 0)
            return &argument;
    // Only the prefix is compared: with the prefix IN, the names IN0, in12 and plain IN all yield
    // the same template.
    if (m_bVariableArgs && strncasecmp(name.c_str(), m_VariableArgument.m_Name.c_str(), m_VariableArgument.m_Name.size()) == 0)
        return &m_VariableArgument;
    return nullptr;
}

// Counts only parameters that a positional argument can fill. For EN, A, ENO, B, position 0 is A
// and position 1 is B. A position beyond them gives the template or, without variable arguments,
// null.
CTypeFunction::FunctionArgument const* CTypeFunction::FindArgument(int position) const
{
    int at = 0;
    for (FunctionArgument const& argument : m_Arguments) {
        if (argument.m_Name == "EN" || argument.m_Name == "ENO" || argument.m_Direction == DirectionReturn)
            continue;
        if (at++ == position)
            return &argument;
    }
    return m_bVariableArgs ? &m_VariableArgument : nullptr;
}

CTypeFunction::FunctionArgument const* CTypeFunction::GetReturnArgument() const
{
    return m_ReturnIndex >= 0 ? &m_Arguments[static_cast<std::size_t>(m_ReturnIndex)] : nullptr;
}

bool CTypeFunction::SemanticCheckType(CLogicSemanticContext&) { return true; }
void CTypeFunction::GetDeclaration(CTextOutput& out, bool) const { out.Print("Function"); }
void CTypeFunction::GetAbbreviatedTypeName(std::string& name) const { name = "FUNCTION"; }
unsigned CTypeFunction::GetSize() const { return 0; }
CTypeInitialValueBase* CTypeFunction::ParseInitialValue(CLogicParseContextEx&) const { return nullptr; }
ElementaryType CTypeFunction::GetElementaryType() const { return ET_UNDEFINED; }
NamedItemType CTypeFunction::GetNamedItemType() const { return NamedItemFunctionType; }
bool CTypeFunction::IsSameType(CTypeBase const*) const { return false; }

// Lists inputs before references whatever their order in the signature, and leaves out EN, ENO and
// the return value.
void CTypeFunction::GetAutoCompleteString(std::string& text) const
{
    CCodeQueryFunctionBuilder builder(text);
    for (FunctionArgument const& argument : m_Arguments)
        if (argument.IsPassByValue() && argument.m_Name != "EN")
            builder.AddArgument(argument.m_Name);
    for (FunctionArgument const& argument : m_Arguments)
        if (argument.IsPassByReference() && argument.m_Name != "ENO")
            builder.AddArgument(argument.m_Name);
    if (m_bVariableArgs) {
        for (int i = 0; i < m_VariableArgCount; ++i) {
            char name[32];
            int const length = std::snprintf(name, sizeof name, "%s%d", m_VariableArgument.m_Name.c_str(), i);
            // snprintf returns the length the full text would have had, so it is limited to the 31
            // characters that fit in front of the terminator. A negative result counts as an empty
            // name.
            builder.AddArgument(name, length < 0 ? 0u : std::min(static_cast<unsigned>(length), 31u));
        }
        builder.AddElipsis();
    }
    builder.CompleteString();
}
