/*
 * Takes one value expression through parse, check and evaluation, in that order.
 * SqlSelectStatement does the work of each step. m_pExpression carries the tree between the calls,
 * and m_bChecked lets evaluation start only after a successful check.
 */
#include "ValueExpression.h"

#include "SqlAccessModule.h"
#include "SqlExecuteContext.h"
#include "SqlParseContext.h"
#include "SqlSemanticContext.h"
#include "SqlStatement.h"

CValueExpression::CValueExpression() = default;

// Defined here because the unique_ptr needs the complete SqlExpression to delete it, and the
// header only declares that type.
CValueExpression::~CValueExpression() = default;

bool CValueExpression::ParseValueExpression(CSqlParseContext& context)
{
    // A new parse voids the earlier check, so GetValue refuses the new tree until it is checked
    // too.
    m_bChecked = false;
    m_pExpression = SqlSelectStatement::ParseValueExpression(context);
    return m_pExpression != nullptr;
}

bool CValueExpression::SemanticCheckExpression(CSqlSemanticContext& context, CSqlValueType const& expected)
{
    m_bChecked = false;
    if (!m_pExpression) {
        context.LogError(g_SqlAccessModule, SQL_MSG_NOT_PREPARED);
        return false;
    }
    SqlSelectStatement noTable;
    if (!noTable.CheckValueExpression(*m_pExpression, context))
        return false;
    CSqlValueType const& type = m_pExpression->m_Type;
    if (!expected.IsUndefined() && !type.IsUndefined() && !type.CanCompareWith(expected)) {
        context.LogError(m_pExpression->m_Location, g_SqlAccessModule, SQL_MSG_TYPE_MISMATCH,
                         CValueType::GetTypeName(type.GetType(), false),
                         CValueType::GetTypeName(expected.GetType(), false));
        return false;
    }
    m_bChecked = true;
    return true;
}

bool CValueExpression::GetValue(CSqlExecuteContext& context, CSqlValue& value)
{
    if (!m_bChecked) {
        context.LogError(g_SqlAccessModule, SQL_MSG_NOT_PREPARED);
        return false;
    }
    return SqlSelectStatement::EvaluateValueExpression(*m_pExpression, context, value);
}
