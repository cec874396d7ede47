/*
 * Lets a client provoke link faults on purpose. Modes that act on the server or socket do so in
 * ProcessRequest, while those that damage the reply wait for PostProcessReply, which gets the
 * header and body CRC to alter. The right is checked first, so no mode takes effect without it.
 */
#include "ClientReqTestLink.h"

#include <algorithm>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ClientLink.h"
#include "ReqHeader.h"
#include "SecuritySettingsAccessRights.h"
#include "Server.h"

ClientRequestMetadata const CClientReqTestLink::g_ReqMetadata_TestLink = {"Test Link Mode", 4, 1024,
                                                                           &CClientReqTestLink::Create};

CClientReqTestLink::CClientReqTestLink(CClientLink* link) : CClientReq(g_ReqMetadata_TestLink, link) {}

CClientReq* CClientReqTestLink::Create(CClientLink* link, uint16_t)
{
    return new CClientReqTestLink(link);
}

void CClientReqTestLink::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    in >> m_Mode;
    // Only mode 0 has anything after the mode byte.
    if (m_Mode == ModeComment)
        in.ReadWString(MaxCommentCharacters, m_Comment);
}

ClientRequestResult CClientReqTestLink::ProcessRequest()
{
    // Closing sockets and writing into the log files is for those who may
    // configure the server.
    if (!m_pLink->GetClientAccessContext().m_Rights.HasPrivilege(0, CSecuritySettingsAccessRights::Configure)) {
        PrintError("*** '%s' needs the Configure right in zone A", GetTypeName());
        return ClientRequestFailure;
    }
    switch (m_Mode) {
    case ModeComment:
        // Control characters would forge or break log lines.
        m_Comment.erase(std::remove_if(m_Comment.begin(), m_Comment.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 32; }),
                        m_Comment.end());
        m_pServer->RecordTestCommentInLogFiles(m_Comment.c_str());
        m_pLink->SetLogLevel(1);
        return ClientRequestComplete;
    case ModeClose:
        m_pLink->CloseSocket(false);
        // The socket is closed, so the request fails instead of going on to a reply.
        return ClientRequestFailure;
    case ModeReset:
        m_pLink->CloseSocket(true);
        return ClientRequestFailure;
    // Modes 3 to 5 pass through here and are handled in PostProcessReply. An unknown mode also
    // completes and gets an undamaged reply that repeats it.
    default:
        return ClientRequestComplete;
    }
}

bool CClientReqTestLink::BuildClientReply(CBinaryOutput& out)
{
    out << m_Mode;
    return true;
}

void CClientReqTestLink::PostProcessReply(ReqHeader& header, uint16_t& replyCrc)
{
    switch (m_Mode) {
    case ModeBadHeaderCrc:
        // Inverting every bit guarantees a mismatch: 0x1234 becomes 0xEDCB.
        header.m_HeaderCrc = static_cast<uint16_t>(~header.m_HeaderCrc);
        break;
    case ModeWrongSequence:
        ++header.m_SequenceNumber;
        // Without a new CRC the client would see a damaged header rather than a wrong sequence
        // number.
        header.SetHeaderCrc();
        break;
    case ModeBadBodyCrc:
        replyCrc = static_cast<uint16_t>(~replyCrc);
        break;
    default:
        break;
    }
}
