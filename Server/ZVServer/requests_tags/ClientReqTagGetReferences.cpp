/*
 * Finds the places in the configuration that refer to one tag. The name read from the request goes
 * to the running database, which collects into m_References, and the reply sends that list after
 * the success block.
 */
#include "ClientReqTagGetReferences.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "Database.h"


ClientRequestMetadata const ClientReqTagGetReferences::g_ReqMetadata_TagGetReferences = {"Tag Get References", 71, MaxBodySize, &ClientReqTagGetReferences::Create};

ClientReqTagGetReferences::ClientReqTagGetReferences(CClientLink* link) : ClientReqTag(g_ReqMetadata_TagGetReferences, link) {}

CClientReq* ClientReqTagGetReferences::Create(CClientLink* link, uint16_t)
{
    return new ClientReqTagGetReferences(link);
}

void ClientReqTagGetReferences::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    ReadTagName(in);
}

ClientRequestResult ClientReqTagGetReferences::ProcessRequest()
{
    CErrorLog errors = MakeErrorLog();
    if (m_pTagDatabase == nullptr)
        RefuseRequest("The database is not in the Run state.");
    else
        m_bSuccess = m_pTagDatabase->FindTagReferences(m_TagName, m_References, errors);
    return ClientRequestComplete;
}

bool ClientReqTagGetReferences::BuildClientReply(CBinaryOutput& out)
{
    SaveSuccessFlagAndErrorLog(out);
    // Sent whatever m_bSuccess says, so a refused request ends with the list as it was
    // constructed.
    m_References.SaveCrossReferenceList(out);
    return true;
}
