/*
 * Reports the state of a tag or, for an empty tag name, of the server itself. ProcessRequest picks
 * the source, and both write into m_Report, which BuildClientReply saves in the form of the
 * client's link version. The server's report needs no running database and grows as far as the
 * server object and database are present.
 */
#include "ClientReqTagGetStatus.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "Database.h"
#include "ClientLink.h"
#include "Server.h"
#include "TagDatabaseSummary.h"
#include "ServerArguments.h"

ClientRequestMetadata const ClientReqTagGetStatus::g_ReqMetadata_TagGetStatus = {"Tag Get Status", 35, MaxBodySize, &ClientReqTagGetStatus::Create};

ClientReqTagGetStatus::ClientReqTagGetStatus(CClientLink* link) : ClientReqTag(g_ReqMetadata_TagGetStatus, link) {}

CClientReq* ClientReqTagGetStatus::Create(CClientLink* link, uint16_t)
{
    return new ClientReqTagGetStatus(link);
}

// The version text of this server build.
static constexpr char g_ServerVersionText[] = "3.78 (20211130.3)";

void ClientReqTagGetStatus::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    ReadTagName(in);
}

void ClientReqTagGetStatus::GetServerStatus()
{
    m_Report.AddStatus("Server Version", "%s", g_ServerVersionText);
    // Without a server object the report ends after the version line.
    if (m_pServer == nullptr)
        return;
    CServerArguments const& arguments = m_pServer->GetServerArguments();
    std::string text;
    m_pServer->GetHostInformation().GetNetworkInfo().GetCommaSeparatedListOfHostNames(
        arguments.GetServerPortNumber(), text);
    m_Report.AddZVMovedString("Server Host Names", std::move(text));
    // A moved-from string is valid but its content is unspecified, so it is emptied before it is
    // filled again.
    text.clear();
    m_pServer->GetHostInformation().GetHostInformation().GetAllOSInformation(text);
    m_Report.AddZVMovedString("Operating System", std::move(text));
    std::string location;
    arguments.GetServerArgumentValue(ServerArgument::Location, location, "");
    // An unset location gives no line at all instead of a blank one.
    if (!location.empty())
        m_Report.AddZVMovedString("Location", std::move(location));
    TagDatabaseSummary summary;
    if (m_pTagDatabase != nullptr)
        m_pTagDatabase->GetTagDatabaseSummary(summary);
    // Goes into the same summary after the database's part. Without a database, the server's
    // samples are the only ones.
    m_pServer->GetServerSummary(summary);
    // Values pass through "%s", so a percent sign in one is printed and not taken as a format.
    for (TagDatabaseSummary::SampleValue const& sample : summary.GetSamples())
        m_Report.AddStatus(sample.m_Name.c_str(),
                           sample.m_IsError ? CTagStatusReport::StatusColour_Error : CTagStatusReport::StatusColour_Normal,
                           "%s", sample.m_Value.c_str());
}

ClientRequestResult ClientReqTagGetStatus::ProcessRequest()
{
    if (m_TagName.empty()) {
        GetServerStatus();
        return ClientRequestComplete;
    }
    CErrorLog errors = MakeErrorLog();
    if (m_pTagDatabase == nullptr)
        RefuseRequest("The database is not in the Run state.");
    else
        m_bSuccess = m_pTagDatabase->GetTagStatus(&GetClientAccessContext().GetDataFormatSettings(), m_TagName,
                                                  m_Report, errors);
    return ClientRequestComplete;
}

bool ClientReqTagGetStatus::BuildClientReply(CBinaryOutput& out)
{
    SaveSuccessFlagAndErrorLog(out);
    m_Report.SaveTagStatusReport(m_LinkVersion, out);
    return true;
}
