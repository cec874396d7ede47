/*
 * Lists the children of one folder. The folder's name is read, the running database fills m_List,
 * and the list is saved in the form of the client's link version.
 */
#include "ClientReqTagList.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "Database.h"

ClientRequestMetadata const ClientReqTagList::g_ReqMetadata_TagList = {"Tag List", 22, MaxBodySize,
                                                                     &ClientReqTagList::Create};

ClientReqTagList::ClientReqTagList(CClientLink* link) : ClientReqTag(g_ReqMetadata_TagList, link) {}

CClientReq* ClientReqTagList::Create(CClientLink* link, uint16_t)
{
    return new ClientReqTagList(link);
}

void ClientReqTagList::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    ReadTagName(in);
}

ClientRequestResult ClientReqTagList::ProcessRequest()
{
    CErrorLog errors = MakeErrorLog();
    // Without a database the call is skipped, and the reply carries the list as constructed.
    m_bSuccess = m_pTagDatabase != nullptr && m_pTagDatabase->ListTag(m_TagName, m_List, errors);
    return ClientRequestComplete;
}

bool ClientReqTagList::BuildClientReply(CBinaryOutput& out)
{
    SaveSuccessFlagAndErrorLog(out);
    m_List.Save(m_LinkVersion, out);
    return true;
}
