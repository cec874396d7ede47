/*
 * Parses, owns and prints a JSONata expression, replacing the previous one on each parse.
 */
#include "DataAddressJSONataExpr.h"

#include "JSONParseContext.h"
#include "JSONataExpr.h"
#include "OutputLog.h"

DataAddressJSONataExpr::~DataAddressJSONataExpr()
{
    delete m_pExpr;
}

bool DataAddressJSONataExpr::ParseAddress(CTextInput& in)
{
    delete m_pExpr;
    // Cleared at once, because a failed parse returns early and the destructor would otherwise
    // delete the old expression again.
    m_pExpr = nullptr;
    COutputLogNull discard;
    JSONParseContext context(&in, &discard);
    auto* expr = new JSONataExpr;
    if (!expr->ParseJSONataExpr(context)) {
        delete expr;
        return false;
    }
    m_pExpr = expr;
    return true;
}

void DataAddressJSONataExpr::PrintAddressUsingDefaultPrecision(CTextOutput& out) const
{
    if (m_pExpr != nullptr)
        m_pExpr->FormatJSONataExpr(out);
}
