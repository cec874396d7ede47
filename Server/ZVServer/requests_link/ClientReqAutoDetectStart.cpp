/*
 * Starts a detection on the link with the parameters the client sends, if the client may
 * configure; the outcome and the messages are kept for the reply.
 */
#include "ClientReqAutoDetectStart.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ClientLink.h"
#include "ErrorLog.h"
#include "SecuritySettingsAccessRights.h"
#include "ServerModule.h"

ClientRequestMetadata const CClientReqAutoDetectStart::g_ReqMetadata_AutoDetectStart = {"Auto Detect Start", 46, MaxBodySize, &CClientReqAutoDetectStart::Create};

CClientReqAutoDetectStart::CClientReqAutoDetectStart(CClientLink* link) : CClientReq(g_ReqMetadata_AutoDetectStart, link) {}

CClientReq* CClientReqAutoDetectStart::Create(CClientLink* link, uint16_t)
{
    return new CClientReqAutoDetectStart(link);
}

void CClientReqAutoDetectStart::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    m_Parameters.ReadParameters(in, m_LinkVersion);
}

ClientRequestResult CClientReqAutoDetectStart::ProcessRequest()
{
    CClientAccessContext const& context = m_pLink->GetClientAccessContext();
    CErrorLog errors(context.GetClientLocale(), &m_Errors);
    // Tested against zone 0, as no tag is involved. A refusal completes rather than fails, so that
    // its message reaches the client in the reply; the link is not asked to start.
    if (!context.m_Rights.HasPrivilege(0, CSecuritySettingsAccessRights::Configure)) {
        errors.LogError(g_ServerModule, ZVSVR_MSG_NEEDS_CONFIGURE_IN_ZONE_0);
        return ClientRequestComplete;
    }
    m_bStarted = m_pLink->StartAutoDetect(m_Parameters, errors);
    return ClientRequestComplete;
}

bool CClientReqAutoDetectStart::BuildClientReply(CBinaryOutput& out)
{
    // The flag comes before the messages here, unlike in Alarm Get Summary.
    out << m_bStarted << m_Errors;
    return true;
}
