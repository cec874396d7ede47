/*
 * Replaces the link's data format settings during a session, without negotiating again. The new
 * settings are read into the request first and reach the link only in ProcessRequest.
 */
#include "ClientReqUpdateDataFormatSettings.h"

#include "ClientLink.h"

ClientRequestMetadata const ClientReqUpdateDataFormatSettings::g_ReqMetadata_UpdateDataFormatSettings = {
    "Update Data Format Settings", 78, 65536, &ClientReqUpdateDataFormatSettings::Create};

// Starts from the link's current settings, which the load then works on.
ClientReqUpdateDataFormatSettings::ClientReqUpdateDataFormatSettings(CClientLink* link)
    : CClientReq(g_ReqMetadata_UpdateDataFormatSettings, link),
      m_DataFormatSettings(link->GetClientAccessContext().GetDataFormatSettings())
{
}

CClientReq* ClientReqUpdateDataFormatSettings::Create(CClientLink* link, uint16_t)
{
    return new ClientReqUpdateDataFormatSettings(link);
}

void ClientReqUpdateDataFormatSettings::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    // The layout follows the link version already agreed.
    m_DataFormatSettings.LoadDataFormatSettings(m_LinkVersion, in);
}

ClientRequestResult ClientReqUpdateDataFormatSettings::ProcessRequest()
{
    m_pLink->SetDataFormatSettings(m_DataFormatSettings);
    return ClientRequestComplete;
}

bool ClientReqUpdateDataFormatSettings::BuildClientReply(CBinaryOutput&)
{
    return true;
}
