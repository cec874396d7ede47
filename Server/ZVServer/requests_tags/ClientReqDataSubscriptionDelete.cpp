/*
 * Ends one of the link's data subscriptions by the id the client sent, keeping the link's answer
 * as the reply.
 */
#include "ClientReqDataSubscriptionDelete.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ClientLink.h"

ClientRequestMetadata const CClientReqDataSubscriptionDelete::g_ReqMetadata_DataSubscriptionDelete = {"Data Subscription Delete", 54, 256,
                                                                 &CClientReqDataSubscriptionDelete::Create};

CClientReqDataSubscriptionDelete::CClientReqDataSubscriptionDelete(CClientLink* link) : CClientReq(g_ReqMetadata_DataSubscriptionDelete, link) {}

CClientReq* CClientReqDataSubscriptionDelete::Create(CClientLink* link, uint16_t)
{
    return new CClientReqDataSubscriptionDelete(link);
}

void CClientReqDataSubscriptionDelete::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    in >> m_SubscriptionId;
}

ClientRequestResult CClientReqDataSubscriptionDelete::ProcessRequest()
{
    // An id the link cannot delete is no request error: the request still completes, and the
    // client learns the outcome from the bool alone.
    m_bDeleted = m_pLink->DeleteDataSubscription(m_SubscriptionId);
    return ClientRequestComplete;
}

bool CClientReqDataSubscriptionDelete::BuildClientReply(CBinaryOutput& out)
{
    out << m_bDeleted;
    return true;
}
