#pragma once

// The messages other threads post to a client link by its link id (through
// CZVTcpServer::PostLinkMessage); the link's OnLinkMessage tells them apart
// by class and deletes them.
#include <cstdint>
#include <string>

#include "BinaryOutputBuffer.h"
#include "ClientReq.h"
#include "ZVServerExport.h"
#include "ZVTcpServerLinkMessage.h"

class TaskQueueReq;

// A tag request that an asynchronous handler started has ended. Holds a
// reference on the task request (when there is one) until it is deleted.
class SERVER_API CClientLinkMessageTagComplete : public CZVTcpServerLinkMessage {
public:
    CClientLinkMessageTagComplete(uint32_t linkId, uint32_t extra, std::string const& tagName, uint8_t code,
                                  std::string const& errorText, TaskQueueReq* request);
    ~CClientLinkMessageTagComplete() override;

    uint32_t m_Extra;
    std::string m_TagName;
    uint8_t m_CompletionCode;
    std::string m_ErrorText;
    TaskQueueReq* m_pTaskQueueReq;
};

// The work-queue thread has run a queued request. Holds a reference on it.
class SERVER_API CClientLinkMessageWorkQueueRequestComplete : public CZVTcpServerLinkMessage {
public:
    CClientLinkMessageWorkQueueRequestComplete(uint32_t linkId, CClientReq* request, ClientRequestResult result);
    ~CClientLinkMessageWorkQueueRequestComplete() override;

    CClientReq* m_pRequest;
    ClientRequestResult m_Result;
};

// The security settings have changed: the link recomputes its rights.
class SERVER_API CClientLinkMessageSecurityChange : public CZVTcpServerLinkMessage {
public:
    explicit CClientLinkMessageSecurityChange(uint32_t linkId);
    ~CClientLinkMessageSecurityChange() override;
};

// The main server has answered a request this (standby) server routed to it:
// the complete reply body.
class SERVER_API ClientLinkMessageRoutedRequestComplete : public CZVTcpServerLinkMessage {
public:
    ClientLinkMessageRoutedRequestComplete(uint32_t linkId, BinaryOutputBuffer&& reply);
    ~ClientLinkMessageRoutedRequestComplete() override;

    BinaryOutputBuffer m_Reply;
    // The main server will not answer (the partner link failed): the
    // client's link closes instead of waiting for ever.
    bool m_bFailed = false;
};
