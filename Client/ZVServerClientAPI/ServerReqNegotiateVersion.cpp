/*
 * Opens the version handshake. The requested version decides which fields the request carries,
 * while the server's own version decides which ones LoadReply expects.
 */
#include "ServerReqNegotiateVersion.h"

#include <algorithm>

#include "BinaryInput.h"
#include "BinaryOutput.h"

CServerReqNegotiateVersion::CServerReqNegotiateVersion(CDataFormatSettings const& settings, uint32_t applicationType,
                                                       std::string clientName, uint16_t requestedVersion)
    : m_Settings(settings), m_ApplicationType(applicationType), m_ClientName(std::move(clientName)),
      m_RequestedVersion(requestedVersion)
{
}

bool CServerReqNegotiateVersion::SaveRequest(uint16_t, CBinaryOutput& out)
{
    // The server reads the fields that the requested version carries.
    out << m_RequestedVersion;
    if (m_RequestedVersion >= SecureFlagVersion)
        out << true;
    // Written in the requested version, not the link version passed in, to match the fields around
    // it.
    m_Settings.SaveDataFormatSettings(m_RequestedVersion, out);
    if (m_RequestedVersion >= ApplicationVersion) {
        out.Write7BitEncodedInt(static_cast<int>(m_ApplicationType));
        out << m_ClientName;
    }
    return true;
}

bool CServerReqNegotiateVersion::LoadReply(uint16_t, uint32_t, CBinaryInput& in)
{
    in >> m_ServerVersion;
    // Requested 40 and server 57 gives 40, yet the reply still holds the state fields, since the
    // tests below look at the server version.
    m_NegotiatedVersion = std::min(m_ServerVersion, m_RequestedVersion);
    if (m_ServerVersion > ReplySecureAbove)
        in >> m_bSecureMode;
    if (m_ServerVersion > ReplyAuthenticationAbove)
        in >> m_AuthenticationFlags;
    if (m_ServerVersion > ReplyServerStateAbove) {
        m_ServerState.LoadServerState(in);
        in >> m_StandbyServerName >> m_StandbyServerPort;
    }
    m_bComplete = true;
    return true;
}

bool CServerReqNegotiateVersion::ConnectionToStandbyServer() const
{
    // Goes by the negotiated version, so it is false before a reply and for a client that
    // requested 56 or less.
    return m_NegotiatedVersion > ReplyServerStateAbove && !m_ServerState.IsMainState();
}
