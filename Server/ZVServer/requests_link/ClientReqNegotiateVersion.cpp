/*
 * Settles how both ends talk from here on. ReadClientRequest parses the body by the client's own
 * version, since no link version is agreed yet. ProcessRequest then applies version, formats and
 * application identity to the link and collects the server's answers, which BuildClientReply
 * writes out.
 */
#include "ClientReqNegotiateVersion.h"

#include <algorithm>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ClientLink.h"
#include "Server.h"
#include "ServerStateManager.h"

ClientRequestMetadata const CClientReqNegotiateVersion::g_ReqMetadata_NegotiateVersion = {
    "Negotiate Version", 1, 65536, &CClientReqNegotiateVersion::Create};

CClientReqNegotiateVersion::CClientReqNegotiateVersion(CClientLink* link, uint16_t serverVersion)
    : CClientReq(g_ReqMetadata_NegotiateVersion, link), m_ServerVersion(serverVersion),
      m_DataFormatSettings(link->GetServer()->GetServerDataFormatSettings())
{
}

CClientReq* CClientReqNegotiateVersion::Create(CClientLink* link, uint16_t version)
{
    return new CClientReqNegotiateVersion(link, version);
}

void CClientReqNegotiateVersion::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    // Must come before any string is read.
    in.SetStringLengthMode(BinaryStringLengthUTF8);
    in >> m_ClientVersion;
    // A version 12 client sends no secure flag, versions 13 to 58 send it, and 59 adds the
    // application type and name. Fields not sent keep their defaults: not secure, type 0, empty
    // name.
    if (m_ClientVersion >= SecureFlagVersion)
        in >> m_bSecureRequested;
    m_DataFormatSettings.LoadDataFormatSettings(m_ClientVersion, in);
    if (m_ClientVersion >= ApplicationVersion) {
        m_ClientApplicationType = in.Read7BitEncodedInt();
        in >> m_ClientApplicationName;
    }
}

ClientRequestResult CClientReqNegotiateVersion::ProcessRequest()
{
    // A client at 60 and a server at 59 settle on 59.
    m_NegotiatedVersion = std::min(m_ClientVersion, m_ServerVersion);
    m_pLink->SetLinkVersion(m_NegotiatedVersion);
    m_pLink->SetDataFormatSettings(m_DataFormatSettings);
    m_pLink->SetClientApplicationType(m_ClientApplicationType, m_ClientApplicationName);
    m_AuthMethods = m_pServer->GetServerAuthMethods();
    ServerStateManager& manager = m_pServer->GetServerStateManager();
    m_ServerState = manager.GetState();
    m_FailOverServerName = manager.GetFailOverServerName();
    m_FailOverServerPort = manager.GetFailOverServerPort();
    // On any later request the wish for TLS is answered with false.
    m_bStartSecureMode = m_bSecureRequested && m_pLink->IsFirstRequest();
    PrintInfo(2, "Client version %hu, link version %hu%s", m_ClientVersion, m_NegotiatedVersion,
              m_bStartSecureMode ? ", secure" : "");
    return ClientRequestComplete;
}

bool CClientReqNegotiateVersion::BuildClientReply(CBinaryOutput& out)
{
    out.SetStringLengthMode(BinaryStringLengthUTF8);
    // The server's own version goes out, not the negotiated one; the client can take the same
    // minimum.
    out << m_ServerVersion << m_bStartSecureMode << m_AuthMethods;
    m_ServerState.SaveServerState(out);
    out << m_FailOverServerName << m_FailOverServerPort;
    return true;
}
