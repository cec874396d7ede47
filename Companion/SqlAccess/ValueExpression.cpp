#include "ValueExpression.h"

#include "SqlAccessModule.h"
#include "SqlExecuteContext.h"
#include "SqlParseContext.h"
#include "SqlSemanticContext.h"

CValueExpression::~CValueExpression() = default;

bool CValueExpression::ParseValueExpression(CSqlParseContext& context)
{
    context.LogError(g_SqlAccessModule, SQL_MSG_EXECUTOR_NOT_AVAILABLE);
    return false;
}

bool CValueExpression::SemanticCheckExpression(CSqlSemanticContext& context, CSqlValueType const&)
{
    context.LogError(g_SqlAccessModule, SQL_MSG_EXECUTOR_NOT_AVAILABLE);
    return false;
}

bool CValueExpression::GetValue(CSqlExecuteContext& context, CSqlValue&)
{
    context.LogError(g_SqlAccessModule, SQL_MSG_EXECUTOR_NOT_AVAILABLE);
    return false;
}
