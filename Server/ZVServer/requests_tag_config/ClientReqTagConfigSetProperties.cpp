/*
 * Reads a tag name and a counted list of name and value pairs, then hands them all to the database
 * in one SetTagConfigProps call. Reading fills two parallel vectors, so entry i of m_Names belongs
 * to entry i of m_Values, and processing passes them on as plain arrays that share one count. The
 * reply carries just the outcome that processing left behind.
 */
#include "ClientReqTagConfigSetProperties.h"

#include <stdexcept>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "Database.h"

ClientRequestMetadata const ClientReqTagConfigSetProperties::g_ReqMetadata_TagConfigSetProperties = {
    "Tag Set Properties", 27, 65536, &ClientReqTagConfigSetProperties::Create};

ClientReqTagConfigSetProperties::ClientReqTagConfigSetProperties(CClientLink* link)
    : ClientReqTag(g_ReqMetadata_TagConfigSetProperties, link)
{
}

CClientReq* ClientReqTagConfigSetProperties::Create(CClientLink* link, uint16_t)
{
    return new ClientReqTagConfigSetProperties(link);
}

void ClientReqTagConfigSetProperties::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    ReadTagName(in);
    in >> m_PropertyCount;
    if (m_PropertyCount > MaxProperties)
        throw std::length_error("too many properties");
    // The count is signed, so the upper limit alone lets -1 through; cast to size_t for the resize
    // below, it would become the largest possible size.
    if (m_PropertyCount < 0)
        throw std::length_error("negative property count");
    m_Names.resize(static_cast<size_t>(m_PropertyCount));
    m_Values.resize(static_cast<size_t>(m_PropertyCount));
    for (int32_t i = 0; i < m_PropertyCount; ++i) {
        in.ReadWString(MaxPropertyNameLength, m_Names[static_cast<size_t>(i)]);
        if (!m_Values[static_cast<size_t>(i)].LoadValue(m_LinkVersion, in))
            throw std::runtime_error("invalid value encoding");
    }
}

ClientRequestResult ClientReqTagConfigSetProperties::ProcessRequest()
{
    if (m_PropertyCount == 0 || m_pTagDatabase == nullptr)
        return ClientRequestComplete;
    CErrorLog errors = MakeErrorLog();
    m_bSuccess = m_pTagDatabase->SetTagConfigProps(GetClientAccessContext(), m_TagName, m_PropertyCount,
                                                   m_Names.data(), m_Values.data(), errors);
    // A refused call must not be recorded as a change.
    if (m_bSuccess)
        NoteChangeMade();
    return ClientRequestComplete;
}

bool ClientReqTagConfigSetProperties::BuildClientReply(CBinaryOutput& out)
{
    SaveSuccessFlagAndErrorLog(out);
    return true;
}
