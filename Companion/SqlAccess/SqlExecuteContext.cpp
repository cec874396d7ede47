/*
 * Holds what an execution runs with and looks up its bound parameter values; the pointers are kept
 * as given, so their objects must outlive the context, while the time-zone name is copied.
 */
#include "SqlExecuteContext.h"

#include "SqlValue.h"

CSqlExecuteContext::CSqlExecuteContext(CDataFormatSettings const* settings, std::string const& timeZoneName,
                                       COutputLog* log)
    : CErrorLog(log), m_pSettings(settings), m_TimeZoneName(timeZoneName)
{
}

CSqlExecuteContext::~CSqlExecuteContext() = default;

CSqlExecuteContextEx::CSqlExecuteContextEx(CDataFormatSettings const* settings, std::string const& timeZoneName,
                                           COutputLog* log, CTagCommandList* tagCommands,
                                           int32_t typesMappedToVarChar, bool allowUnsigned)
    : CSqlExecuteContext(settings, timeZoneName, log), m_pTagCommands(tagCommands),
      m_TypesMappedToVarChar(typesMappedToVarChar), m_bAllowUnsigned(allowUnsigned)
{
}

CSqlExecuteContextEx::~CSqlExecuteContextEx() = default;

CSqlValue const* CSqlExecuteContext::GetParameterValue(uint32_t index) const
{
    // The address points into the bound vector, so it holds until that vector is resized or
    // destroyed.
    return m_pParameters != nullptr && index < m_pParameters->size() ? &(*m_pParameters)[index] : nullptr;
}
