#pragma once

// An SQL value expression on its own, such as a column's default value:
// parsed from text, checked against the type it must give, then evaluated.
// Each step returns false after logging its errors to the context.
//
// This build has no SQL executor yet: every step fails with
// SQL_MSG_EXECUTOR_NOT_AVAILABLE, so no caller mistakes an expression it
// could not read for a value.
#include "SqlAccessExport.h"

class CSqlExecuteContext;
class CSqlParseContext;
class CSqlSemanticContext;
class CSqlValue;
class CSqlValueType;

class SQL_ACCESS_API CValueExpression {
public:
    CValueExpression() = default;
    CValueExpression(CValueExpression const&) = delete;
    CValueExpression& operator=(CValueExpression const&) = delete;
    virtual ~CValueExpression();

    bool ParseValueExpression(CSqlParseContext& context);
    bool SemanticCheckExpression(CSqlSemanticContext& context, CSqlValueType const& expected);
    bool GetValue(CSqlExecuteContext& context, CSqlValue& value);
};
