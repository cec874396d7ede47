/*
 * Supplies the menu a client shows for a tag. One m_Menu object serves both directions: it is
 * loaded from the request, filled in by the database, and saved as the reply.
 */
#include "ClientReqTagGetMenu.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "Database.h"

ClientRequestMetadata const ClientReqTagGetMenu::g_ReqMetadata_TagGetMenu = {"Tag Get Menu", 25, MaxBodySize,
                                                                           &ClientReqTagGetMenu::Create};

ClientReqTagGetMenu::ClientReqTagGetMenu(CClientLink* link) : ClientReqTag(g_ReqMetadata_TagGetMenu, link) {}

CClientReq* ClientReqTagGetMenu::Create(CClientLink* link, uint16_t)
{
    return new ClientReqTagGetMenu(link);
}

void ClientReqTagGetMenu::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    ReadTagName(in);
    // A client at version 63 sends no flag and one at 64 does. Reading it from the older client
    // would take a byte of the menu request that follows.
    if (m_LinkVersion > FlagAbove)
        in >> m_bFlag;
    m_Menu.LoadTagMenuRequest(m_LinkVersion, in);
}

ClientRequestResult ClientReqTagGetMenu::ProcessRequest()
{
    CErrorLog errors = MakeErrorLog();
    m_bSuccess = m_pTagDatabase != nullptr &&
                 m_pTagDatabase->GetTagMenu(GetClientAccessContext(), m_LinkVersion, m_TagName, m_bFlag, m_Menu,
                                            errors);
    return ClientRequestComplete;
}

bool ClientReqTagGetMenu::BuildClientReply(CBinaryOutput& out)
{
    SaveSuccessFlagAndErrorLog(out);
    m_Menu.SaveTagMenuReply(m_LinkVersion, out);
    return true;
}
