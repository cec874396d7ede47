/*
 * Represents strings with a length as one-dimensional character arrays, so a length change must
 * also reach the array bounds. Parsing keeps the length as an expression, and the type has the
 * default length until the semantic check folds it. The check then stores the length and updates
 * the layout in place. Size, names, assignment and debug output all read the stored length, so
 * they are right only after the check.
 */
#include "TypeString.h"

#include "BinaryOutput.h"
#include "BuiltInTypes.h"
#include "Expr.h"
#include "LogicCompilerModule.h"
#include "LogicParseContextEx.h"
#include "LogicSemanticContext.h"
#include "TextOutput.h"
#include "TypeDerived.h"
#include "TypeElementary.h"
#include "TypeStringInitialValue.h"

CTypeString::CTypeString(CExpr* sizeExpression, CLogicToken const& keyword, bool wide)
    : m_pSizeExpr(sizeExpression), m_Keyword(keyword), m_bWide(wide), m_Size(DefaultSize)
{
    SetArrayLayout();
}

// With no expression to fold, the check keeps the length given here.
CTypeString::CTypeString(unsigned int size, CLogicToken const& keyword, bool wide)
    : m_pSizeExpr(nullptr), m_Keyword(keyword), m_bWide(wide), m_Size(size)
{
    SetArrayLayout();
}

CTypeString::~CTypeString() { delete m_pSizeExpr; }

void CTypeString::SetArrayLayout()
{
    // The character type is made once and kept over every later check:
    // references checked earlier point at it.
    if (m_pElementType == nullptr) {
        Set1DimensionArray(2, m_Size, 1,
                           new CTypeDerived(CBuiltInTypes::GetElementaryType(m_bWide ? ET_WCHAR : ET_CHAR), m_Keyword));
        return;
    }
    // Bounds are inclusive: with a lower bound of 1 and a length of 80 the upper bound is 80. The
    // total count has to change with it, or the two would describe different arrays.
    m_Dimensions.front().m_Upper = m_Dimensions.front().m_Lower + m_Size - 1;
    m_TotalCount = m_Size;
}

CTypeString* CTypeString::ParseString(CLogicParseContextEx& context, CLogicToken const& keyword, bool wide)
{
    CLogicToken token;
    context.GetToken(token);
    if (token.Type() != '[') {
        context.ReplaceToken(std::move(token));
        // No bracket means no stated length. The token belongs to whatever follows the type and
        // has been put back.
        return new CTypeString(static_cast<CExpr*>(nullptr), keyword, wide);
    }
    CLogicToken open = token;
    context.GetToken(token);
    if (token.Type() == ']') {
        // The error covers both brackets. A type of default length is still returned, so parsing
        // goes on and callers need not expect null.
        context.LogError(CErrorLocationTextRange(open.Location().GetStart(), token.Location().GetEnd()),
                         g_LogicCompilerModule, LC_MSG_UNKNOWN_STRING_SIZE);
        return new CTypeString(static_cast<CExpr*>(nullptr), keyword, wide);
    }
    context.ReplaceToken(std::move(token));
    CExpr* size = CExpr::ParseNewExpr(context);
    // After a bad expression, skipping stops in front of the bracket or semicolon, so the code
    // below can close the type as usual.
    if (size == nullptr)
        context.SkipToBeforeLogicToken(']', ';');
    context.GetToken(token);
    if (token.Type() == ';') {
        context.LogMissingTokenBeforeError(token, "]");
        context.ReplaceToken(std::move(token));
    } else if (token.Type() != ']') {
        context.LogUnexpectedTokenError(token, "]");
        if (token.Type() != ParseTokenEOF) {
            // The size ends at the next ']', which is consumed with it.
            token = context.SkipToToken(2, ']', ';');
            if (token.Type() != ']')
                context.ReplaceToken(std::move(token));
        }
    }
    return new CTypeString(size, keyword, wide);
}

bool CTypeString::SemanticCheckType(CLogicSemanticContext& context)
{
    if (m_pSizeExpr == nullptr) {
        SetArrayLayout();
        return true;
    }
    CTypeBase const* type = nullptr;
    if (!m_pSizeExpr->SemanticCheck(context, ET_UNDEFINED, type))
        return false;
    long long size = 0;
    // Folding can fail for an expression that is valid but not constant. The stored length and
    // layout then stay as they were.
    if (!m_pSizeExpr->GetConstantIntegerValue(context, LC_MSG_CONTEXT_STRING_ARRAY_SIZE, size))
        return false;
    // The test is made on the 64-bit value, before the cast, so a negative or huge size cannot
    // wrap round into the valid range. Both 1 and 65535 are accepted.
    if (size < 1 || size > 65535) {
        context.LogError(m_pSizeExpr->GetTextLocation(), g_LogicCompilerModule, LC_MSG_STRING_SIZE_RANGE);
        return false;
    }
    // The length must be stored first, because SetArrayLayout reads it.
    m_Size = static_cast<unsigned>(size);
    SetArrayLayout();
    return true;
}

void CTypeString::GetDeclaration(CTextOutput& out, bool expand) const
{
    out.Print(m_bWide ? "WSTRING" : "STRING");
    if (expand) {
        // The expanded form shows the length in use, the other form the size as written. A string
        // declared without a size prints as the bare keyword there.
        out.Print("[%u]", m_Size);
    } else if (m_pSizeExpr != nullptr) {
        out.Print("[");
        m_pSizeExpr->GetDeclaration(out, false);
        out.Print("]");
    }
}

void CTypeString::GetAbbreviatedTypeName(std::string& name) const
{
    name += (m_bWide ? "WSTRING[" : "STRING[") + std::to_string(m_Size) + "]";
}

// Both forms need two bytes more than their characters: a STRING[80] takes 82 bytes and a
// WSTRING[80] takes (80 + 1) * 2 = 162.
unsigned CTypeString::GetSize() const { return m_bWide ? (m_Size + 1) * 2 : m_Size + 2; }

CTypeInitialValueBase* CTypeString::ParseInitialValue(CLogicParseContextEx& context) const
{
    CExpr* expr = CExpr::ParseNewExpr(context);
    if (expr == nullptr) {
        context.SkipToBeforeLogicToken(';');
        return nullptr;
    }
    return new CTypeStringInitialValue(this, expr);
}

int CTypeString::CanAssignFrom(CTypeBase const* source) const
{
    CTypeBase const* target = source->GetTargetType();
    if (auto const* string = dynamic_cast<CTypeString const*>(target)) {
        // Wide characters do not fit narrow ones, while a narrow source may go into a wide string.
        // Lengths are compared in characters, so STRING[20] goes into WSTRING[80], but STRING[80]
        // does not go into STRING[20].
        if (string->m_bWide && !m_bWide)
            return TypeNotAssignable;
        return string->m_Size <= m_Size ? TypeAssignable : TypeNotAssignable;
    }
    // An elementary source is judged by its category alone, with no length comparison.
    if (dynamic_cast<CTypeElementary const*>(target) != nullptr)
        return target->IsTypeOf(ET_ANY_STRING) ? TypeAssignable : TypeNotAssignable;
    return TypeNotAssignable;
}

bool CTypeString::IsSameType(CTypeBase const* other) const
{
    auto const* string = other != nullptr ? dynamic_cast<CTypeString const*>(other->GetTargetType()) : nullptr;
    // Sameness is stricter than assignment: both the width and the exact length must agree.
    return string != nullptr && string->m_bWide == m_bWide && string->m_Size == m_Size;
}

void CTypeString::SaveDebugInformation(CBinaryOutput& out, unsigned short) const
{
    out << static_cast<unsigned char>(GetElementaryType()) << GetSize();
}
