/*
 * Renders the link's current user and rights as text for a client to show. The text is complete
 * when ProcessRequest ends, so the reply gives the access as it was at that moment.
 */
#include "ClientReqQueryClientAccess.h"

#include "BinaryOutput.h"
#include "ClientLink.h"
#include "TextOutputString.h"

ClientRequestMetadata const CClientReqQueryClientAccess::g_ReqMetadata_QueryClientAccess = {
    "Query Client Access", 70, 256, &CClientReqQueryClientAccess::Create};

CClientReqQueryClientAccess::CClientReqQueryClientAccess(CClientLink* link)
    : CClientReq(g_ReqMetadata_QueryClientAccess, link)
{
}

CClientReq* CClientReqQueryClientAccess::Create(CClientLink* link, uint16_t)
{
    return new CClientReqQueryClientAccess(link);
}

void CClientReqQueryClientAccess::ReadClientRequest(uint32_t, CBinaryInput&) {}

ClientRequestResult CClientReqQueryClientAccess::ProcessRequest()
{
    CClientAccessContext const& context = m_pLink->GetClientAccessContext();
    CTextOutputString text;
    // The name goes in as an argument, so a percent sign in it is not taken as a format.
    text.Print("%s", context.GetCurrentUserName().c_str());
    text.PrintLine();
    context.m_Rights.PrintRights(text);
    m_Access = text.MoveString();
    return ClientRequestComplete;
}

bool CClientReqQueryClientAccess::BuildClientReply(CBinaryOutput& out)
{
    out << m_Access;
    return true;
}
