/*
 * Answers one request for the properties of many tags. ReadClientRequest decodes the attribute
 * mask, the tag names and the property ids, ProcessRequest asks the database for each tag in turn,
 * and BuildClientReply writes the results. The steps share m_TagNames, m_PropertyIds and
 * m_Results, and m_Results keeps the order of the names, so the client matches answers by
 * position.
 */
#include "ClientReqReadMultipleTagProperties.h"

#include <stdexcept>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ClientLink.h"
#include "Database.h"
#include "ErrorLog.h"
#include "InputBytesLeft.h"

ClientRequestMetadata const CClientReqReadMultipleTagProperties::g_ReqMetadata_ReadMultipleTagProperties = {
    "Read Multiple Tag Properties", 33, MaxBodySize, &CClientReqReadMultipleTagProperties::Create};

CClientReqReadMultipleTagProperties::CClientReqReadMultipleTagProperties(CClientLink* link)
    : CClientReq(g_ReqMetadata_ReadMultipleTagProperties, link)
{
}

CClientReq* CClientReqReadMultipleTagProperties::Create(CClientLink* link, uint16_t)
{
    return new CClientReqReadMultipleTagProperties(link);
}

void CClientReqReadMultipleTagProperties::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    uint8_t attributes = 0;
    uint32_t tagCount = 0;
    in >> attributes >> tagCount;
    m_Attributes = static_cast<CTagPropertyList::PropertyAttributes>(attributes);
    // The counts come from the client, so each is checked against its limit and the bytes left
    // before memory is allocated for it.
    if (tagCount >= MaxTags)
        throw std::length_error("too many itemIDs");
    // Every name takes at least its length byte.
    RequireInputBytes(in, tagCount);
    m_TagNames.assign(tagCount, std::string());
    for (std::string& name : m_TagNames)
        in.ReadWString(MaxTagNameLength, name);
    uint32_t propertyCount = 0;
    in >> propertyCount;
    if (propertyCount > MaxProperties)
        throw std::length_error("too many properties");
    // Each id takes four bytes. The product is made in 64 bits because in 32 bits a count such as
    // 0x40000000 would give 0.
    RequireInputBytes(in, uint64_t(propertyCount) * 4);
    m_PropertyIds.assign(propertyCount, 0);
    for (uint32_t& id : m_PropertyIds)
        in >> id;
}

ClientRequestResult CClientReqReadMultipleTagProperties::ProcessRequest()
{
    // Sized before the database test, so that even without a database the reply has one entry for
    // each tag asked for.
    m_Results.assign(m_TagNames.size(), ReturnPropertySet());
    if (m_pTagDatabase == nullptr)
        return ClientRequestComplete;
    bool const withValues = (m_Attributes & CTagPropertyList::AttributeValue) != 0;
    CClientAccessContext const& context = m_pLink->GetClientAccessContext();
    for (size_t i = 0; i < m_TagNames.size(); ++i) {
        ReturnPropertySet& result = m_Results[i];
        // Per-tag failures travel only as the tag's success flag. A fresh
        // collector for each tag: the database judges success by the errors
        // counted, so one missing tag must not fail the tags after it.
        CErrorLogToNull errors;
        result.m_Properties = CTagPropertyList(m_Attributes);
        // The database takes the configuration read lock for each tag.
        result.m_bSuccess = m_pTagDatabase->GetTagPropertiesEx(
            context, m_TagNames[i], withValues, static_cast<unsigned>(m_PropertyIds.size()), m_PropertyIds.data(),
            result.m_Properties, errors);
    }
    return ClientRequestComplete;
}

bool CClientReqReadMultipleTagProperties::BuildClientReply(CBinaryOutput& out)
{
    // A failed tag sends its flag and no list. Three tags with the second missing give: 3, flag
    // and list, flag, flag and list.
    out << static_cast<uint32_t>(m_Results.size());
    for (ReturnPropertySet const& result : m_Results) {
        out << result.m_bSuccess;
        if (result.m_bSuccess)
            result.m_Properties.SavePropertyList(m_LinkVersion, out);
    }
    return true;
}
