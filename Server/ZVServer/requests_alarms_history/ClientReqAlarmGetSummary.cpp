/*
 * Looks up one condition of one tag: the two names read from the request go to the tag database,
 * which fills m_Summary and logs into m_Errors for the reply to send.
 */
#include "ClientReqAlarmGetSummary.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ClientLink.h"
#include "Database.h"
#include "ErrorLog.h"

ClientRequestMetadata const CClientReqAlarmGetSummary::g_ReqMetadata_AlarmGetSummary = {
    "Alarm Get Summary", 65, 1024, &CClientReqAlarmGetSummary::Create};

CClientReqAlarmGetSummary::CClientReqAlarmGetSummary(CClientLink* link)
    : CClientReq(g_ReqMetadata_AlarmGetSummary, link)
{
}

CClientReq* CClientReqAlarmGetSummary::Create(CClientLink* link, uint16_t)
{
    return new CClientReqAlarmGetSummary(link);
}

void CClientReqAlarmGetSummary::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    in.ReadWString(MaxTagNameLength, m_TagName);
    in.ReadWString(MaxConditionNameLength, m_ConditionName);
}

ClientRequestResult CClientReqAlarmGetSummary::ProcessRequest()
{
    PrintInfo(RequestLogLevel, "AlarmGetSummary: %s.%s...", m_TagName.c_str(), m_ConditionName.c_str());
    CClientAccessContext const& context = m_pLink->GetClientAccessContext();
    // A local front for m_Errors: it is gone when this method returns, but the messages stay in
    // the member until the reply is built.
    CErrorLog errors(context.GetClientLocale(), &m_Errors);
    // Without a tag database the result is false and the message list gets nothing from here.
    m_bResult = m_pTagDatabase != nullptr &&
                m_pTagDatabase->GetAlarmSummary(context, m_TagName, m_ConditionName, m_Summary, errors);
    return ClientRequestComplete;
}

bool CClientReqAlarmGetSummary::BuildClientReply(CBinaryOutput& out)
{
    out << m_Errors << m_bResult;
    // The reader must test the bool first: after false nothing follows.
    if (m_bResult)
        m_Summary.SaveAlarmSummary(out);
    return true;
}
