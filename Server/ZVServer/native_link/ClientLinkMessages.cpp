/*
 * Constructs and destroys the messages that tell a client link about work finished or settings
 * changed elsewhere. The two that point to a request take a reference when built and give it back
 * when deleted, so the request stays alive between posting and handling. The others hold no
 * request: one carries just the link id, the other also a reply buffer moved into it.
 */
#include "ClientLinkMessages.h"

#include "TaskQueueReq.h"

CClientLinkMessageTagComplete::CClientLinkMessageTagComplete(uint32_t linkId, uint32_t extra,
                                                             std::string const& tagName, uint8_t code,
                                                             std::string const& errorText, TaskQueueReq* request)
    : CZVTcpServerLinkMessage(linkId), m_Extra(extra), m_TagName(tagName), m_CompletionCode(code),
      m_ErrorText(errorText), m_pTaskQueueReq(request)
{
    // The task request may be null; the destructor makes the same test, which keeps the counts
    // balanced.
    if (m_pTaskQueueReq != nullptr)
        m_pTaskQueueReq->AddRef();
}

CClientLinkMessageTagComplete::~CClientLinkMessageTagComplete()
{
    if (m_pTaskQueueReq != nullptr)
        m_pTaskQueueReq->Release();
}

CClientLinkMessageWorkQueueRequestComplete::CClientLinkMessageWorkQueueRequestComplete(uint32_t linkId,
                                                                                       CClientReq* request,
                                                                                       ClientRequestResult result)
    : CZVTcpServerLinkMessage(linkId), m_pRequest(request), m_Result(result)
{
    // Here the request must not be null.
    m_pRequest->AddRef();
}

CClientLinkMessageWorkQueueRequestComplete::~CClientLinkMessageWorkQueueRequestComplete()
{
    m_pRequest->Release();
}

CClientLinkMessageSecurityChange::CClientLinkMessageSecurityChange(uint32_t linkId)
    : CZVTcpServerLinkMessage(linkId)
{
}

CClientLinkMessageSecurityChange::~CClientLinkMessageSecurityChange() = default;

ClientLinkMessageRoutedRequestComplete::ClientLinkMessageRoutedRequestComplete(uint32_t linkId,
                                                                               BinaryOutputBuffer&& reply)
    : CZVTcpServerLinkMessage(linkId), m_Reply(std::move(reply))
{
}

ClientLinkMessageRoutedRequestComplete::~ClientLinkMessageRoutedRequestComplete() = default;
