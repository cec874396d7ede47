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
    // Takes a reference on the service. The service result is set on the
    // link's thread, which alone writes the response header.
    OpcUAClientLinkMessagePublishResponse(unsigned linkId, uint32_t secureChannelRequestId, OpcUAService* service,
                                          uint32_t serviceResult = 0)
        : CZVTcpServerLinkMessage(linkId), m_SecureChannelRequestId(secureChannelRequestId), m_pService(service),
          m_ServiceResult(serviceResult)
    {
        m_pService->AddRef();
    }
    ~OpcUAClientLinkMessagePublishResponse() override { m_pService->Release(); }

    uint32_t GetSecureChannelRequestId() const { return m_SecureChannelRequestId; }
    OpcUAService* GetService() const { return m_pService; }
    uint32_t GetServiceResult() const { return m_ServiceResult; }

private:
    uint32_t m_SecureChannelRequestId;
    OpcUAService* m_pService;
    uint32_t m_ServiceResult;
};
