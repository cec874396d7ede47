/*
 * Has the database write a text report on what deleting a tag would involve, and returns it. The
 * tag name is the sole input, m_Report carries the text from processing to the reply, and no
 * change is noted.
 */
#include "ClientReqTagGetDeleteReport.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "Database.h"


ClientRequestMetadata const ClientReqTagGetDeleteReport::g_ReqMetadata_TagGetDeleteReport = {"Tag Get Delete Report", 73, MaxBodySize, &ClientReqTagGetDeleteReport::Create};

ClientReqTagGetDeleteReport::ClientReqTagGetDeleteReport(CClientLink* link) : ClientReqTag(g_ReqMetadata_TagGetDeleteReport, link) {}

CClientReq* ClientReqTagGetDeleteReport::Create(CClientLink* link, uint16_t)
{
    return new ClientReqTagGetDeleteReport(link);
}

void ClientReqTagGetDeleteReport::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    ReadTagName(in);
}

ClientRequestResult ClientReqTagGetDeleteReport::ProcessRequest()
{
    CErrorLog errors = MakeErrorLog();
    if (m_pTagDatabase == nullptr)
        RefuseRequest("The database is not in the Run state.");
    else
        m_bSuccess = m_pTagDatabase->GetDeleteTagReport(GetClientAccessContext(), m_TagName, m_Report, errors);
    return ClientRequestComplete;
}

bool ClientReqTagGetDeleteReport::BuildClientReply(CBinaryOutput& out)
{
    SaveSuccessFlagAndErrorLog(out);
    // The text follows the success block whatever the outcome; if no database was there to write
    // it, m_Report goes out as constructed.
    out << m_Report.GetString();
    return true;
}
