#pragma once

// An SQL value expression on its own, such as a column's default value:
// parsed from text, checked against the type it must give, then evaluated.
// Each step returns false after logging its errors to the context.
//
// The expression reads no table: a column name is refused at the check.
// Its value has the expression's own type (1 is a DINT whatever the column).
#include <memory>

#include "SqlAccessExport.h"

class CSqlExecuteContext;
class CSqlParseContext;
class CSqlSemanticContext;
class CSqlValue;
class CSqlValueType;
struct SqlExpression;

class SQL_ACCESS_API CValueExpression {
public:
    CValueExpression();
    CValueExpression(CValueExpression const&) = delete;
    CValueExpression& operator=(CValueExpression const&) = delete;
    virtual ~CValueExpression();

    bool ParseValueExpression(CSqlParseContext& context);
    bool SemanticCheckExpression(CSqlSemanticContext& context, CSqlValueType const& expected);
    bool GetValue(CSqlExecuteContext& context, CSqlValue& value);

private:
    std::unique_ptr<SqlExpression> m_pExpression;
    bool m_bChecked = false;
};
