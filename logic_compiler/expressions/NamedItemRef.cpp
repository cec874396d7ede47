/*
 * Resolves a name with its postfix chain and passes code generation on to the item it names.
 * ParseNamedItemRef collects the operations in source order, and SemanticCheck then finds the item
 * and threads a type through them, leaving the results in m_pItem and m_pRefType. The Generate
 * methods for load, store, reference and call hand this reference to the item, which can come back
 * for the offset code and the final read. They use m_pItem without a null test, so the reference
 * must be resolved first.
 */
#include "NamedItemRef.h"

#include "ClientFunctionNames.h"
#include "LogicCompilerModule.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "NamedItem.h"
#include "NamedItemRefOp.h"
#include "NamedItemRefOpArray.h"
#include "NamedItemRefOpDereference.h"
#include "NamedItemRefOpFunc.h"
#include "NamedItemRefOpStruct.h"
#include "NamedItemRefOpType.h"
#include "TextOutput.h"
#include "TypeArray.h"
#include "TypeBoolEdge.h"
#include "TypeAndInitialValue.h"
#include "TypeBase.h"
#include "VMInstructionList.h"
#include "VMInstructionSet.h"

CNamedItemRef::CNamedItemRef(CLogicToken const& name)
    : m_NameText(name.Text()), m_NameLocation(name.Location()), m_pItem(nullptr), m_pRefType(nullptr)
{
}

// Starts out resolved, with the item's declared type as the reference type where it has one. The
// item must not be null.
CNamedItemRef::CNamedItemRef(CNamedItem* item, CLogicToken const& name)
    : m_NameText(name.Text()), m_NameLocation(name.Location()), m_pItem(item), m_pRefType(nullptr)
{
    if (item->GetTypeAndInitialValue() != nullptr)
        m_pRefType = item->GetTypeAndInitialValue()->GetType();
}

// For a reference with no token of its own: the item's name and location stand in for one.
CNamedItemRef::CNamedItemRef(CNamedItem* item) : CNamedItemRef(item, CLogicToken(item->GetName(), item->GetLocation())) {}

// The list holds plain pointers, so the operations have to be deleted one by one.
CNamedItemRef::~CNamedItemRef()
{
    for (CNamedItemRefOp* op : GetPostfixOperators())
        delete op;
}

// One empty list shared by the references without operations, which lets callers iterate without a
// null test. It must stay empty, hence the const result.
CNamedItemRef::PostfixList const& CNamedItemRef::NoPostfixOperators()
{
    static PostfixList const none{PostfixList::allocator_type(nullptr)};
    return none;
}

// Creates the storage on first use; call it only when an operation is about to be added.
CNamedItemRef::PostfixList& CNamedItemRef::PostfixOperatorList()
{
    if (m_pPostfix == nullptr)
        m_pPostfix = std::make_unique<PostfixOperations>();
    return m_pPostfix->m_Operations;
}

// Takes ownership of op, which the destructor deletes. The location is not extended here, only in
// ParseNamedItemRef.
void CNamedItemRef::AddPostfixOperator(CNamedItemRefOp* op) { PostfixOperatorList().push_back(op); }

// The caller owns the result and still has to call Parse on it. The token has already been
// consumed, and a null result leaves it to the caller to put it back.
CNamedItemRefOp* CNamedItemRef::NewPostfixOperator(CLogicParseContextEx& context, CLogicToken const& token)
{
    switch (token.Type()) {
    case '#': return new CNamedItemRefOpType(token.Location());
    case '[': return new CNamedItemRefOpArray(token.Location());
    case '.': return new CNamedItemRefOpStruct(token.Location());
    case '^': return new CNamedItemRefOpDereference(token.Location());
    case '(': return CNamedItemRefOpFunc::NewCall(context, token);
    default: return nullptr;
    }
}

bool CNamedItemRef::ParseNamedItemRef(CLogicParseContextEx& context)
{
    for (;;) {
        // Peeking first leaves a token that starts no operation unread for the enclosing
        // expression.
        int const type = context.PeekTokenType();
        if (type != '#' && type != '[' && type != '.' && type != '^' && type != '(')
            break;
        CLogicToken token;
        context.GetToken(token);
        CNamedItemRefOp* op = NewPostfixOperator(context, token);
        // A call can be declined by NewCall; the parenthesis is then put back and the chain ends
        // without an error.
        if (op == nullptr) {
            context.ReplaceToken(std::move(token));
            break;
        }
        if (!op->Parse(context)) {
            // The operation is not in the list yet, so the destructor would not free it. Those
            // parsed earlier are in the list and stay there.
            delete op;
            return false;
        }
        PostfixOperatorList().push_back(op);
    }
    // A non-empty list means m_pPostfix exists. For x[2].y the range runs from x to the end of the
    // member operation, the last in the list.
    if (!GetPostfixOperators().empty()) {
        m_pPostfix->m_Location = m_NameLocation.Full();
        m_pPostfix->m_Location.SetEnd(m_pPostfix->m_Operations.back()->GetLocation().GetEnd());
        m_pPostfix->m_bHasLocation = true;
    }
    return true;
}

void CNamedItemRef::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    for (CNamedItemRefOp* op : GetPostfixOperators())
        op->EnumerateDirectlyLocatedVariables(list);
}

bool CNamedItemRef::SemanticCheck(CLogicSemanticContext& context, CTypeBase const*& type)
{
    type = nullptr;
    // Cleared first so that a failed check leaves no type from an earlier one.
    m_pRefType = nullptr;
    CNamedItem* item = context.FindNamedItem(m_NameText);
    if (item == nullptr) {
        // These two cases only choose a more helpful message for an undefined name. The second
        // matches by prefix: the first 11 characters must be exactly GraphicItem, whatever
        // follows.
        if (ClientFunctionNames::IsOperatorActionFunction(m_NameText))
            context.LogError(m_NameLocation, g_LogicCompilerModule, LC_MSG_OPERATOR_ACTION_FUNCTION,
                             m_NameText.c_str());
        else if (m_NameText.compare(0, 11, "GraphicItem") == 0)
            context.LogError(m_NameLocation, g_LogicCompilerModule, LC_MSG_GRAPHIC_ITEM_FUNCTION,
                             m_NameText.c_str());
        else
            context.LogError(m_NameLocation, g_LogicCompilerModule, LC_MSG_UNDEFINED_IDENTIFIER,
                             m_NameText.c_str());
        return false;
    }
    m_pItem = item;
    context.AddReference(item, this, true);
    context.NoteReference(item, this);
    item->WarnUsageIfDeprecated(m_NameText, m_NameLocation, context);
    // Passed by reference along the chain, so an operation can change it for those after it.
    bool addressable = (item->GetCodeGenerationCapabilities() & CapabilityReference) != 0;
    CTypeBase const* current = item->GetTypeAndInitialValue() != nullptr ? item->GetTypeAndInitialValue()->GetType()
                                                                         : nullptr;
    for (CNamedItemRefOp* op : GetPostfixOperators()) {
        // An item without a type ends the walk. The check still succeeds, with a null type, so
        // callers have to test type as well as the result.
        if (current == nullptr)
            break;
        CTypeBase const* next = current;
        // The operation receives the type to its left in next and replaces it with its own result.
        // For an array of INT followed by one subscript, the array type goes in and INT comes out.
        if (!op->SemanticCheck(context, addressable, next))
            return false;
        current = next;
    }
    m_pRefType = current;
    type = current;
    return true;
}

bool CNamedItemRef::SemanticCheckVariable(CLogicSemanticContext& context, CTypeBase const*& type)
{
    if (!SemanticCheck(context, type))
        return false;
    // A successful SemanticCheck has set m_pItem, so it can be used here without a null test.
    if (!m_pItem->IsVariable()) {
        context.LogError(GetLocation(), g_LogicCompilerModule, LC_MSG_NOT_A_VARIABLE, m_NameText.c_str());
        return false;
    }
    return true;
}

// With useItemName the resolved item's own name is printed instead of the text as written; an
// unresolved reference falls back to the written text.
void CNamedItemRef::GetDeclaration(CTextOutput& out, bool useItemName) const
{
    out.Print("%s", useItemName && m_pItem != nullptr ? m_pItem->GetName().c_str() : m_NameText.c_str());
    for (CNamedItemRefOp const* op : GetPostfixOperators())
        op->GetDeclaration(out, useItemName);
}

unsigned CNamedItemRef::GetComplexity() const
{
    // The name itself counts as 1, so a bare name has complexity 1.
    unsigned complexity = 1;
    for (CNamedItemRefOp const* op : GetPostfixOperators())
        complexity += op->GetComplexity();
    return complexity;
}

bool CNamedItemRef::IsReadonly() const
{
    // An unresolved reference counts as read-only. Each operation then gets the answer so far and
    // may change it, so the last one decides.
    bool readonly = m_pItem == nullptr || m_pItem->IsReadonly();
    for (CNamedItemRefOp const* op : GetPostfixOperators())
        readonly = op->IsReadonly(readonly);
    return readonly;
}

unsigned CNamedItemRef::GetTargetCodeGenerationCapabilities() const
{
    return m_pItem != nullptr ? m_pItem->GetCodeGenerationCapabilities() : 0;
}

bool CNamedItemRef::IsVariable() const { return m_pItem != nullptr && m_pItem->IsVariable(); }

bool CNamedItemRef::IsFunctionCall() const
{
    // A call anywhere in the chain counts, even when other operations follow it.
    for (CNamedItemRefOp const* op : GetPostfixOperators())
        if (op->IsFunctionCall())
            return true;
    return false;
}

void CNamedItemRef::GenerateLoadOpCodes(CCodeGenerateOptions const& options, bool builtInArgument,
                                        CVMInstructionList& list) const
{
    m_pItem->GenerateGetValueOpCodes(options, builtInArgument, list, this);
}

void CNamedItemRef::GenerateStoreOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list) const
{
    m_pItem->GenerateSetValueOpCodes(options, list, this);
}

void CNamedItemRef::GenerateReferenceOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list) const
{
    m_pItem->GenerateReferenceOpCodes(options, list, this);
}

void CNamedItemRef::GenerateCallOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list) const
{
    m_pItem->GenerateCallOpCodes(options, list, this);
}

// The iterator first must come from this reference's own list. Starting later than the beginning
// lets a caller skip leading operations it has already dealt with.
void CNamedItemRef::GenerateOffsetOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list,
                                          PostfixList::const_iterator first) const
{
    for (auto it = first; it != GetPostfixOperators().end(); ++it)
        (*it)->GenerateOffsetOpCodes(options, list);
}

void CNamedItemRef::GenerateGetValueFromReferenceOpCodes(CCodeGenerateOptions const&, bool loadArray,
                                                         CVMInstructionList& list) const
{
    if (m_pRefType == nullptr)
        return;
    CTypeBase const* const target = m_pRefType->GetTargetType();
    // An edge reads as its detected edge: the BOOL member Q at offset 0.
    if (CTypeBoolEdge::Of(target) != nullptr) {
        list.AddPointerOperation(OP_PTR_LD, ET_BOOL, 1);
        return;
    }
    // A whole array of integers or bit strings can be read as one value
    // (an array is composite; anything else is answered without a cast).
    auto const* array = target != nullptr && target->GetElementaryType() == ET_COMPOSITE
                            ? dynamic_cast<CTypeArray const*>(target)
                            : nullptr;
    // Has to come before the composite exit below, which would otherwise catch arrays too. With
    // loadArray set, an array of 10 INT becomes one load of 10 INT elements.
    if (loadArray && array != nullptr && array->GetElementType()->IsTypeOf(ET_ANY_INTEGRAL)) {
        list.AddPointerLoadArrayOperation(array->GetElementType()->GetElementaryType(),
                                          static_cast<unsigned>(array->GetTotalElementCount()));
        return;
    }
    // Other composite values are not loaded: no instruction is added, so the address stays in the
    // accumulator.
    if (m_pRefType->GetElementaryType() == ET_COMPOSITE)
        return;
    list.AddPointerOperation(OP_PTR_LD, m_pRefType->GetElementaryType(), m_pRefType->GetSize());
}

bool CNamedItemRef::GetConstantValue(CErrorLog& log, CValue& value) const
{
    // An unresolved reference has no constant value; otherwise the item decides, and it gets this
    // reference so that it can take the operations into account.
    return m_pItem != nullptr && m_pItem->GetConstantValue(log, this, value);
}

bool CNamedItemRef::GetConstantAddress(PointerValue& address) const
{
    return m_pItem != nullptr && m_pItem->GetConstantAddress(this, address);
}

bool CNamedItemRef::GetConstantOffset(unsigned int& offset) const
{
    // The parts add up: operations at offsets 8 and 4 give 12, and a bare name gives 0. One
    // operation without a constant offset fails the whole chain, and offset then holds only a
    // partial sum.
    offset = 0;
    for (CNamedItemRefOp const* op : GetPostfixOperators()) {
        unsigned part = 0;
        if (!op->GetConstantOffset(part))
            return false;
        offset += part;
    }
    return true;
}
