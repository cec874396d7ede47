/*
 * Answers a batch read of properties by location, with one result slot per location linking the
 * three steps. Reading sets each slot's status from loading its location, processing reads only
 * the slots still marked valid, and the reply writes the slots in request order. A bad location
 * therefore costs its own entry and not the batch, whereas a count at the limit throws.
 */
#include "ClientReqPropertyRead.h"

#include <stdexcept>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ConfigurationLock.h"
#include "Database.h"
#include "TagManager.h"

ClientRequestMetadata const CClientReqPropertyRead::g_ReqMetadata_PropertyRead = {"Property Read", 29, MaxBodySize,
                                                                                 &CClientReqPropertyRead::Create};

CClientReqPropertyRead::CClientReqPropertyRead(CClientLink* link) : CClientReq(g_ReqMetadata_PropertyRead, link) {}

CClientReq* CClientReqPropertyRead::Create(CClientLink* link, uint16_t)
{
    return new CClientReqPropertyRead(link);
}

void CClientReqPropertyRead::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    uint32_t count = 0;
    in >> count;
    // Checked before the vectors are sized, so the count cannot drive a huge allocation: 65535
    // passes, 65536 throws.
    if (count >= MaxLocations)
        throw std::length_error("too many properties");
    m_Locations.assign(count, ClientTagPropertyLocation());
    m_Results.assign(count, CValueQualityTimestampStatus());
    for (uint32_t i = 0; i < count; ++i)
        m_Results[i].m_Status = static_cast<uint8_t>(m_Locations[i].LoadLocation(m_LinkVersion, in));
}

ClientRequestResult CClientReqPropertyRead::ProcessRequest()
{
    if (m_pTagDatabase == nullptr) {
        // Locations that failed to load keep their own status; only the valid ones become
        // ReadNoTag.
        for (CValueQualityTimestampStatus& result : m_Results)
            if (result.m_Status == CValueQualityTimestampStatus::StatusValid)
                result.m_Status = CDatabase::ReadNoTag;
        return ClientRequestComplete;
    }
    // One read lock for the whole batch: every value of the reply comes from
    // one configuration.
    CConfigurationReadLock lock(m_pTagDatabase->GetTagManager().GetConfigurationLock());
    for (size_t i = 0; i < m_Results.size(); ++i) {
        CValueQualityTimestampStatus& result = m_Results[i];
        if (result.m_Status != CValueQualityTimestampStatus::StatusValid)
            continue;
        // The outcome of the read replaces the load's status, so a slot that loaded well can still
        // end as a failure.
        result.m_Status = static_cast<uint8_t>(m_pTagDatabase->GetPropertyFromClientLocation(
            m_Locations[i], result.m_Value, result.m_Quality, &result.m_Timestamp));
    }
    return ClientRequestComplete;
}

bool CClientReqPropertyRead::BuildClientReply(CBinaryOutput& out)
{
    out << static_cast<uint32_t>(m_Results.size());
    for (CValueQualityTimestampStatus const& result : m_Results)
        result.SaveVQTS(m_LinkVersion, out);
    return true;
}
