/*
 * Fetches the column metadata of one table tag. The request body is just the tag name; processing
 * lets the database fill m_Metadata, and the reply encodes that for the client's link version.
 * Nothing here notes a change, as the request only reads.
 */
#include "ClientReqTagDatabaseTableReadMetadata.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "Database.h"

ClientRequestMetadata const ClientReqTagDatabaseTableReadMetadata::g_ReqMetadata_TagDatabaseTableReadMetadata = {"Tag Database Table Read Metadata", 76, MaxBodySize, &ClientReqTagDatabaseTableReadMetadata::Create};

ClientReqTagDatabaseTableReadMetadata::ClientReqTagDatabaseTableReadMetadata(CClientLink* link) : ClientReqTag(g_ReqMetadata_TagDatabaseTableReadMetadata, link) {}

CClientReq* ClientReqTagDatabaseTableReadMetadata::Create(CClientLink* link, uint16_t)
{
    return new ClientReqTagDatabaseTableReadMetadata(link);
}

void ClientReqTagDatabaseTableReadMetadata::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    ReadTagName(in);
}

ClientRequestResult ClientReqTagDatabaseTableReadMetadata::ProcessRequest()
{
    CErrorLog errors = MakeErrorLog();
    if (m_pTagDatabase == nullptr)
        RefuseRequest("The database is not in the Run state.");
    else
        m_bSuccess = m_pTagDatabase->GetTagDatabaseTableMetadata(m_TagName, m_Metadata, errors);
    return ClientRequestComplete;
}

bool ClientReqTagDatabaseTableReadMetadata::BuildClientReply(CBinaryOutput& out)
{
    SaveSuccessFlagAndErrorLog(out);
    // The metadata is left out after a failure, so a client has to look at the success flag before
    // it reads on.
    if (m_bSuccess)
        m_Metadata.SaveDatabaseTableMetadata(m_LinkVersion, out);
    return true;
}
