/*
 * Lets a client poll for alarms by sequence number: the number and filter it sends go to the tag
 * database, which fills m_Report, and the reply is that report written for the link version.
 */
#include "ClientReqAlarmGetNewActive.h"

#include "BinaryInput.h"
#include "ClientLink.h"
#include "Database.h"

ClientRequestMetadata const CClientReqAlarmGetNewActive::g_ReqMetadata_AlarmGetNewActive = {
    "Alarm Get New Active", 85, MaxBodySize, &CClientReqAlarmGetNewActive::Create};

CClientReqAlarmGetNewActive::CClientReqAlarmGetNewActive(CClientLink* link)
    : CClientReq(g_ReqMetadata_AlarmGetNewActive, link)
{
}

CClientReq* CClientReqAlarmGetNewActive::Create(CClientLink* link, uint16_t)
{
    return new CClientReqAlarmGetNewActive(link);
}

void CClientReqAlarmGetNewActive::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    in >> m_LastSequenceNumber;
    m_Filter.LoadFilter(in);
}

ClientRequestResult CClientReqAlarmGetNewActive::ProcessRequest()
{
    // Without a tag database the request still completes, and the report goes out as it was
    // constructed.
    if (m_pTagDatabase != nullptr)
        m_pTagDatabase->GetNewActiveAlarms(m_pLink->GetClientAccessContext(), m_LastSequenceNumber, m_Filter,
                                           m_Report);
    return ClientRequestComplete;
}

bool CClientReqAlarmGetNewActive::BuildClientReply(CBinaryOutput& out)
{
    m_Report.SaveNewlyActiveAlarms(m_LinkVersion, out);
    return true;
}
