#pragma once

// Shared steps of the binary operator levels of the expression tree: the
// left-associative parse loop, type widening and operand texts.
#include <string>

#include "BuiltInTypes.h"
#include "ErrorLocation.h"
#include "LogicParseContextEx.h"
#include "LogicToken.h"
#include "TypeBase.h"

namespace ExprLevelSupport {

// Parses first (the level's own base part) and then, while the next token is
// one of the level's operators, one more operand of the lower level each,
// handing it to append together with the operator token. The token that ends
// the level is given back.
template <class Lower, class IsOperator, class Append>
bool ParseLevel(CLogicParseContextEx& context, Lower& first, CErrorLocationTextRange& range, IsOperator isOperator,
                Append append)
{
    if (!first.Lower::Parse(context))
        return false;
    range = first.Lower::GetLocation();
    CLogicToken token;
    context.GetToken(token);
    while (isOperator(token.Type())) {
        Lower* node = new Lower;
        if (!node->Parse(context)) {
            delete node;
            return false;
        }
        range.SetEnd(node->GetLocation().GetEnd());
        append(node, token);
        context.GetToken(token);
    }
    context.ReplaceToken(std::move(token));
    return true;
}

// The running type widened by an operand: the higher elementary code wins,
// ties keep the running type.
inline CTypeBase const* Widen(CTypeBase const* running, CTypeBase const* operand)
{
    if (running == nullptr)
        return operand;
    if (operand == nullptr)
        return running;
    return static_cast<int>(running->GetElementaryType()) < static_cast<int>(operand->GetElementaryType()) ? operand
                                                                                                          : running;
}

inline std::string TypeName(CTypeBase const* type) { return type != nullptr ? type->GetAbbreviatedTypeName() : ""; }

inline bool IsIntOrBit(CTypeBase const* type)
{
    return type != nullptr && (type->IsTypeOf(ET_ANY_INT) || type->IsTypeOf(ET_ANY_BIT));
}

} // namespace ExprLevelSupport
