/*
 * Asks the database to write a tag's configuration as text and returns that text with a summary.
 * The constructor presets the requested version from the database, reading replaces it only when
 * the link version carries the field, and processing limits the result before the copy.
 */
#include "ClientReqTagCopyConfig.h"

#include <algorithm>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "Database.h"

ClientRequestMetadata const ClientReqTagCopyConfig::g_ReqMetadata_TagCopyConfig = {
    "Tag Copy Config", 24, 65536, &ClientReqTagCopyConfig::Create};

ClientReqTagCopyConfig::ClientReqTagCopyConfig(CClientLink* link)
    : ClientReqTag(g_ReqMetadata_TagCopyConfig, link),
      m_RequestedVersion(m_pTagDatabase != nullptr ? m_pTagDatabase->GetVersion() : 0)
{
}

CClientReq* ClientReqTagCopyConfig::Create(CClientLink* link, uint16_t)
{
    return new ClientReqTagCopyConfig(link);
}

void ClientReqTagCopyConfig::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    ReadTagName(in);
    if (m_LinkVersion > 46)
        in >> m_bIncludeData;
    if (m_LinkVersion >= 54)
        in >> m_RequestedVersion;
}

ClientRequestResult ClientReqTagCopyConfig::ProcessRequest()
{
    if (m_pTagDatabase == nullptr)
        return ClientRequestComplete;
    // With the database at 50, a client asking for 60 gets 50 and one asking for 40 gets 40.
    unsigned const version = std::min<unsigned>(m_RequestedVersion, m_pTagDatabase->GetVersion());
    CErrorLog errors = MakeErrorLog();
    m_bSuccess = m_pTagDatabase->CopyContent(m_TagName, version, m_bIncludeData, m_Text, m_Summary, errors);
    return ClientRequestComplete;
}

bool ClientReqTagCopyConfig::BuildClientReply(CBinaryOutput& out)
{
    SaveSuccessFlagAndErrorLog(out);
    // Sent after a failed copy too, so the layout depends on the link version alone.
    out << m_Text.GetString();
    if (m_LinkVersion >= 11)
        m_Summary.SaveConfigSummary(m_LinkVersion, out);
    return true;
}
