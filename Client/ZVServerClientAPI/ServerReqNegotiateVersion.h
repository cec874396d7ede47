#pragma once

// Negotiate Version (type 1): the first request of every connection. Sends
// the version the client asks for, its data format settings and its
// application identity; the reply gives the server's version (the link
// version is the smaller of the two), whether TLS starts now, the logon
// methods the server offers, and from version 57 on the server's redundancy
// state and partner.
#include <string>

#include "DataFormatSettings.h"
#include "ServerReq.h"
#include "ServerState.h"

class CLIENT_API CServerReqNegotiateVersion : public CServerReq {
public:
    static constexpr uint16_t Type = 1;
    // Versions from which the request or reply carries these fields.
    static constexpr uint16_t SecureFlagVersion = 13;
    static constexpr uint16_t ApplicationVersion = 59;
    // Server versions above which the reply carries these fields.
    static constexpr uint16_t ReplySecureAbove = 12;
    static constexpr uint16_t ReplyAuthenticationAbove = 35;
    static constexpr uint16_t ReplyServerStateAbove = 56;
    // Reply flags before a reply says otherwise: every method.
    static constexpr uint8_t DefaultAuthenticationFlags = 3;

    CServerReqNegotiateVersion(CDataFormatSettings const& settings, uint32_t applicationType,
                               std::string clientName, uint16_t requestedVersion);

    uint16_t GetType() const override { return Type; }
    char const* GetTypeName() const override { return "Negotiate Version"; }
    bool SaveRequest(uint16_t linkVersion, CBinaryOutput& out) override;
    bool LoadReply(uint16_t linkVersion, uint32_t length, CBinaryInput& in) override;
    bool StartSecureMode() const override { return m_bSecureMode; }

    uint16_t GetServerVersion() const { return m_ServerVersion; }
    uint16_t GetNegotiatedVersion() const { return m_NegotiatedVersion; }
    uint8_t GetAuthenticationFlags() const { return m_AuthenticationFlags; }
    bool ServerSupportsIntegratedAuthentication() const { return (m_AuthenticationFlags & 1) != 0; }
    ServerState const& GetServerState() const { return m_ServerState; }
    // The server is a standby: it said so in a reply of version 57 or later.
    bool ConnectionToStandbyServer() const;
    std::string const& GetStandbyServerName() const { return m_StandbyServerName; }
    std::string const& GetStandbyServerPort() const { return m_StandbyServerPort; }

private:
    CDataFormatSettings m_Settings;
    uint32_t m_ApplicationType;
    std::string m_ClientName;
    uint16_t m_RequestedVersion;
    uint16_t m_ServerVersion = 0;
    uint16_t m_NegotiatedVersion = 0;
    bool m_bSecureMode = false;
    uint8_t m_AuthenticationFlags = DefaultAuthenticationFlags;
    ServerState m_ServerState;
    std::string m_StandbyServerName;
    std::string m_StandbyServerPort;
};
