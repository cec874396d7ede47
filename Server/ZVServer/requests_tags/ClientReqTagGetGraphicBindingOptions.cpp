/*
 * Answers how one tag may be bound into a graphic page, as seen from a reference tag. The two
 * names are read first, ProcessRequest has the database fill m_Options for the client's access
 * context and link version, and BuildClientReply sends the result.
 */
#include "ClientReqTagGetGraphicBindingOptions.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "Database.h"


ClientRequestMetadata const ClientReqTagGetGraphicBindingOptions::g_ReqMetadata_TagGetGraphicBindingOptions = {"Tag Get Graphic Binding Options", 67, MaxBodySize, &ClientReqTagGetGraphicBindingOptions::Create};

ClientReqTagGetGraphicBindingOptions::ClientReqTagGetGraphicBindingOptions(CClientLink* link) : ClientReqTag(g_ReqMetadata_TagGetGraphicBindingOptions, link) {}

CClientReq* ClientReqTagGetGraphicBindingOptions::Create(CClientLink* link, uint16_t)
{
    return new ClientReqTagGetGraphicBindingOptions(link);
}

void ClientReqTagGetGraphicBindingOptions::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    ReadTagName(in);
    // Follows the tag name in the body, so the two reads cannot be swapped. MaxTagNameLength
    // bounds it.
    in.ReadWString(MaxTagNameLength, m_ReferenceTagName);
}

ClientRequestResult ClientReqTagGetGraphicBindingOptions::ProcessRequest()
{
    CErrorLog errors = MakeErrorLog();
    if (m_pTagDatabase == nullptr)
        RefuseRequest("The database is not in the Run state.");
    else
        m_bSuccess = m_pTagDatabase->GetTagGraphicBindingOptions(GetClientAccessContext(), m_LinkVersion,
                                                                 m_ReferenceTagName, m_TagName, m_Options, errors);
    return ClientRequestComplete;
}

bool ClientReqTagGetGraphicBindingOptions::BuildClientReply(CBinaryOutput& out)
{
    SaveSuccessFlagAndErrorLog(out);
    // Not tied to m_bSuccess: after a refusal the options go out as they were constructed.
    m_Options.SaveGraphicBindingOptions(out);
    return true;
}
