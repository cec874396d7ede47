/*
 * Checks, prints and emits the constant that initialises a string. SemanticCheck has to succeed
 * first: it folds the expression, converts it to STRING or WSTRING and stores it. Without a stored
 * value GetData leaves the buffer as it was and GetDeclaration prints the expression.
 */
#include "TypeStringInitialValue.h"

#include "Expr.h"
#include "LogicCompilerModule.h"
#include "LogicSemanticContext.h"
#include "TextOutput.h"
#include "TypeString.h"

CTypeStringInitialValue::~CTypeStringInitialValue() { delete m_pExpr; }

bool CTypeStringInitialValue::SemanticCheck(CLogicSemanticContext& context)
{
    // A recheck that fails must not leave the value of an earlier check behind.
    m_Value.ClearValue();
    CTypeBase const* type = nullptr;
    if (!m_pExpr->SemanticCheck(context, ET_UNDEFINED, type))
        return false;
    bool const wide = m_pString->IsWide();
    if (type == nullptr || !type->IsTypeOf(ET_ANY_STRING)) {
        std::string name = type != nullptr ? type->GetAbbreviatedTypeName() : std::string("???");
        context.LogError(m_pExpr->GetTextLocation(), g_LogicCompilerModule, LC_MSG_INITIALISING_CANNOT_CONVERT,
                         name.c_str(), wide ? "WSTRING" : "STRING");
        return false;
    }
    CValue value;
    if (!m_pExpr->GetConstantValue(context, LC_MSG_CONTEXT_TYPE_INITIAL_VALUE, value))
        return false;
    if (!value.ChangeType(context, m_pExpr->GetTextLocation(), wide ? ET_WSTRING : ET_STRING))
        return false;
    // The raw data starts with the 2-byte length word, so a WSTRING of three units has 8 raw
    // bytes: 8 - 2 = 6, and 6 / 2 = 3. Measured after the conversion, since the unit counted
    // depends on the string's kind.
    unsigned const raw = value.GetRawDataSize() - 2;
    unsigned const length = wide ? raw / 2 : raw;
    if (length > m_pString->GetStringSize()) {
        context.LogError(m_pExpr->GetTextLocation(), g_LogicCompilerModule, LC_MSG_INITIAL_VALUE_TOO_LONG, length);
        return false;
    }
    m_Value = value;
    return true;
}

void CTypeStringInitialValue::GetDeclaration(CTextOutput& out, bool expand) const
{
    if (expand && m_Value.IsDefined())
        m_Value.GetDeclaration(out);
    else
        m_pExpr->GetDeclaration(out, false);
}

void CTypeStringInitialValue::GetData(unsigned char* data, unsigned int size) const
{
    if (m_Value.IsDefined())
        m_Value.GetRawData(data, size);
}
