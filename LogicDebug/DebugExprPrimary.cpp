// The default evaluation of a primary and the factories of the node kinds.
#include "DebugExprPrimary.h"

#include "DebugExprPostfixOpArray.h"
#include "DebugExprPostfixOpDereference.h"
#include "DebugExprPostfixOpStruct.h"
#include "DebugExprPrimaryLiteral.h"
#include "DebugExprPrimaryVariableRef.h"

// A kind that does not override this, such as the literal, cannot be assigned to; the refusal logs
// nothing.
bool CDebugExprPrimary::SetValue(CDebugEvaluationContext&, CValue const&, CErrorLog&) const { return false; }

// Null here means that the operand is no variable, and unlike a failed lookup it leaves no log
// entry.
CDebugType const* CDebugExprPrimary::GetVariableType(CDebugEvaluationContext&, CErrorLog&) const { return nullptr; }

bool CDebugExprPrimary::GetVariableAddress(CDebugEvaluationContext&, CDebugMemoryRef&, CErrorLog&) const
{
    return false;
}

// The caller owns the new object and must fill it, for example through LoadDebugExpr.
CDebugExprPrimary* CDebugExprPrimary::CreatePrimaryFromType(unsigned char kind)
{
    switch (kind) {
    case KindLiteral:
        return new CDebugExprPrimaryLiteral;
    case KindVariableRef:
        return new CDebugExprPrimaryVariableRef;
    default:
        return nullptr;
    }
}

// The caller owns the result; CDebugExprPrimaryVariableRef::LoadDebugExpr fails its whole load on
// null.
CDebugExprPostfixOp* CDebugExprPostfixOp::CreatePostfixOpFromType(unsigned char kind)
{
    switch (kind) {
    case KindArray:
        return new CDebugExprPostfixOpArray;
    case KindDereference:
        return new CDebugExprPostfixOpDereference;
    case KindStruct:
        return new CDebugExprPostfixOpStruct;
    default:
        return nullptr;
    }
}
