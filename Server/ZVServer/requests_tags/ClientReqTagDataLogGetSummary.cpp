/*
 * Reads a tag name, has the database fill in the summary and last sequence number, and replies
 * with the success block followed by both values if that worked.
 */
#include "ClientReqTagDataLogGetSummary.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "Database.h"

ClientRequestMetadata const ClientReqTagDataLogGetSummary::g_ReqMetadata_TagDataLogGetSummary = {"Tag Data Log Get Summary", 55, MaxBodySize, &ClientReqTagDataLogGetSummary::Create};

ClientReqTagDataLogGetSummary::ClientReqTagDataLogGetSummary(CClientLink* link) : ClientReqTag(g_ReqMetadata_TagDataLogGetSummary, link) {}

CClientReq* ClientReqTagDataLogGetSummary::Create(CClientLink* link, uint16_t)
{
    return new ClientReqTagDataLogGetSummary(link);
}

void ClientReqTagDataLogGetSummary::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    ReadTagName(in);
}

ClientRequestResult ClientReqTagDataLogGetSummary::ProcessRequest()
{
    CErrorLog errors = MakeErrorLog();
    if (m_pTagDatabase == nullptr) {
        // Leaves the success flag false and the text in the error list, so the client learns the
        // reason from the success block.
        RefuseRequest("The database is not in the Run state.");
        return ClientRequestComplete;
    }
    m_bSuccess = m_pTagDatabase->TagDataLogGetSummary(m_TagName, m_Summary, m_LastMessageSequenceNumber, errors);
    PrintInfo(2, "Summary '%s', LastMessageSequenceNumber %u", m_Summary.c_str(), m_LastMessageSequenceNumber);
    return ClientRequestComplete;
}

bool ClientReqTagDataLogGetSummary::BuildClientReply(CBinaryOutput& out)
{
    SaveSuccessFlagAndErrorLog(out);
    // On failure the reply ends after the success block, so the client must test the flag before
    // reading further.
    if (m_bSuccess)
        out << m_Summary << static_cast<uint32_t>(m_LastMessageSequenceNumber);
    return true;
}
