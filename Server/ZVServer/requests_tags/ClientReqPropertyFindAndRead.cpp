/*
 * Looks up properties by name and reads their values in the same request, so a client needs no
 * location from an earlier Property Find. Each name yields a value, quality, timestamp and status
 * at the same index, and a failure affects only its own entry.
 */
#include "ClientReqPropertyFindAndRead.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ClientReqPropertyFind.h"
#include "ClientTagPropertyLocation.h"
#include "ConfigurationLock.h"
#include "Database.h"
#include "TagManager.h"
#include "TagPropertyLocation.h"

ClientRequestMetadata const CClientReqPropertyFindAndRead::g_ReqMetadata_PropertyFindAndRead = {
    "Property Find and Read", 60, MaxBodySize, &CClientReqPropertyFindAndRead::Create};

CClientReqPropertyFindAndRead::CClientReqPropertyFindAndRead(CClientLink* link)
    : CClientReq(g_ReqMetadata_PropertyFindAndRead, link)
{
}

CClientReq* CClientReqPropertyFindAndRead::Create(CClientLink* link, uint16_t)
{
    return new CClientReqPropertyFindAndRead(link);
}

void CClientReqPropertyFindAndRead::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    CClientReqPropertyFind::ReadPropertyNames(in, m_Names);
}

ClientRequestResult CClientReqPropertyFindAndRead::ProcessRequest()
{
    m_Results.assign(m_Names.size(), CValueQualityTimestampStatus());
    if (m_pTagDatabase == nullptr) {
        // Each entry needs an explicit status here, as the loop that normally sets it is not
        // reached.
        for (CValueQualityTimestampStatus& result : m_Results)
            result.m_Status = StatusNotFound;
        return ClientRequestComplete;
    }
    // One lock covers both look-up and read, so the configuration cannot change between finding a
    // location and using it.
    CConfigurationReadLock lock(m_pTagDatabase->GetTagManager().GetConfigurationLock());
    for (size_t i = 0; i < m_Names.size(); ++i) {
        CValueQualityTimestampStatus& result = m_Results[i];
        CTagPropertyLocation location;
        if (!m_pTagDatabase->FindPropertyLocation(m_Names[i], location)) {
            result.m_Status = StatusNotFound;
            continue;
        }
        // The read call takes a client location, so the one found by name is converted first.
        ClientTagPropertyLocation clientLocation;
        location.GetClientPropertyLocation(clientLocation);
        // A name that was found can still fail to be read; the status of the read goes to the
        // client as it is.
        result.m_Status = static_cast<uint8_t>(m_pTagDatabase->GetPropertyFromClientLocation(
            clientLocation, result.m_Value, result.m_Quality, &result.m_Timestamp));
    }
    return ClientRequestComplete;
}

bool CClientReqPropertyFindAndRead::BuildClientReply(CBinaryOutput& out)
{
    out << static_cast<uint32_t>(m_Results.size());
    // Failed entries are written in full too, unlike in Property Find, so the client tells them
    // apart by status.
    for (CValueQualityTimestampStatus const& result : m_Results)
        result.SaveVQTS(m_LinkVersion, out);
    return true;
}
