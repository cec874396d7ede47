/*
 * Implements indexing and slicing of arrays, from parsing and storage to evaluation. Both
 * evaluation entry points go through Apply: GetType passes no pointer and gets just the resulting
 * type, while GetOffset also has the pointer moved to the selected element. The operator owns one
 * reference to each index and bound, so a parse or load that stops midway leaves what it has read
 * for the destructor to release. Slice types belong to the evaluation context.
 */
#include "DebugExprPostfixOpArray.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "DebugEvaluationContext.h"
#include "DebugExpr.h"
#include "DebugMemoryRef.h"
#include "DebugTypeArray.h"
#include "ErrorLog.h"
#include "LogicDebugModule.h"
#include "PointerValue.h"
#include "TextOutput.h"
#include "VMErrorLocation.h"
#include "Value.h"
#include "detail/DebugExprTokens.h"
#include "InputBytesLeft.h"

namespace {

// Element arithmetic on indexes wraps instead of overflowing.
long long Offset(long long index, long long low, long long stride)
{
    // Computed unsigned because signed overflow is undefined in C++. Index 5 with low 1 and stride
    // 4 gives 16 elements.
    return static_cast<long long>((static_cast<unsigned long long>(index) - static_cast<unsigned long long>(low)) *
                                  static_cast<unsigned long long>(stride));
}

bool SameExpression(CDebugExpr const* a, CDebugExpr const* b)
{
    // Two absent bounds are equal. If only b is absent, CDebugExpr::Compare returns false for the
    // null argument.
    return a == nullptr ? b == nullptr : a->Compare(b);
}

} // namespace

CDebugExprPostfixOpArray::~CDebugExprPostfixOpArray()
{
    for (CDebugExpr* index : m_Indices)
        index->Release();
    if (m_pRangeLow != nullptr)
        m_pRangeLow->Release();
    if (m_pRangeHigh != nullptr)
        m_pRangeHigh->Release();
}

// Starts after the opening bracket. [2,3..5] ends with 2 in m_Indices, 3 as the low bound and 5 as
// the high bound.
bool CDebugExprPostfixOpArray::Parse(CLogicParseContext& context)
{
    CDebugExpr* index = CDebugExpr::ParseNewExpr(context);
    if (index == nullptr)
        return false;
    m_Indices.push_back(index);
    CLogicToken token;
    int type = 0;
    for (;;) {
        type = NextExpressionToken(context, token);
        if (type == ',') {
            index = CDebugExpr::ParseNewExpr(context);
            if (index == nullptr)
                return false;
            m_Indices.push_back(index);
            continue;
        }
        if (type == ParseTokenRange) {
            // The low bound was read as an ordinary index before the range token showed what it
            // was. Moving it out of the list transfers its reference, so it is still released
            // once.
            m_pRangeLow = m_Indices.back();
            m_Indices.pop_back();
            m_pRangeHigh = CDebugExpr::ParseNewExpr(context);
            if (m_pRangeHigh == nullptr)
                return false;
            // A range ends the list, so the token after it must be the closing bracket and the
            // loop is left.
            type = NextExpressionToken(context, token);
        }
        break;
    }
    if (type != ']') {
        context.LogUnexpectedTokenError(token, "]");
        context.ReplaceToken(std::move(token));
        return false;
    }
    return true;
}

void CDebugExprPostfixOpArray::Format(CTextOutput& out) const
{
    out.Print("[");
    for (size_t i = 0; i < m_Indices.size(); ++i) {
        if (i > 0)
            out.Print(",");
        m_Indices[i]->Format(out);
    }
    if (m_pRangeLow != nullptr) {
        if (!m_Indices.empty())
            out.Print(",");
        m_pRangeLow->Format(out);
        out.Print("..");
        m_pRangeHigh->Format(out);
    }
    out.Print("]");
}

bool CDebugExprPostfixOpArray::Compare(CDebugExprPostfixOp const* other) const
{
    auto const* array = dynamic_cast<CDebugExprPostfixOpArray const*>(other);
    if (array == nullptr || m_Indices.size() != array->m_Indices.size())
        return false;
    for (size_t i = 0; i < m_Indices.size(); ++i)
        if (!m_Indices[i]->Compare(array->m_Indices[i]))
            return false;
    return SameExpression(m_pRangeLow, array->m_pRangeLow) && SameExpression(m_pRangeHigh, array->m_pRangeHigh);
}

// Writes the index count and the indexes, then a presence flag before each bound. [2,3..5] gives
// 1, the record of 2, true, the record of 3, true and the record of 5.
void CDebugExprPostfixOpArray::SaveDebugExpr(unsigned short version, CBinaryOutput& out) const
{
    out << static_cast<unsigned>(m_Indices.size());
    for (CDebugExpr const* index : m_Indices)
        index->SaveDebugExpr(version, out);
    for (CDebugExpr const* bound : {m_pRangeLow, m_pRangeHigh}) {
        out << (bound != nullptr);
        if (bound != nullptr)
            bound->SaveDebugExpr(version, out);
    }
}

bool CDebugExprPostfixOpArray::LoadDebugExpr(unsigned short version, CBinaryInput& in)
{
    // The count is checked against the input before the loop. The product is formed in 64 bits
    // because 0x40000000 times 5 would wrap to 0x40000000 in 32 bits.
    unsigned count = 0;
    in >> count;
    // An expression record takes at least its operator and kind.
    RequireInputBytes(in, uint64_t{count} * 5);
    for (unsigned i = 0; i < count; ++i) {
        CDebugExpr* index = CDebugExpr::LoadNewExpr(version, in);
        if (index == nullptr)
            return false;
        m_Indices.push_back(index);
    }
    for (CDebugExpr** bound : {&m_pRangeLow, &m_pRangeHigh}) {
        bool present = false;
        in >> present;
        if (present) {
            *bound = CDebugExpr::LoadNewExpr(version, in);
            if (*bound == nullptr)
                return false;
        }
    }
    // Rejects a record with a single bound, since Format and Apply use the high bound whenever the
    // low one is set.
    return (m_pRangeLow == nullptr) == (m_pRangeHigh == nullptr);
}

bool CDebugExprPostfixOpArray::GetIndexValue(CDebugEvaluationContext& context, CDebugExpr const* index,
                                             CDebugTypeArray const& array, unsigned dimension, long long& value,
                                             CErrorLog& log)
{
    CValue result;
    if (!index->GetValue(context, result, log) || !result.GetIntegerValue(log, VMErrorLocation(), value))
        return false;
    // The dimension must exist, which Apply checks before calling. Both bounds are inclusive, and
    // the message counts dimensions from 1.
    CDebugTypeArray::Dimension const* bounds = array.GetDimension(dimension);
    if (value < bounds->m_Low || value > bounds->m_High) {
        log.LogError(g_LogicDebugModule, LD_MSG_INDEX_OUT_OF_RANGE, dimension + 1, value, bounds->m_Low,
                     bounds->m_High);
        return false;
    }
    return true;
}

CDebugType const* CDebugExprPostfixOpArray::Apply(CDebugEvaluationContext& context, CDebugType const* type,
                                                  PointerValue* pointer, CErrorLog& log) const
{
    // A null type, like one whose target is not an array, ends in the error below.
    auto const* array = dynamic_cast<CDebugTypeArray const*>(type != nullptr ? type->GetTargetType() : nullptr);
    if (array == nullptr) {
        log.LogError(g_LogicDebugModule, LD_MSG_ARRAY_OPERATOR_ON_NON_ARRAY);
        return nullptr;
    }
    unsigned const count = static_cast<unsigned>(m_Indices.size());
    // With two dimensions, [1], [1,2] and [1,2..4] pass, while [1,2,3] and [1,2,3..4] are
    // rejected.
    unsigned const dimensions = array->GetDimensionCount();
    // A range selects part of the dimension after the indexes, which must exist.
    if (count > dimensions || (m_pRangeLow != nullptr && count == dimensions)) {
        log.LogError(g_LogicDebugModule, LD_MSG_TOO_MANY_INDICES, static_cast<int>(dimensions));
        return nullptr;
    }
    unsigned const elementSize = array->GetElementType()->GetSize();
    // Without a pointer the indexes are not evaluated, so GetType does not notice one that is out
    // of range.
    if (pointer != nullptr) {
        long long element = 0;
        for (unsigned i = 0; i < count; ++i) {
            long long value = 0;
            if (!GetIndexValue(context, m_Indices[i], *array, i, value, log))
                return nullptr;
            CDebugTypeArray::Dimension const* bounds = array->GetDimension(i);
            // Adds up elements, not bytes. With bounds 1..3 and 0..4, strides 5 and 1 and an
            // element size of 4, [2,3] gives 1*5 + 3*1 = 8 elements, hence 32 bytes.
            element = static_cast<long long>(static_cast<unsigned long long>(element) +
                                             static_cast<unsigned long long>(Offset(value, bounds->m_Low,
                                                                                    bounds->m_Stride)));
        }
        pointer->AddOffset(static_cast<unsigned>(element) * elementSize);
    }
    if (count == dimensions)
        return array->GetElementType();
    CDebugTypeArray* slice = nullptr;
    if (m_pRangeLow != nullptr) {
        long long low = 0;
        long long high = 0;
        // Range bounds are evaluated even without a pointer, because the slice type depends on
        // them.
        if (!GetIndexValue(context, m_pRangeLow, *array, count, low, log) ||
            !GetIndexValue(context, m_pRangeHigh, *array, count, high, log))
            return nullptr;
        // Equal bounds are allowed and select a single position, as in [3..3].
        if (high < low) {
            log.LogError(g_LogicDebugModule, LD_MSG_RANGE_BOUNDS_REVERSED, static_cast<int>(count + 1), high, low);
            return nullptr;
        }
        CDebugTypeArray::Dimension const* bounds = array->GetDimension(count);
        // Moves on from the indexed position to the first selected element. For 4..6 in a
        // dimension starting at 1, with stride 1 and element size 2, that is 6 bytes.
        if (pointer != nullptr)
            pointer->AddOffset(static_cast<unsigned>(Offset(low, bounds->m_Low, bounds->m_Stride)) * elementSize);
        slice = array->SliceArray(count + 1, low, high);
    } else {
        slice = array->SliceArray(count);
    }
    // The context takes over the new slice, so the returned pointer is valid as long as the
    // context. No failure return lies between creating the slice and this call.
    context.AddTemporaryType(slice);
    return slice;
}

CDebugType const* CDebugExprPostfixOpArray::GetType(CDebugEvaluationContext& context, CDebugType const* type,
                                                    CErrorLog& log) const
{
    return Apply(context, type, nullptr, log);
}

bool CDebugExprPostfixOpArray::GetOffset(CDebugEvaluationContext& context, PointerValue& pointer,
                                         CDebugMemoryRef& reference, CErrorLog& log) const
{
    // The pointer may already have moved past the indexes when a range bound fails, so a caller
    // must discard it on false. The reference's type changes only on success.
    CDebugType const* type = Apply(context, reference.GetDebugType(), &pointer, log);
    if (type == nullptr)
        return false;
    reference.SetDebugType(type);
    return true;
}
