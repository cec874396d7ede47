// The variable operand: parsing its operators, text, comparison, record,
// and finding, reading and writing the variable's value.
#include "DebugExprPrimaryVariableRef.h"

#include <cstring>
#include <memory>
#include <strings.h>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "DebugEvaluationContext.h"
#include "DebugExprPostfixOpArray.h"
#include "DebugExprPostfixOpDereference.h"
#include "DebugExprPostfixOpStruct.h"
#include "DebugMemoryRef.h"
#include "DebugType.h"
#include "DebugVariable.h"
#include "ErrorLog.h"
#include "LogicDebugModule.h"
#include "TextOutput.h"
#include "TextOutputOnCharArray.h"
#include "VMErrorLocation.h"
#include "Value.h"
#include "detail/DebugExprTokens.h"
#include "InputBytesLeft.h"

namespace {

// The text of a composite value read through GetValue is cut to this size.
constexpr unsigned CompositeTextSize = 1024;

} // namespace

CDebugExprPrimaryVariableRef::CDebugExprPrimaryVariableRef(CLogicToken const& token) : m_Name(token.Text()) {}

CDebugExprPrimaryVariableRef::~CDebugExprPrimaryVariableRef()
{
    // The list holds plain pointers, so the operators must be deleted here.
    for (CDebugExprPostfixOp* op : m_Operators)
        delete op;
}

// Each round reads one token and lets the matching operator parse the rest of itself. For "a.b^"
// the name is already taken, so "." creates a member operator that reads "b", then "^" adds a
// dereference, and the next other token ends the loop. Having no operators at all is also a
// success.
bool CDebugExprPrimaryVariableRef::ParseVarRef(CLogicParseContext& context)
{
    for (;;) {
        CLogicToken token;
        int const type = NextExpressionToken(context, token);
        // Holds the operator until it has parsed, so that a failed parse frees it. Operators
        // parsed before it stay in the list.
        std::unique_ptr<CDebugExprPostfixOp> op;
        if (type == '.')
            op = std::make_unique<CDebugExprPostfixOpStruct>();
        else if (type == '[')
            op = std::make_unique<CDebugExprPostfixOpArray>();
        else if (type == '^')
            op = std::make_unique<CDebugExprPostfixOpDereference>();
        else {
            // This token belongs to whatever follows the variable, so it goes back for the next
            // reader.
            context.ReplaceToken(std::move(token));
            return true;
        }
        if (!op->Parse(context))
            return false;
        m_Operators.push_back(op.release());
    }
}

void CDebugExprPrimaryVariableRef::Format(CTextOutput& out) const
{
    out.Print("%s", m_Name.c_str());
    for (CDebugExprPostfixOp const* op : m_Operators)
        op->Format(out);
}

bool CDebugExprPrimaryVariableRef::Compare(CDebugExprPrimary const* other) const
{
    auto const* variable = dynamic_cast<CDebugExprPrimaryVariableRef const*>(other);
    // The operator counts must match before the loop below, which tests only its first iterator
    // for the end.
    if (variable == nullptr || strcasecmp(m_Name.c_str(), variable->m_Name.c_str()) != 0 ||
        m_Operators.size() != variable->m_Operators.size())
        return false;
    for (auto a = m_Operators.begin(), b = variable->m_Operators.begin(); a != m_Operators.end(); ++a, ++b)
        if (!(*a)->Compare(*b))
            return false;
    return true;
}

void CDebugExprPrimaryVariableRef::SaveDebugExpr(unsigned short version, CBinaryOutput& out) const
{
    // The record is the name, the operator count, then a kind byte and a body for each operator.
    // LoadDebugExpr must read in the same order.
    out << m_Name << static_cast<unsigned>(m_Operators.size());
    for (CDebugExprPostfixOp const* op : m_Operators) {
        out << op->GetType();
        op->SaveDebugExpr(version, out);
    }
}

bool CDebugExprPrimaryVariableRef::LoadDebugExpr(unsigned short version, CBinaryInput& in)
{
    unsigned count = 0;
    in >> m_Name >> count;
    // Each operator takes at least its kind byte, so count is also the least number of bytes that
    // must be left. Three dereferences need exactly 3.
    RequireInputBytes(in, count);
    for (unsigned i = 0; i < count; ++i) {
        unsigned char kind = 0;
        in >> kind;
        CDebugExprPostfixOp* op = CDebugExprPostfixOp::CreatePostfixOpFromType(kind);
        if (op == nullptr)
            return false;
        // The operator joins the list before its body is read, so the destructor frees it even if
        // the load fails or throws.
        m_Operators.push_back(op);
        if (!op->LoadDebugExpr(version, in))
            return false;
    }
    return true;
}

CDebugVariable const* CDebugExprPrimaryVariableRef::FindVariable(CDebugEvaluationContext& context,
                                                                 CErrorLog& log) const
{
    // The name is looked up at each evaluation and no variable is kept, so one expression can be
    // evaluated in different contexts.
    CDebugVariable const* variable = context.FindVariable(m_Name);
    if (variable == nullptr)
        log.LogError(g_LogicDebugModule, LD_MSG_VARIABLE_NOT_FOUND, m_Name.c_str());
    return variable;
}

// Passes the type through the operators from left to right without touching memory. For "p^.x" the
// pointer type becomes the structure type and then the type of x. The failing lookup or operator
// ends the walk with null.
CDebugType const* CDebugExprPrimaryVariableRef::GetVariableType(CDebugEvaluationContext& context,
                                                                CErrorLog& log) const
{
    CDebugVariable const* variable = FindVariable(context, log);
    if (variable == nullptr)
        return nullptr;
    CDebugType const* type = variable->GetType()->GetTargetType();
    for (CDebugExprPostfixOp const* op : m_Operators) {
        type = op->GetType(context, type, log);
        if (type == nullptr)
            return nullptr;
    }
    return type;
}

// Finds the start address of the variable, lets each operator move it, and turns the result into a
// memory reference of the final type's size. True does not always mean that there is memory to
// use: callers must test IsNullStackReference first.
bool CDebugExprPrimaryVariableRef::GetVariableAddress(CDebugEvaluationContext& context, CDebugMemoryRef& reference,
                                                      CErrorLog& log) const
{
    CDebugVariable const* variable = FindVariable(context, log);
    if (variable == nullptr)
        return false;
    reference.SetComment(variable->GetComment());
    // The operators take their operand type from the reference and store their result type there,
    // so it must be set before the loop.
    reference.SetDebugType(variable->GetType()->GetTargetType());
    // The caller may pass in a reference used before, so an old flag must not survive.
    reference.SetNullStackReference(false);
    PointerValue pointer;
    if (variable->GetAllocation() == CDebugVariable::AllocStackReference) {
        CValue entry;
        if (!context.GetStackEntry(static_cast<int>(variable->GetStackIndex()), entry, log))
            return false;
        // A by-reference entry without a value has no address, so the operators are skipped and
        // the reference gets no memory.
        if (entry.IsUndefined()) {
            reference.SetNullStackReference(true);
            return true;
        }
        // The stack entry's value holds the bytes of a pointer; copying them avoids relying on
        // their alignment.
        std::memcpy(&pointer, entry.GetValue(), sizeof pointer);
    } else if (!variable->GetAddr(pointer)) {
        return false;
    }
    // The order matters, as each operator starts from the address and type left by the one before.
    // In "p^.x" the dereference must replace the address of p before the offset of x is added.
    for (CDebugExprPostfixOp const* op : m_Operators)
        if (!op->GetOffset(context, pointer, reference, log))
            return false;
    // The last operator may leave a type that only stands for another, so it is resolved again
    // before its kind and size are used.
    CDebugType const* type = reference.GetDebugType()->GetTargetType();
    // A string is reached through its length prefix.
    unsigned const size = type->GetType() == ET_STRING || type->GetType() == ET_WSTRING ? 2 : type->GetSize();
    // Storing the resolved type lets GetValue and SetValue use its kind and size directly.
    reference.SetDebugType(type);
    return context.GetMemoryRefFromPointer(pointer, size, reference, log);
}

bool CDebugExprPrimaryVariableRef::GetValue(CDebugEvaluationContext& context, CValue& value, CErrorLog& log) const
{
    CDebugVariable const* variable = FindVariable(context, log);
    if (variable == nullptr)
        return false;
    // Such a variable is the stack entry itself, so it is read there without forming an address.
    if (variable->GetAllocation() == CDebugVariable::AllocStackValue)
        return context.GetStackEntry(static_cast<int>(variable->GetStackIndex()), value, log);
    CDebugMemoryRef reference;
    if (!GetVariableAddress(context, reference, log))
        return false;
    // A null reference is a successful read of an undefined value, not an error.
    if (reference.IsNullStackReference()) {
        value.SetUndefined();
        return true;
    }
    CDebugType const* type = reference.GetDebugType();
    // A composite has no single elementary value, so it continues below and is returned as printed
    // text.
    if (type->GetType() != ET_COMPOSITE)
        return reference.GetValueAtOffset(0, type->GetType(), type->GetSize(), value);
    char text[CompositeTextSize];
    // Keeps the text a valid empty string if nothing is printed.
    text[0] = '\0';
    CTextOutputOnCharArray out(text, sizeof text);
    type->PrintValue(context.GetTimeZone(), context.GetPrintCompositeMembersAsDeclaration(), reference, out);
    value.SetCompositeString(text);
    return true;
}

bool CDebugExprPrimaryVariableRef::SetValue(CDebugEvaluationContext& context, CValue const& value,
                                            CErrorLog& log) const
{
    CDebugVariable const* variable = FindVariable(context, log);
    if (variable == nullptr)
        return false;
    if (variable->GetAllocation() == CDebugVariable::AllocStackValue)
        return context.SetStackEntry(static_cast<int>(variable->GetStackIndex()), value, log);
    CDebugMemoryRef reference;
    // Unlike GetValue, a write through a null reference fails, as there is no memory to receive
    // it.
    if (!GetVariableAddress(context, reference, log) || reference.IsNullStackReference())
        return false;
    CDebugType const* type = reference.GetDebugType();
    // The conversion works in place, so it needs a copy of the caller's constant value.
    CValue converted(value);
    VMErrorLocation const where;
    if (!converted.ChangeType(log, where, type->GetType()))
        return false;
    // The write reports success as 0, which becomes true here.
    return reference.SetValueAtOffset(CDebugEvaluationContext::GetAccessContext(), 0, type->GetSize(), converted,
                                      where, log) == 0;
}
