#pragma once

// Reads a declaration list back through the compiler's own name map: an
// item's group, id, kind, version and help path, and its arguments as text in
// the form the declaration tables use ("Name TYPE", "(in-out)", "[flag]").
#include <gtest/gtest.h>

#include <string>

#include "BuiltInFunction.h"
#include "BuiltInFunctionBlock.h"
#include "LogicScopeStack.h"
#include "NamedItemMap.h"
#include "TypeAndInitialValue.h"
#include "TypeBase.h"
#include "TypeFunction.h"
#include "TypeFunctionBlockBuiltIn.h"
#include "TypeGeneric.h"
#include "ValueType.h"

namespace vmmetadatatest {

// The map a list pushes on a fresh scope stack (filling it on first use).
template <class List>
CNamedItemMap* FilledMap(List& list)
{
    CLogicScopeStack stack;
    list.AddToScopeStack(stack);
    return stack.GetScopes().empty() ? nullptr : stack.GetScopes().back();
}

inline CTypeFunction const* SignatureOf(CNamedItem const* item)
{
    CTypeAndInitialValue const* type = item->GetTypeAndInitialValue();
    return type == nullptr ? nullptr : dynamic_cast<CTypeFunction const*>(type->GetType());
}

inline std::string TypeText(CTypeFunction::FunctionArgument const& argument)
{
    if (argument.m_pType != nullptr) {
        CTypeBase const* type = argument.m_pType->GetType();
        if (dynamic_cast<CTypeGeneric const*>(type) != nullptr)
            return CValueType::GetTypeName(type->GetElementaryType(), true);
        return type->GetAbbreviatedTypeName();
    }
    return CValueType::GetTypeName(argument.m_Type, true);
}

// The arguments of one direction (inputs also list in-out ones), after EN and
// ENO, joined by ", ".
inline std::string ArgumentsText(CTypeFunction const* signature, bool inputs)
{
    std::string text;
    for (CTypeFunction::FunctionArgument const& argument : signature->GetArguments()) {
        if (argument.m_Name == "EN" || argument.m_Name == "ENO")
            continue;
        bool const isInput = argument.m_Direction == CTypeFunction::DirectionInput ||
                             argument.m_Direction == CTypeFunction::DirectionInOut;
        bool const isOutput = argument.m_Direction == CTypeFunction::DirectionOutput ||
                              argument.m_Direction == CTypeFunction::DirectionReturn;
        if ((inputs && !isInput) || (!inputs && !isOutput))
            continue;
        if (!text.empty())
            text += ", ";
        text += argument.m_Name + " " + TypeText(argument);
        if (argument.m_Direction == CTypeFunction::DirectionInOut)
            text += " (in-out)";
        if (argument.m_bResultTypeArgument)
            text += " [flag]";
    }
    return text;
}

inline std::string HelpOf(CNamedItem const* item)
{
    std::string path;
    if (auto const* block = dynamic_cast<CBuiltInFunctionBlock const*>(item))
        block->GetFunctionBlockType()->GetHelpPath(path);
    else
        item->GetHelpPath(path);
    return path;
}

// EN then ENO, as the first two arguments, EN an input and ENO an output.
inline ::testing::AssertionResult StartsWithENandENO(CTypeFunction const* signature)
{
    auto const& arguments = signature->GetArguments();
    if (arguments.size() < 2 || arguments[0].m_Name != "EN" || arguments[1].m_Name != "ENO" ||
        arguments[0].m_Direction != CTypeFunction::DirectionInput ||
        arguments[1].m_Direction != CTypeFunction::DirectionOutput || TypeText(arguments[0]) != "BOOL" ||
        TypeText(arguments[1]) != "BOOL")
        return ::testing::AssertionFailure() << signature->GetFunctionName() << " does not begin with EN, ENO";
    return ::testing::AssertionSuccess();
}

} // namespace vmmetadatatest
