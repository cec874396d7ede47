#pragma once

// Negotiate Version (type 1): the first request of every connection. Fixes
// the link version (the smaller of the client's and the server's), takes the
// client's data format settings and application identity, answers with the
// allowed logon methods and the server's redundancy state and partner, and
// asks for TLS once the reply is sent when the client wants it on its first
// request. Request and reply always use the UTF-8 string form.
#include <cstdint>
#include <string>

#include "ClientReq.h"
#include "DataFormatSettings.h"
#include "ServerState.h"

class SERVER_API CClientReqNegotiateVersion : public CClientReq {
public:
    static ClientRequestMetadata const g_ReqMetadata_NegotiateVersion;
    // Client versions from which the body carries these fields.
    static constexpr uint16_t SecureFlagVersion = 13;
    static constexpr uint16_t ApplicationVersion = 59;

    CClientReqNegotiateVersion(CClientLink* link, uint16_t serverVersion);
    static CClientReq* Create(CClientLink* link, uint16_t version);

    void ReadClientRequest(uint32_t length, CBinaryInput& in) override;
    ClientRequestResult ProcessRequest() override;
    bool BuildClientReply(CBinaryOutput& out) override;
    bool StartSecureMode() const override { return m_bStartSecureMode; }

private:
    uint16_t m_ServerVersion;
    uint16_t m_ClientVersion = 1;
    bool m_bSecureRequested = false;
    CDataFormatSettings m_DataFormatSettings;
    uint32_t m_ClientApplicationType = 0;
    std::string m_ClientApplicationName;
    uint16_t m_NegotiatedVersion = 1;
    bool m_bStartSecureMode = false;
    uint8_t m_AuthMethods = 0;
    ServerState m_ServerState;
    std::string m_FailOverServerName;
    std::string m_FailOverServerPort;
};
