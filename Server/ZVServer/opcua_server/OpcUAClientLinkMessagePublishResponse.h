#pragma once

// A Publish response is ready: posted by the subscription code to the link
// that received the Publish, which sends it with the request id of the MSG
// that carried it. A notification message that never reaches the client (the
// link has gone, or no longer waits for that request) goes back to its
// subscription for the next Publish: without Republish nothing else could
// bring it to the client.
#include <cstdint>

#include "OpcUAService.h"
#include "OpcUAServicePublish.h"
#include "OpcUASubscription.h"
#include "ZVServerExport.h"
#include "ZVTcpServerLinkMessage.h"

class SERVER_API OpcUAClientLinkMessagePublishResponse : public CZVTcpServerLinkMessage {
public:
    // Takes a reference on the service. The service result is set on the
    // link's thread, which alone writes the response header.
    // returnTo (a reference is taken) receives the notification message
    // back when the response is never sent.
    OpcUAClientLinkMessagePublishResponse(unsigned linkId, uint32_t secureChannelRequestId, OpcUAService* service,
                                          uint32_t serviceResult = 0, OpcUASubscription* returnTo = nullptr)
        : CZVTcpServerLinkMessage(linkId), m_SecureChannelRequestId(secureChannelRequestId), m_pService(service),
          m_ServiceResult(serviceResult), m_pReturnTo(returnTo)
    {
        m_pService->AddRef();
        if (m_pReturnTo != nullptr)
            m_pReturnTo->AddRef();
    }
    ~OpcUAClientLinkMessagePublishResponse() override
    {
        if (m_pReturnTo != nullptr) {
            if (!m_bSent)
                m_pReturnTo->ReturnUndelivered(static_cast<OpcUAServicePublish*>(m_pService)->TakeNotificationMessage());
            m_pReturnTo->Release();
        }
        m_pService->Release();
    }
    // The link has sent the response.
    void SetSent() { m_bSent = true; }

    uint32_t GetSecureChannelRequestId() const { return m_SecureChannelRequestId; }
    OpcUAService* GetService() const { return m_pService; }
    uint32_t GetServiceResult() const { return m_ServiceResult; }

private:
    uint32_t m_SecureChannelRequestId;
    OpcUAService* m_pService;
    uint32_t m_ServiceResult;
    OpcUASubscription* m_pReturnTo;
    bool m_bSent = false;
};
