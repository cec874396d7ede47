#pragma once

// A Publish response is ready: posted by the subscription code to the link
// that received the Publish, which sends it with the request id of the MSG
// that carried it.
#include <cstdint>

#include "OpcUAService.h"
#include "ZVServerExport.h"
#include "ZVTcpServerLinkMessage.h"

class SERVER_API OpcUAClientLinkMessagePublishResponse : public CZVTcpServerLinkMessage {
public:
    // Takes a reference on the service.
    OpcUAClientLinkMessagePublishResponse(unsigned linkId, uint32_t secureChannelRequestId, OpcUAService* service)
        : CZVTcpServerLinkMessage(linkId), m_SecureChannelRequestId(secureChannelRequestId), m_pService(service)
    {
        m_pService->AddRef();
    }
    ~OpcUAClientLinkMessagePublishResponse() override { m_pService->Release(); }

    uint32_t GetSecureChannelRequestId() const { return m_SecureChannelRequestId; }
    OpcUAService* GetService() const { return m_pService; }

private:
    uint32_t m_SecureChannelRequestId;
    OpcUAService* m_pService;
};
