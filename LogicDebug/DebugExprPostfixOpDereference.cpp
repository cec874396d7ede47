/*
 * Evaluates the "^" operator along two paths, one over types alone and one over the memory of an
 * evaluation context. Both first resolve the operand's type to a pointer type through one helper,
 * which logs when there is none. The type path returns the pointer's target type; the memory path
 * also replaces the caller's address and updates its reference. The operator holds no state, so
 * parsing, saving and loading have nothing to do.
 */
#include "DebugExprPostfixOpDereference.h"

#include "DebugEvaluationContext.h"
#include "DebugMemoryRef.h"
#include "DebugTypePointer.h"
#include "ErrorLog.h"
#include "LogicDebugModule.h"
#include "PointerValue.h"
#include "TextOutput.h"

namespace {

// The pointer type the type stands for, or null after logging 109.
CDebugTypePointer const* PointerType(CDebugType const* type, CErrorLog& log)
{
    // A null type and a type that is no pointer both end as null here, so one check covers them.
    auto const* pointer = dynamic_cast<CDebugTypePointer const*>(type != nullptr ? type->GetTargetType() : nullptr);
    if (pointer == nullptr)
        log.LogError(g_LogicDebugModule, LD_MSG_DEREFERENCE_ON_NON_POINTER);
    return pointer;
}

} // namespace

bool CDebugExprPostfixOpDereference::Parse(CLogicParseContext&) { return true; }

void CDebugExprPostfixOpDereference::Format(CTextOutput& out) const { out.Print("^"); }

bool CDebugExprPostfixOpDereference::Compare(CDebugExprPostfixOp const* other) const
{
    return dynamic_cast<CDebugExprPostfixOpDereference const*>(other) != nullptr;
}

void CDebugExprPostfixOpDereference::SaveDebugExpr(unsigned short, CBinaryOutput&) const {}

bool CDebugExprPostfixOpDereference::LoadDebugExpr(unsigned short, CBinaryInput&) { return true; }

CDebugType const* CDebugExprPostfixOpDereference::GetType(CDebugEvaluationContext&, CDebugType const* type,
                                                          CErrorLog& log) const
{
    CDebugTypePointer const* pointer = PointerType(type, log);
    return pointer != nullptr ? pointer->GetPointerTargetType() : nullptr;
}

bool CDebugExprPostfixOpDereference::GetOffset(CDebugEvaluationContext& context, PointerValue& pointer,
                                               CDebugMemoryRef& reference, CErrorLog& log) const
{
    CDebugTypePointer const* type = PointerType(reference.GetDebugType(), log);
    if (type == nullptr)
        return false;
    CMemoryRef memory;
    if (!context.GetMemoryRefFromPointer(pointer, 0, memory, log))
        return false;
    // On entry pointer tells where the pointer variable lies; from here on it is the address held
    // there.
    pointer = memory.GetPointerAddressAtOffset(0);
    reference.SetDebugType(type->GetPointerTargetType());
    // The comment described the pointer variable, not the value it points to.
    reference.SetComment(std::string());
    return true;
}
