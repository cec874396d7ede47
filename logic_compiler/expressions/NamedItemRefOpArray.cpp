/*
 * Handles subscripts, from parsing to the address arithmetic they need. SemanticCheck stores the
 * array type in m_pArray, and the offset methods take bounds, multipliers and element size from
 * it. Each subscript contributes (value - lower) * multiplier elements. That sum is computed at
 * compile time where the subscripts are constant and by generated instructions where they are not.
 */
#include "NamedItemRefOpArray.h"

#include "CodeGenerateOptions.h"
#include "ErrorLog.h"
#include "Expr.h"
#include "LogicCompilerModule.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "TextOutput.h"
#include "TypeArrayBase.h"
#include "TypeStringBase.h"
#include "VMInstructionList.h"
#include "VMInstructionSet.h"
#include "Value.h"

namespace {

// The constant value of a subscript as a DINT; errors are not reported.
bool ConstantIndex(CExpr const* index, int& value)
{
    // A subscript that is not constant is a normal case here, so its errors go to a log that
    // discards them.
    CErrorLogToNull quiet;
    CValue folded;
    if (!index->GetConstantValue(quiet, folded))
        return false;
    if (!folded.ChangeType(quiet, index->GetTextLocation(), ET_DINT))
        return false;
    value = folded.GetDINT();
    return true;
}

// Combines the accumulator with a constant: the current value is pushed, the constant loaded, and
// the operation applied with the pushed value on the left. For BINARY_SUB that gives value minus
// constant.
void AddConstant(CVMInstructionList& list, int value, unsigned char operation)
{
    list.AddPush();
    list.AddLoadImmediate(value);
    list.AddOpCode(OP_BINARY, operation);
}

} // namespace

CNamedItemRefOpArray::~CNamedItemRefOpArray()
{
    for (CExpr* index : m_Indices)
        delete index;
}

// The opening bracket has already been read. At least one subscript is required, and those read
// before a failure stay in m_Indices for the destructor to free.
bool CNamedItemRefOpArray::Parse(CLogicParseContextEx& context)
{
    CLogicToken token;
    do {
        CExpr* index = CExpr::ParseNewExpr(context);
        if (index == nullptr)
            return false;
        m_Indices.push_back(index);
        context.GetToken(token);
    } while (token.Type() == ',');
    if (token.Type() != ']') {
        context.LogUnexpectedTokenError(token, "]");
        return false;
    }
    m_Location.SetEnd(token.Location().GetEnd());
    return true;
}

void CNamedItemRefOpArray::EnumerateDirectlyLocatedVariables(CDirectlyLocatedReferenceList& list)
{
    for (CExpr* index : m_Indices)
        index->EnumerateDirectlyLocatedVariables(list);
}

bool CNamedItemRefOpArray::SemanticCheck(CLogicSemanticContext& context, bool& addressable, CTypeBase const*& type)
{
    // type must not be null here; CNamedItemRef::SemanticCheck ends its walk before passing a null
    // type.
    CTypeBase const* target = type->GetTargetType();
    m_pArray = dynamic_cast<CTypeArrayBase const*>(target);
    if (m_pArray == nullptr) {
        context.LogError(m_Location, g_LogicCompilerModule, LC_MSG_ARRAY_OPERATOR_TYPE);
        return false;
    }
    // String types also pass the array test above, but a character can be picked only from a
    // string that has an address.
    if (!addressable && dynamic_cast<CTypeStringBase const*>(target) != nullptr) {
        context.LogError(m_Location, g_LogicCompilerModule, LC_MSG_STRING_INDEX_BY_VALUE);
        return false;
    }
    // The loops over the subscripts advance a dimension iterator in step with them, so the counts
    // have to match before any of them runs.
    if (m_Indices.size() != m_pArray->GetDimensionCount()) {
        context.LogError(m_Location, g_LogicCompilerModule, LC_MSG_ARRAY_INDEX_COUNT,
                         static_cast<int>(m_pArray->GetDimensionCount()));
        return false;
    }
    // Errors are collected rather than returned at once, so that each bad subscript gets its own
    // message.
    bool ok = true;
    auto dimension = m_pArray->GetDimensions().begin();
    for (CExpr* index : m_Indices) {
        CTypeBase const* indexType = nullptr;
        if (!index->SemanticCheck(context, ET_UNDEFINED, indexType)) {
            ok = false;
        } else if (indexType == nullptr || !indexType->IsTypeOf(ET_ANY_INT)) {
            context.LogError(index->GetTextLocation(), g_LogicCompilerModule, LC_MSG_ARRAY_INDEX_NOT_INTEGRAL);
            ok = false;
        } else {
            int value = 0;
            auto const lower = static_cast<int>(dimension->m_Lower);
            auto const upper = static_cast<int>(dimension->m_Upper);
            // Only constant subscripts can be tested against the bounds here. For bounds 1 to 10,
            // a constant 11 is reported, while a variable passes.
            if (ConstantIndex(index, value) && (value < lower || value > upper)) {
                context.LogError(index->GetTextLocation(), g_LogicCompilerModule, LC_MSG_ARRAY_INDEX_OUT_OF_BOUNDS,
                                 value, lower, upper);
                ok = false;
            }
        }
        ++dimension;
    }
    if (!ok)
        return false;
    type = m_pArray->GetElementType();
    return true;
}

void CNamedItemRefOpArray::GetDeclaration(CTextOutput& out, bool) const
{
    out.Print("[");
    bool first = true;
    for (CExpr const* index : m_Indices) {
        if (!first)
            out.Print(",");
        first = false;
        index->GetDeclaration(out, false);
    }
    out.Print("]");
}

unsigned CNamedItemRefOpArray::GetComplexity() const
{
    unsigned complexity = 0;
    // Each subscript costs 2 on top of its own complexity, so [i,j] with two bare names gives 6.
    for (CExpr const* index : m_Indices)
        complexity += index->GetComplexity() + 2;
    return complexity;
}

bool CNamedItemRefOpArray::GetConstantOffset(unsigned int& offset) const
{
    // Without a successful SemanticCheck there is no array type to compute with.
    if (m_pArray == nullptr)
        return false;
    CErrorLogToNull quiet;
    unsigned long long element = 0;
    auto dimension = m_pArray->GetDimensions().begin();
    for (CExpr const* index : m_Indices) {
        CValue folded;
        long long value = 0;
        if (!index->GetConstantValue(quiet, folded) || !folded.GetIntegerValue(quiet, index->GetTextLocation(), value))
            return false;
        if (value < dimension->m_Lower || value > dimension->m_Upper)
            return false;
        // The multiplier counts elements, not bytes. With bounds 1..3 and 0..4, multipliers 5 and
        // 1, and subscripts [2,3], this gives 1 * 5 + 3 * 1 = 8 elements; at 2 bytes each that is
        // 16, plus the array offset.
        element += static_cast<unsigned long long>(value - dimension->m_Lower) * dimension->m_Multiplier;
        ++dimension;
    }
    offset = static_cast<unsigned>(element * m_pArray->GetElementType()->GetSize() + m_pArray->GetArrayOffset());
    return true;
}

// Expects the address of the array in the accumulator and leaves the element's address there.
// Needs m_pArray from SemanticCheck.
void CNamedItemRefOpArray::GenerateOffsetOpCodes(CCodeGenerateOptions const& options, CVMInstructionList& list) const
{
    int const elementSize = static_cast<int>(m_pArray->GetElementType()->GetSize());
    auto dimension = m_pArray->GetDimensions().begin();
    auto index = m_Indices.begin();
    int offset = static_cast<int>(m_pArray->GetArrayOffset());
    int value = 0;
    if (options.m_FoldConstantArrayIndices) {
        // Leading constant subscripts merge with the array offset into a single addition. The loop
        // stops at the first one that is not constant and leaves both iterators there for the loop
        // below.
        for (; index != m_Indices.end() && ConstantIndex(*index, value); ++index, ++dimension)
            offset += (value - static_cast<int>(dimension->m_Lower)) * elementSize *
                      static_cast<int>(dimension->m_Multiplier);
    }
    if (offset != 0)
        AddConstant(list, offset, CValue::BINARY_ADD);
    // With bounds 1..3 and 0..4, multipliers 5 and 1, 2-byte elements and subscripts [2,i], the
    // loop above has folded 1 * 2 * 5 = 10. For i the lower bound is 0, so no subtraction is
    // added, and the stride is 2.
    for (; index != m_Indices.end(); ++index, ++dimension) {
        int const lower = static_cast<int>(dimension->m_Lower);
        int const stride = elementSize * static_cast<int>(dimension->m_Multiplier);
        // A constant after a variable subscript still folds, but into an addition of its own.
        if (options.m_FoldConstantArrayIndices && ConstantIndex(*index, value)) {
            int const step = (value - lower) * stride;
            if (step != 0)
                AddConstant(list, step, CValue::BINARY_ADD);
            continue;
        }
        // Saves the address, because the subscript's code needs the accumulator. The closing
        // BINARY_ADD joins it with the scaled subscript.
        list.AddPush();
        (*index)->GenerateOpCodes(options, false, list);
        // Subtracting 0 or multiplying by 1 would change nothing, so those instructions are left
        // out.
        if (lower != 0)
            AddConstant(list, lower, CValue::BINARY_SUB);
        if (stride != 1)
            AddConstant(list, stride, CValue::BINARY_MUL);
        list.AddOpCode(OP_BINARY, CValue::BINARY_ADD);
    }
}
