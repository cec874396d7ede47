/*
 * Collects log files into m_Files and sends them after the success block. A tag name sends the
 * request to the database, while an empty one selects the server's own files, which need a right
 * checked beforehand. That right is looked up while reading and only tested in ProcessRequest.
 */
#include "ClientReqTagDataLogRetrieveAll.h"

#include <string>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "Database.h"
#include "ClientLink.h"
#include "OutputLogToFile.h"
#include "SecuritySettingsAccessRights.h"
#include "Server.h"
#include "ServerModule.h"
#include "ZVFilePath.h"

ClientRequestMetadata const ClientReqTagDataLogRetrieveAll::g_ReqMetadata_TagDataLogRetrieveAll = {"Tag Data Log Retrieve All", 75, MaxBodySize, &ClientReqTagDataLogRetrieveAll::Create};

ClientReqTagDataLogRetrieveAll::ClientReqTagDataLogRetrieveAll(CClientLink* link) : ClientReqTag(g_ReqMetadata_TagDataLogRetrieveAll, link) {}

CClientReq* ClientReqTagDataLogRetrieveAll::Create(CClientLink* link, uint16_t)
{
    return new ClientReqTagDataLogRetrieveAll(link);
}

void ClientReqTagDataLogRetrieveAll::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    ReadTagName(in);
    // Looked up for each request, though only an empty tag name makes use of it. A change of
    // rights after this point does not affect the request.
    m_bMayReadServerFiles =
        GetClientAccessContext().m_Rights.HasPrivilege(0, CSecuritySettingsAccessRights::Configure);
}

void ClientReqTagDataLogRetrieveAll::AddServerLogFiles()
{
    // With no server or no log folder nothing is added, and ProcessRequest still reports success
    // with no server files collected.
    if (m_pServer == nullptr || m_pServer->GetServerLogFolder().empty())
        return;
    CZVFilePath const folder(m_pServer->GetServerLogFolder());
    // The rotating server log names its own set of files.
    if (auto* file = dynamic_cast<COutputLogToFile*>(m_pServer->GetLogFile())) {
        // The client gets the lines logged so far, not only those written.
        file->Flush();
        std::string wildcard;
        file->GetLogFileWildCard(wildcard);
        m_Files.AddFilesFromWildCard(folder, wildcard);
    }
    // Kept outside the branch above, so the start summary is looked for even when the server log
    // is not a COutputLogToFile.
    m_Files.AddFilesFromWildCard(folder, "ServerStartSummary.log");
}

ClientRequestResult ClientReqTagDataLogRetrieveAll::ProcessRequest()
{
    CErrorLog errors = MakeErrorLog();
    if (m_TagName.empty()) {
        if (!m_bMayReadServerFiles) {
            errors.LogError(g_ServerModule, ZVSVR_MSG_NEEDS_CONFIGURE_IN_ZONE_0);
            m_bSuccess = false;
            return ClientRequestComplete;
        }
        AddServerLogFiles();
        m_bSuccess = true;
    } else if (m_pTagDatabase == nullptr) {
        RefuseRequest("The database is not in the Run state.");
    } else {
        m_bSuccess = m_pTagDatabase->TagDataLogRetrieveAll(m_TagName, m_Files, errors);
    }
    return ClientRequestComplete;
}

bool ClientReqTagDataLogRetrieveAll::BuildClientReply(CBinaryOutput& out)
{
    SaveSuccessFlagAndErrorLog(out);
    // Written after a failure too, so a file list follows the success block in either case.
    m_Files.SaveTagLogFiles(out);
    return true;
}
