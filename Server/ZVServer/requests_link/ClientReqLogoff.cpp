/*
 * Passes the logoff on to the link, which owns the user's logon; the request itself keeps no
 * state.
 */
#include "ClientReqLogoff.h"

#include "ClientLink.h"

ClientRequestMetadata const CClientReqLogoff::g_ReqMetadata_Logoff = {"User Logoff", 58, 256,
                                                                      &CClientReqLogoff::Create};

CClientReqLogoff::CClientReqLogoff(CClientLink* link) : CClientReq(g_ReqMetadata_Logoff, link) {}

CClientReq* CClientReqLogoff::Create(CClientLink* link, uint16_t)
{
    return new CClientReqLogoff(link);
}

void CClientReqLogoff::ReadClientRequest(uint32_t, CBinaryInput&) {}

ClientRequestResult CClientReqLogoff::ProcessRequest()
{
    // No outcome is looked at, so the client gets the same empty reply whether or not a user was
    // logged on.
    m_pLink->LogoffUserNameAndPassword();
    return ClientRequestComplete;
}

bool CClientReqLogoff::BuildClientReply(CBinaryOutput&)
{
    return true;
}
