/*
 * Lets each registered driver type add its detection protocols to one list, holding the manager's
 * lock for the whole walk.
 */
#include "DriverManager.h"

#include "AutoDetectProtocols.h"
#include "DriverType.h"

void CDriverManager::EnumerateAutoDetectProtocols(CZVLocale const& locale, unsigned short version,
                                                  CAutoDetectProtocols& protocols) const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    for (CDriverType const* type : m_DriverTypes)
        type->EnumerateAutoDetectProtocols(locale, version, protocols);
}
