/*
 * Reads a tag name and a sequence number, lets the database fill m_DataLog from them, and sends
 * that log after the success block if the call succeeded.
 */
#include "ClientReqTagDataLogGetUpdates.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "Database.h"
#include "ClientLink.h"
#include "OutputLog.h"

ClientRequestMetadata const ClientReqTagDataLogGetUpdates::g_ReqMetadata_TagDataLogGetUpdates = {"Tag Data Log Get Updates", 56, MaxBodySize, &ClientReqTagDataLogGetUpdates::Create};

ClientReqTagDataLogGetUpdates::ClientReqTagDataLogGetUpdates(CClientLink* link) : ClientReqTag(g_ReqMetadata_TagDataLogGetUpdates, link), m_DataLog(0) {}

CClientReq* ClientReqTagDataLogGetUpdates::Create(CClientLink* link, uint16_t)
{
    return new ClientReqTagDataLogGetUpdates(link);
}

void ClientReqTagDataLogGetUpdates::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    ReadTagName(in);
    in >> m_LastMessageSequenceNumber;
}

ClientRequestResult ClientReqTagDataLogGetUpdates::ProcessRequest()
{
    CErrorLog errors = MakeErrorLog();
    if (m_pTagDatabase == nullptr) {
        RefuseRequest("The database is not in the Run state.");
        return ClientRequestComplete;
    }
    // Messages logged during the call go through errors into the list that the success block
    // carries.
    m_bSuccess = m_pTagDatabase->TagDataLogGetUpdates(m_TagName, m_LastMessageSequenceNumber, m_DataLog, errors);
    PrintInfo(2, "LastMessageSequenceNumber %u", m_LastMessageSequenceNumber);
    // The fetched messages are echoed to the server's log from level 2 on, with the client's time
    // zone passed along; a failed call echoes nothing.
    if (m_bSuccess && m_LogLevel > 1 && m_pLog != nullptr)
        m_DataLog.SendLogToOutputLog(&GetClientAccessContext().GetClientTimeZone(), *m_pLog);
    return ClientRequestComplete;
}

bool ClientReqTagDataLogGetUpdates::BuildClientReply(CBinaryOutput& out)
{
    SaveSuccessFlagAndErrorLog(out);
    // A failed request sends no data log at all, not an empty one.
    if (m_bSuccess)
        m_DataLog.SaveDataLog(out);
    return true;
}
