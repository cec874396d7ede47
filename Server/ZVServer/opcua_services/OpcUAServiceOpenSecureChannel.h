#pragma once

// OpenSecureChannel: issues the first security token of the link's channel
// and renews it. Built and run by the link when the connection protocol has
// accepted the asymmetric security header.
#include "OpcUAService.h"
#include "OpcUAServiceMessages.h"

class SERVER_API OpcUAServiceOpenSecureChannel
    : public OpcUAServiceOf<OpcUAOpenSecureChannelRequest, OpcUAOpenSecureChannelResponse> {
public:
    static constexpr uint32_t MaxLifetimeMs = 3600000;
    enum RequestType : int32_t { Issue = 0, Renew = 1 };
    enum SecurityMode : int32_t { ModeNone = 1, ModeSign = 2, ModeSignAndEncrypt = 3 };

    // headerChannelId: the secure channel id of the message header.
    OpcUAServiceOpenSecureChannel(OpcUAClientLink* link, unsigned headerChannelId);

    uint32_t GetTokenId() const { return m_Response.m_SecurityToken.m_TokenId; }
    uint32_t GetRevisedLifetime() const { return m_Response.m_SecurityToken.m_RevisedLifetime; }
    char const* GetRequestTypeText() const;
    char const* GetSecurityModeText() const;

protected:
    uint32_t ProcessServiceRequest(OpcUASession* session) override;
    void PrintServiceRequest(CTextOutput& out) const override;
    void PrintServiceResponse(CTextOutput& out) const override;

private:
    unsigned m_HeaderChannelId;
};
