/*
 * Applies a client's changes to a data subscription owned by its link, then reads that
 * subscription from the tag database and serialises the answer. The subscription pointer is set
 * while the body is read, so ReadClientRequest must run before ProcessRequest.
 */
#include "ClientReqDataSubscriptionRead.h"

#include "BinaryInput.h"
#include "ClientLink.h"
#include "DataSubscriptionServer.h"
#include "Database.h"

ClientRequestMetadata const CClientReqDataSubscriptionRead::g_ReqMetadata_DataSubscriptionRead = {"Data Subscription Read", 53, MaxBodySize,
                                                                 &CClientReqDataSubscriptionRead::Create};

CClientReqDataSubscriptionRead::CClientReqDataSubscriptionRead(CClientLink* link) : CClientReq(g_ReqMetadata_DataSubscriptionRead, link) {}

CClientReq* CClientReqDataSubscriptionRead::Create(CClientLink* link, uint16_t)
{
    return new CClientReqDataSubscriptionRead(link);
}

void CClientReqDataSubscriptionRead::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    uint32_t id = 0;
    in >> id;
    m_pSubscription = m_pLink->FindCreateDataSubscription(id);
    m_pSubscription->LoadSubscriptionRequest(m_LinkVersion, in);
}

ClientRequestResult CClientReqDataSubscriptionRead::ProcessRequest()
{
    // Without a tag database no values are read, but the subscription still writes its reply
    // below.
    if (m_pTagDatabase != nullptr)
        m_pTagDatabase->ReadDataSubscription(m_pLink->GetClientAccessContext(), m_LinkVersion, m_pSubscription,
                                             m_LogLevel >= DetailLogLevel);
    // Written now, while the request still holds its link: the subscription
    // is the link's.
    m_pSubscription->SaveSubscriptionReply(m_LinkVersion, m_ReplyBuffer);
    return ClientRequestComplete;
}

bool CClientReqDataSubscriptionRead::BuildClientReply(CBinaryOutput&)
{
    // Nothing is left to write, as ProcessRequest has already put the reply in m_ReplyBuffer.
    return true;
}
