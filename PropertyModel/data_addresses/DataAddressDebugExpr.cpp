/*
 * Holds a reference-counted watch expression as a data address. Copying, assignment and
 * destruction all go through Reset, which keeps the reference count balanced.
 */
#include "DataAddressDebugExpr.h"

#include "DebugExpr.h"
#include "LogicParseContext.h"
#include "OutputLog.h"

DataAddressDebugExpr::DataAddressDebugExpr(DataAddressDebugExpr const& other) : DataAddress(other)
{
    // The member is still null here, so this only adds a reference.
    Reset(other.m_pExpr);
}

DataAddressDebugExpr& DataAddressDebugExpr::operator=(DataAddressDebugExpr const& other)
{
    Reset(other.m_pExpr);
    return *this;
}

DataAddressDebugExpr::~DataAddressDebugExpr()
{
    Reset(nullptr);
}

void DataAddressDebugExpr::Reset(CDebugExpr* expr)
{
    // The new reference first, so that assigning an address to itself keeps
    // the expression alive.
    if (expr != nullptr)
        expr->AddRef();
    if (m_pExpr != nullptr)
        m_pExpr->Release();
    m_pExpr = expr;
}

bool DataAddressDebugExpr::ParseAddress(CTextInput& in, COutputLog& log)
{
    Reset(nullptr);
    CLogicParseContext context(&in, &log);
    // Stored directly, without Reset and its AddRef; the reference held from here on is released
    // by the next Reset.
    m_pExpr = CDebugExpr::ParseNewExpr(context);
    return m_pExpr != nullptr;
}

bool DataAddressDebugExpr::ParseAddress(CTextInput& in)
{
    COutputLogNull discard;
    return ParseAddress(in, discard);
}

void DataAddressDebugExpr::PrintAddressUsingDefaultPrecision(CTextOutput& out) const
{
    if (m_pExpr != nullptr)
        m_pExpr->Format(out);
}
