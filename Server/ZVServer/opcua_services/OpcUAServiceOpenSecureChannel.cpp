/*
 * Opens or renews the secure channel of a client link. The requested mode has to fit the channel's
 * security policy, and for a secured channel the client's nonce and a fresh server nonce go to the
 * link, which makes the keys. The link also holds the state that tells a first open from a
 * renewal, and supplies the channel and token ids for the response. The print methods write both
 * messages out as text.
 */
#include "OpcUAServiceOpenSecureChannel.h"

#include <algorithm>
#include <string>

#include "OpcUAClientLink.h"
#include "TextOutput.h"

OpcUAServiceOpenSecureChannel::OpcUAServiceOpenSecureChannel(OpcUAClientLink* link, unsigned headerChannelId)
    : OpcUAServiceOf(link), m_HeaderChannelId(headerChannelId)
{
    // Both lifetimes start at the maximum; the response's is replaced only when a request
    // succeeds.
    m_Request.m_RequestedLifetime = MaxLifetimeMs;
    m_Response.m_SecurityToken.m_RevisedLifetime = MaxLifetimeMs;
}

char const* OpcUAServiceOpenSecureChannel::GetRequestTypeText() const
{
    // The type is a number sent by the client, so values outside the enumeration have to be
    // expected here.
    switch (m_Request.m_RequestType) {
    case Issue:
        return "Issue";
    case Renew:
        return "Renew";
    default:
        return "** Unknown **";
    }
}

char const* OpcUAServiceOpenSecureChannel::GetSecurityModeText() const
{
    switch (m_Request.m_SecurityMode) {
    case ModeNone:
        return "None";
    case ModeSign:
        return "Sign";
    case ModeSignAndEncrypt:
        return "Sign & Encrypt";
    default:
        return "** Unknown **";
    }
}

uint32_t OpcUAServiceOpenSecureChannel::ProcessServiceRequest(OpcUASession*)
{
    OpcUAClientLink* link = m_pLink;
    // The mode must be the one the endpoints offer with the channel's
    // policy: None with None, SignAndEncrypt with every other.
    std::string const& policy = link->GetChannelAlgorithm().m_SecurityPolicyUri;
    // A link with no policy URI set counts as None.
    bool const nonePolicy = policy.empty() || policy == OpcUAConnectionProtocol::SecurityPolicyUriNone;
    int32_t const mode = m_Request.m_SecurityMode;
    // ModeSign is refused under every policy: None expects ModeNone, and any other policy expects
    // ModeSignAndEncrypt.
    if (mode != (nonePolicy ? ModeNone : ModeSignAndEncrypt))
        return OpcUAServerStatus::Bad_SecurityModeRejected;
    if (mode != ModeNone) {
        unsigned const length = link->GetSecureChannelNonceLength();
        // The length is a minimum for the client: if the link asks for 32 bytes, 31 are refused
        // and 40 are passed on whole. The server's own nonce is requested at exactly that length.
        if (m_Request.m_ClientNonce.IsNull() || m_Request.m_ClientNonce.GetBytes().size() < length)
            return OpcUAServerStatus::Bad_SecurityChecksFailed;
        if (!m_Response.m_ServerNonce.SetRandomBytes(length))
            return OpcUAServerStatus::Bad_UnexpectedError;
        std::vector<uint8_t> const& client = m_Request.m_ClientNonce.GetBytes();
        std::vector<uint8_t> const& server = m_Response.m_ServerNonce.GetBytes();
        // Built from iterator ranges, so zero bytes inside a nonce do not cut the string short.
        if (!link->GenerateKeys(std::string(client.begin(), client.end()), std::string(server.begin(), server.end())))
            return OpcUAServerStatus::Bad_SecurityChecksFailed;
    } else {
        // No keys are made without security, so a fixed single byte serves as the nonce.
        m_Response.m_ServerNonce.SetBytes({1});
    }
    if (m_Request.m_RequestType == Issue && link->ReceivedFirstOPN())
        return OpcUAServerStatus::Bad_RequestTypeInvalid;
    if (m_Request.m_RequestType == Renew) {
        if (!link->ReceivedFirstOPN())
            return OpcUAServerStatus::Bad_RequestTypeInvalid;
        // A renewal must carry, in its message header, the id of the channel this link already
        // has.
        if (m_HeaderChannelId != link->GetSecurityChannelId())
            return OpcUAServerStatus::Bad_SecureChannelIdInvalid;
    }
    m_Response.m_ServerProtocolVersion = 0;
    m_Response.m_SecurityToken.m_ChannelId = link->GetSecurityChannelId();
    m_Response.m_SecurityToken.m_TokenId = link->GetNextTokenId();
    // Copied from the response header, whose timestamp must therefore be set before this method
    // runs.
    m_Response.m_SecurityToken.m_CreatedAt = m_ResponseHeader.m_Timestamp;
    // A shorter request is granted as it is; a longer one is cut to MaxLifetimeMs.
    m_Response.m_SecurityToken.m_RevisedLifetime = std::min(m_Request.m_RequestedLifetime, MaxLifetimeMs);
    return OpcUAServerStatus::Good;
}

void OpcUAServiceOpenSecureChannel::PrintServiceRequest(CTextOutput& out) const
{
    out.Print("ClientProtocolVersion: %d", static_cast<int>(m_Request.m_ClientProtocolVersion));
    out.PrintLine();
    out.Print("RequestType: %d (%s)", m_Request.m_RequestType, GetRequestTypeText());
    out.PrintLine();
    out.Print("SecurityMode: %d (%s)", m_Request.m_SecurityMode, GetSecurityModeText());
    out.PrintLine();
    out.Print("ClientNonce: ");
    m_Request.m_ClientNonce.PrintUAItem(out);
    out.PrintLine();
    // Printed as signed, so a value above 2147483647 shows as negative.
    out.Print("RequestedLifetime: %d", static_cast<int>(m_Request.m_RequestedLifetime));
    out.PrintLine();
}

void OpcUAServiceOpenSecureChannel::PrintServiceResponse(CTextOutput& out) const
{
    out.Print("ServerProtocolVersion: %d", static_cast<int>(m_Response.m_ServerProtocolVersion));
    out.PrintLine();
    out.Print("SecureChannelId: %d", static_cast<int>(m_Response.m_SecurityToken.m_ChannelId));
    out.PrintLine();
    out.Print("TokenId: %d", static_cast<int>(m_Response.m_SecurityToken.m_TokenId));
    out.PrintLine();
    // After a refused request this still shows the constructor's maximum, not a granted lifetime.
    out.Print("RevisedLifetime: %d", static_cast<int>(m_Response.m_SecurityToken.m_RevisedLifetime));
    out.PrintLine();
    out.Print("ServerNonce: ");
    m_Response.m_ServerNonce.PrintUAItem(out);
    out.PrintLine();
}
