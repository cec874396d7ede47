/*
 * Collects what the driver manager offers for automatic detection into m_Protocols and writes it
 * out. Both steps get the same link version, so the catalogue is gathered and saved for the same
 * client version.
 */
#include "ClientReqAutoDetectGetProtocols.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ClientLink.h"
#include "DriverManager.h"

ClientRequestMetadata const CClientReqAutoDetectGetProtocols::g_ReqMetadata_AutoDetectGetProtocols = {"Auto Detect Get Protocols", 44, MaxBodySize, &CClientReqAutoDetectGetProtocols::Create};

CClientReqAutoDetectGetProtocols::CClientReqAutoDetectGetProtocols(CClientLink* link) : CClientReq(g_ReqMetadata_AutoDetectGetProtocols, link) {}

CClientReq* CClientReqAutoDetectGetProtocols::Create(CClientLink* link, uint16_t)
{
    return new CClientReqAutoDetectGetProtocols(link);
}

void CClientReqAutoDetectGetProtocols::ReadClientRequest(uint32_t, CBinaryInput&) {}

ClientRequestResult CClientReqAutoDetectGetProtocols::ProcessRequest()
{
    // Without a driver manager the request still completes, and the catalogue is sent as it was
    // constructed.
    if (CDriverManager const* manager = m_pLink->GetDriverManager())
        manager->EnumerateAutoDetectProtocols(m_pLink->GetClientAccessContext().GetClientLocale(), m_LinkVersion,
                                              m_Protocols);
    return ClientRequestComplete;
}

bool CClientReqAutoDetectGetProtocols::BuildClientReply(CBinaryOutput& out)
{
    m_Protocols.SaveAutoDetectProtocols(m_LinkVersion, out);
    return true;
}
