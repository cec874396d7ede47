/*
 * Serves three questions about one tag's properties: which it has, their values for given ids, and
 * their names for given ids. The kind read from the request selects the branch in all three steps,
 * and each kind has its own result member. Ids and results are matched by position.
 */
#include "ClientReqTagProperties.h"

#include <stdexcept>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "Database.h"
#include "InputBytesLeft.h"

ClientRequestMetadata const ClientReqTagProperties::g_ReqMetadata_TagProperties = {
    "Tag Properties", 31, MaxBodySize, &ClientReqTagProperties::Create};

ClientReqTagProperties::ClientReqTagProperties(CClientLink* link) : ClientReqTag(g_ReqMetadata_TagProperties, link) {}

CClientReq* ClientReqTagProperties::Create(CClientLink* link, uint16_t)
{
    return new ClientReqTagProperties(link);
}

void ClientReqTagProperties::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    ReadTagName(in);
    in >> m_Kind;
    switch (m_Kind) {
    // This kind asks for all properties, so its body ends here without a count.
    case KindQueryProperties:
        return;
    case KindGetValues:
    case KindLookupNames:
        break;
    default:
        throw std::invalid_argument("invalid request type");
    }
    uint32_t count = 0;
    in >> count;
    if (count >= MaxProperties)
        throw std::length_error("too many properties");
    // Checked before the vector is sized: 1,000 ids need 4,000 more bytes in the body, and a count
    // the body cannot back allocates nothing.
    RequireInputBytes(in, uint64_t(count) * 4);
    m_Ids.assign(count, 0);
    for (uint32_t& id : m_Ids)
        in >> id;
}

ClientRequestResult ClientReqTagProperties::ProcessRequest()
{
    if (m_pTagDatabase == nullptr)
        return ClientRequestComplete;
    CErrorLog errors = MakeErrorLog();
    auto const count = static_cast<unsigned>(m_Ids.size());
    switch (m_Kind) {
    case KindQueryProperties:
        m_bSuccess = m_pTagDatabase->QueryTagProperties(GetClientAccessContext(), m_TagName, m_Properties, errors);
        break;
    case KindGetValues:
        // The database gets bare pointers and a count, so there must be one slot for each id
        // before the call.
        m_Values.assign(count, CValue());
        m_bSuccess = m_pTagDatabase->GetTagProperties(m_TagName, count, m_Ids.data(), m_Values.data(), errors);
        break;
    // Only KindLookupNames gets here, since reading throws on an unknown kind.
    default:
        m_Names.assign(count, std::string());
        m_bSuccess = m_pTagDatabase->LookupTagProperties(m_TagName, count, m_Ids.data(), m_Names.data(), errors);
        break;
    }
    return ClientRequestComplete;
}

bool ClientReqTagProperties::BuildClientReply(CBinaryOutput& out)
{
    SaveSuccessFlagAndErrorLog(out);
    // A failed request ends after the success block, without even a count.
    if (!m_bSuccess)
        return true;
    switch (m_Kind) {
    case KindQueryProperties:
        m_Properties.SavePropertyList(m_LinkVersion, out);
        break;
    case KindGetValues:
        out << static_cast<uint32_t>(m_Values.size());
        for (CValue const& value : m_Values)
            value.SaveValue(m_LinkVersion, out);
        break;
    default:
        out << static_cast<uint32_t>(m_Names.size());
        for (std::string const& name : m_Names)
            out << name;
        break;
    }
    return true;
}
