/*
 * Reads an array type from source, works out its layout and supplies its default bytes, source
 * text and debug record. Parse stores the bound expressions and the element type;
 * SemanticCheckType later folds the bounds into numbers and derives the multipliers and the total
 * count, on which size, data and debug output depend. Default bytes and enumerated scopes are
 * delegated to the element type, while a written value is read by a CTypeArrayInitialValue that
 * points back to this array.
 */
#include "TypeArray.h"

#include "BinaryOutput.h"
#include "Expr.h"
#include "LogicCompilerModule.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "TextOutput.h"
#include "TypeArrayInitialValue.h"
#include "TypeDeclarations.h"

namespace {

// Leaves the input just before the next ';' (the token in hand included).
void SkipToBeforeSemicolon(CLogicParseContextEx& context, CLogicToken& token)
{
    // The token in hand is already consumed, so a ';' has to be put back: skipping from here would
    // run on to the following one.
    if (token.Type() == ';' || token.Type() == ParseTokenEOF)
        context.ReplaceToken(std::move(token));
    else
        context.SkipToBeforeLogicToken(';');
}

void WriteInt64(CBinaryOutput& out, long long value)
{
    // The low 32 bits are written first, then the high ones; -1 becomes two words of 0xFFFFFFFF.
    auto const bits = static_cast<unsigned long long>(value);
    out << static_cast<unsigned>(bits) << static_cast<unsigned>(bits >> 32);
}

} // namespace

CTypeArray* CTypeArray::Parse(CLogicParseContextEx& context)
{
    CLogicToken token;
    context.GetToken(token);
    if (token.Type() == '(') {
        // A '(' is logged but then read as if it were '[', so the caller can still get an array
        // after this error.
        context.LogUnexpectedTokenError(token, "[");
    } else if (token.Type() != '[') {
        context.LogUnexpectedTokenError(token, "[");
        SkipToBeforeSemicolon(context, token);
        return nullptr;
    }
    auto* array = new CTypeArray;
    array->m_Location = token.Location();
    array->ParseArrayBound(context);
    context.GetToken(token);
    while (token.Type() == ',') {
        array->ParseArrayBound(context);
        context.GetToken(token);
    }
    if (token.Type() == ']') {
        array->m_Location.SetEnd(token.Location().GetEnd());
    } else if (token.Type() == ')') {
        context.LogUnexpectedTokenError(token, "]");
        array->m_Location.SetEnd(token.Location().GetEnd());
    } else if (token.Type() == LogicKeyword_OF) {
        // Only the bracket is missing here. OF goes back into the input so that the check below
        // finds it in its usual place.
        context.LogUnexpectedTokenError(token, "]");
        context.ReplaceToken(std::move(token));
    } else {
        context.LogUnexpectedTokenError(token, "]");
        SkipToBeforeSemicolon(context, token);
        // Deleting the array also frees the bound expressions read so far, through ClearArray in
        // the base destructor.
        delete array;
        return nullptr;
    }
    context.GetToken(token);
    if (token.Type() != LogicKeyword_OF) {
        context.LogUnexpectedTokenError(token, "OF");
        SkipToBeforeSemicolon(context, token);
        delete array;
        return nullptr;
    }
    array->m_pElementType = CTypeDeclarations::ParseTypeDeclaration(context);
    if (array->m_pElementType == nullptr) {
        delete array;
        return nullptr;
    }
    return array;
}

void CTypeArray::ParseArrayBound(CLogicParseContextEx& context)
{
    CExpr* lower = CExpr::ParseNewExpr(context);
    if (lower == nullptr)
        return;
    CLogicToken token;
    context.GetToken(token);
    if (token.Type() != ParseTokenRange) {
        // Without ".." there is no upper bound to read: the dimension is dropped.
        context.LogUnexpectedTokenError(token, "..");
        // Parse reads the next token itself to look for ',' or the closing bracket, so this one
        // must be returned.
        context.ReplaceToken(std::move(token));
        delete lower;
        return;
    }
    CExpr* upper = CExpr::ParseNewExpr(context);
    if (upper == nullptr) {
        // The array owns the expressions only after push_back; until then each failing path
        // deletes what it holds.
        delete lower;
        return;
    }
    DimensionExpr dimension;
    dimension.m_pLower = lower;
    dimension.m_pUpper = upper;
    m_Dimensions.push_back(dimension);
}

void CTypeArray::UpdateSizeOfFirstDimension(long long count)
{
    if (m_Dimensions.empty())
        return;
    // Only the numeric upper bound moves, not its expression: lower bound 1 with a count of 5
    // gives upper bound 5.
    m_Dimensions.front().m_Upper = m_Dimensions.front().m_Lower + count - 1;
    m_TotalCount = static_cast<unsigned long long>(count);
}

bool CTypeArray::SemanticCheckType(CLogicSemanticContext& context)
{
    bool ok = m_pElementType->SemanticCheckType(context);
    for (DimensionExpr& dimension : m_Dimensions) {
        CTypeBase const* type = nullptr;
        if (dimension.m_pLower != nullptr && !dimension.m_pLower->SemanticCheck(context, ET_UNDEFINED, type))
            ok = false;
        if (dimension.m_pUpper != nullptr && !dimension.m_pUpper->SemanticCheck(context, ET_UNDEFINED, type))
            ok = false;
    }
    // Folding is tried only on expressions that passed their own check.
    if (!ok)
        return false;
    for (DimensionExpr& dimension : m_Dimensions) {
        if (dimension.m_pLower == nullptr || dimension.m_pUpper == nullptr)
            continue;
        long long lower = 0, upper = 0;
        if (!dimension.m_pLower->GetConstantIntegerValue(context, LC_MSG_CONTEXT_ARRAY_LOWER_BOUND, lower))
            ok = false;
        if (!dimension.m_pUpper->GetConstantIntegerValue(context, LC_MSG_CONTEXT_ARRAY_UPPER_BOUND, upper))
            ok = false;
        // The flag is shared by all dimensions: after one failure the later bounds are still
        // folded, so that their errors are logged too, but they are no longer stored.
        if (!ok)
            continue;
        dimension.m_Lower = lower;
        dimension.m_Upper = upper;
        if (upper < lower) {
            context.LogError(dimension.m_pUpper->GetTextLocation(), g_LogicCompilerModule, LC_MSG_ARRAY_BOUNDS_ORDER);
            ok = false;
        }
    }
    if (!ok)
        return false;
    // Counts are at most 2^64 each; the product is checked against the 32-bit
    // byte size before it can wrap.
    unsigned long long const limit = 0xFFFFFFFFull;
    unsigned const elementSize = m_pElementType->GetSize();
    // Runs from the last dimension to the first, since a multiplier is the product of the counts
    // to its right. [1..2, 1..3, 1..4] gets the multipliers 12, 4 and 1 and a total of 24.
    unsigned long long multiplier = 1;
    bool tooLarge = false;
    for (auto it = m_Dimensions.rbegin(); it != m_Dimensions.rend(); ++it) {
        it->m_Multiplier = multiplier;
        // Unsigned arithmetic keeps negative bounds right and has no signed overflow: -2..3 gives
        // 6. A count of 0 means that the full 64-bit range wrapped round, which is treated as too
        // large.
        auto const count = static_cast<unsigned long long>(it->m_Upper) - static_cast<unsigned long long>(it->m_Lower) + 1;
        if (count == 0 || multiplier > limit / count)
            tooLarge = true;
        else
            multiplier *= count;
    }
    m_TotalCount = tooLarge ? 0 : multiplier;
    // With 4-byte elements limit / 4 is 1073741823, so 1073741824 elements are refused: their 2^32
    // bytes no longer fit. The zero test avoids a division by zero.
    if (tooLarge || (elementSize != 0 && m_TotalCount > limit / elementSize)) {
        context.LogError(m_Location, g_LogicCompilerModule, LC_MSG_ARRAY_TOO_LARGE);
        return false;
    }
    return true;
}

bool CTypeArray::SemanticCheckInitialValue(CLogicSemanticContext& context)
{
    return m_pElementType->SemanticCheckInitialValue(context);
}

void CTypeArray::GetDeclaration(CTextOutput& out, bool expand) const
{
    out.Print("Array [ ");
    bool first = true;
    for (DimensionExpr const& dimension : m_Dimensions) {
        if (!first)
            out.Print(", ");
        first = false;
        // Layouts made by Set1DimensionArray have no bound expressions, so their numbers are
        // printed whatever expand says.
        if (expand || dimension.m_pLower == nullptr) {
            out.Print("%lld..%lld", dimension.m_Lower, dimension.m_Upper);
        } else {
            dimension.m_pLower->GetDeclaration(out, false);
            out.Print("..");
            dimension.m_pUpper->GetDeclaration(out, false);
        }
    }
    out.Print(" ] Of ");
    m_pElementType->GetDeclaration(out, expand);
}

void CTypeArray::GetAbbreviatedTypeName(std::string& name) const
{
    name += "ARRAY [] OF ";
    m_pElementType->GetAbbreviatedTypeName(name);
}

CTypeInitialValueBase* CTypeArray::ParseInitialValue(CLogicParseContextEx& context) const
{
    // The value keeps a pointer to this array without owning it, so the array must outlive the
    // value.
    auto* initial = new CTypeArrayInitialValue(this);
    if (!initial->Parse(context)) {
        delete initial;
        context.SkipToBeforeLogicToken(';');
        return nullptr;
    }
    return initial;
}

int CTypeArray::AddEnumeratedValuesToScopeStack(CLogicScopeStack& stack) const
{
    return m_pElementType->AddEnumeratedValuesToScopeStack(stack);
}

void CTypeArray::GetInitialData(unsigned char* data, unsigned int size) const
{
    unsigned const element = m_pElementType->GetSize();
    unsigned const total = GetSize() < size ? GetSize() : size;
    if (element == 0)
        return;
    // Writes whole elements only: with 4-byte elements and room for 10 bytes, offsets 0 and 4 are
    // filled and the last 2 bytes stay untouched.
    for (unsigned offset = 0; offset < total && element <= total - offset; offset += element)
        m_pElementType->GetInitialData(data + offset, element);
}

bool CTypeArray::IsSameType(CTypeBase const* other) const
{
    auto const* array = other != nullptr ? dynamic_cast<CTypeArray const*>(other->GetTargetType()) : nullptr;
    // Bounds are not compared, only total byte size and element type: [0..9] matches [1..10], and
    // [1..2, 1..3] matches [1..6].
    return array != nullptr && array->GetSize() == GetSize() && m_pElementType->IsSameType(array->m_pElementType);
}

void CTypeArray::SaveDebugInformation(CBinaryOutput& out, unsigned short version) const
{
    // The dimension count precedes the bounds, so a reader knows how many triples follow. The
    // element's record comes last, which nests the records of arrays of arrays.
    out << static_cast<unsigned char>(ET_COMPOSITE) << GetSize() << static_cast<unsigned char>('A')
        << GetDimensionCount();
    for (DimensionExpr const& dimension : m_Dimensions) {
        WriteInt64(out, dimension.m_Lower);
        WriteInt64(out, dimension.m_Upper);
        WriteInt64(out, static_cast<long long>(dimension.m_Multiplier));
    }
    WriteInt64(out, static_cast<long long>(m_TotalCount));
    m_pElementType->SaveDebugInformation(out, version);
}
