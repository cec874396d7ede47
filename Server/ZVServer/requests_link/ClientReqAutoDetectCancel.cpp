/*
 * Has the link cancel its detection and carries the link's answer in m_bExisted from
 * ProcessRequest to BuildClientReply.
 */
#include "ClientReqAutoDetectCancel.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ClientLink.h"

ClientRequestMetadata const CClientReqAutoDetectCancel::g_ReqMetadata_AutoDetectCancel = {"Auto Detect Cancel", 48, MaxBodySize, &CClientReqAutoDetectCancel::Create};

CClientReqAutoDetectCancel::CClientReqAutoDetectCancel(CClientLink* link) : CClientReq(g_ReqMetadata_AutoDetectCancel, link) {}

CClientReq* CClientReqAutoDetectCancel::Create(CClientLink* link, uint16_t)
{
    return new CClientReqAutoDetectCancel(link);
}

void CClientReqAutoDetectCancel::ReadClientRequest(uint32_t, CBinaryInput&) {}

ClientRequestResult CClientReqAutoDetectCancel::ProcessRequest()
{
    // Having nothing to cancel is no failure: the request completes and the client gets false.
    m_bExisted = m_pLink->CancelAutoDetect();
    return ClientRequestComplete;
}

bool CClientReqAutoDetectCancel::BuildClientReply(CBinaryOutput& out)
{
    out << m_bExisted;
    return true;
}
