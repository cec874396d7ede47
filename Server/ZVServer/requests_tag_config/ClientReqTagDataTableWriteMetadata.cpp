/*
 * Carries a table's column metadata from the client to the database. Reading decodes it into
 * m_Metadata in the form of the client's link version, processing passes it on under the client's
 * access context, and the reply reports just the outcome.
 */
#include "ClientReqTagDataTableWriteMetadata.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "Database.h"

ClientRequestMetadata const ClientReqTagDataTableWriteMetadata::g_ReqMetadata_TagDataTableWriteMetadata = {"Tag Database Table Write Metadata", 77, MaxBodySize, &ClientReqTagDataTableWriteMetadata::Create};

ClientReqTagDataTableWriteMetadata::ClientReqTagDataTableWriteMetadata(CClientLink* link) : ClientReqTag(g_ReqMetadata_TagDataTableWriteMetadata, link) {}

CClientReq* ClientReqTagDataTableWriteMetadata::Create(CClientLink* link, uint16_t)
{
    return new ClientReqTagDataTableWriteMetadata(link);
}

void ClientReqTagDataTableWriteMetadata::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    ReadTagName(in);
    m_Metadata.LoadDatabaseTableMetadata(m_LinkVersion, in);
}

ClientRequestResult ClientReqTagDataTableWriteMetadata::ProcessRequest()
{
    CErrorLog errors = MakeErrorLog();
    // The null test comes first because the other branch calls through the pointer; without a
    // database the decoded metadata goes unused.
    if (m_pTagDatabase == nullptr)
        RefuseRequest("The database is not in the Run state.");
    else
        m_bSuccess =
            m_pTagDatabase->SetTagDatabaseTableMetadata(GetClientAccessContext(), m_TagName, m_Metadata, errors);
    // Only a write the database accepted is noted as a change.
    if (m_bSuccess)
        NoteChangeMade();
    return ClientRequestComplete;
}

bool ClientReqTagDataTableWriteMetadata::BuildClientReply(CBinaryOutput& out)
{
    SaveSuccessFlagAndErrorLog(out);
    return true;
}
