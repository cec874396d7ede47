/*
 * Switches one property of a tag between a local value and the template's. Processing passes the
 * flag to the database along with m_Value, which the reply then encodes for the client's link
 * version, so the client learns the outcome and the value from one exchange.
 */
#include "ClientReqTagTemplateSetPropOverride.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "Database.h"

ClientRequestMetadata const ClientReqTagTemplateSetPropOverride::g_ReqMetadata_TagTemplateSetPropOverride = {
    "Tag Template Set Prop Override", 80, 65536, &ClientReqTagTemplateSetPropOverride::Create};

ClientReqTagTemplateSetPropOverride::ClientReqTagTemplateSetPropOverride(CClientLink* link)
    : ClientReqTag(g_ReqMetadata_TagTemplateSetPropOverride, link)
{
}

CClientReq* ClientReqTagTemplateSetPropOverride::Create(CClientLink* link, uint16_t)
{
    return new ClientReqTagTemplateSetPropOverride(link);
}

void ClientReqTagTemplateSetPropOverride::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    ReadTagName(in);
    in.ReadWString(MaxPropertyNameLength, m_PropertyName);
    in >> m_bOverride;
}

ClientRequestResult ClientReqTagTemplateSetPropOverride::ProcessRequest()
{
    CErrorLog errors = MakeErrorLog();
    // The null test short-circuits, so without a database the result is false and no call is made.
    m_bSuccess = m_pTagDatabase != nullptr &&
                 m_pTagDatabase->SetTagConfigPropOverride(GetClientAccessContext(), m_TagName, m_PropertyName,
                                                          m_bOverride, m_Value, errors);
    if (m_bSuccess)
        NoteChangeMade();
    return ClientRequestComplete;
}

bool ClientReqTagTemplateSetPropOverride::BuildClientReply(CBinaryOutput& out)
{
    SaveSuccessFlagAndErrorLog(out);
    // Sent after a failure too; if the database was never called, this is the value as
    // default-constructed.
    m_Value.SaveValue(m_LinkVersion, out);
    return true;
}
