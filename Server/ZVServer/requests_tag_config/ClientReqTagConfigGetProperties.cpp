/*
 * Looks up one tag's properties, help link and summary in a single database call and keeps them in
 * members for the reply. BuildClientReply writes them whether or not the call succeeded, so
 * ProcessRequest has to run first.
 */
#include "ClientReqTagConfigGetProperties.h"

#include "BinaryOutput.h"
#include "Database.h"

ClientRequestMetadata const ClientReqTagConfigGetProperties::g_ReqMetadata_TagConfigGetProperties = {
    "Tag Get Config Properties", 26, 65536, &ClientReqTagConfigGetProperties::Create};

ClientReqTagConfigGetProperties::ClientReqTagConfigGetProperties(CClientLink* link)
    : ClientReqTag(g_ReqMetadata_TagConfigGetProperties, link)
{
}

CClientReq* ClientReqTagConfigGetProperties::Create(CClientLink* link, uint16_t)
{
    return new ClientReqTagConfigGetProperties(link);
}

void ClientReqTagConfigGetProperties::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    ReadTagName(in);
}

ClientRequestResult ClientReqTagConfigGetProperties::ProcessRequest()
{
    CErrorLog errors = MakeErrorLog();
    // The && skips the lookup without a database and makes the result false; the properties, help
    // link and summary then stay as constructed.
    m_bSuccess = m_pTagDatabase != nullptr &&
                 m_pTagDatabase->GetTagConfigProps(GetClientAccessContext(), m_TagName, m_Properties, m_HelpLink,
                                                   m_Summary, errors);
    return ClientRequestComplete;
}

bool ClientReqTagConfigGetProperties::BuildClientReply(CBinaryOutput& out)
{
    SaveSuccessFlagAndErrorLog(out);
    // The link version is passed on because the saved form may depend on it, as with the summary
    // below.
    m_Properties.Save(m_LinkVersion, out);
    out << m_HelpLink;
    // For link version 10 and below the reply ends with the help link.
    if (m_LinkVersion >= 11)
        m_Summary.SaveConfigSummary(m_LinkVersion, out);
    return true;
}
