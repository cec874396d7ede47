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
    if (tagCount >= MaxTags)
        throw std::length_error("too many itemIDs");
    // Every name takes at least its length byte.
    RequireInputBytes(in, tagCount);
    m_TagNames.assign(tagCount, std::string());
    for (std::string& name : m_TagNames)
        in.ReadWString(MaxTagNameLength, name);
    uint32_t propertyCount = 0;
    in >> propertyCount;
    if (propertyCount > MaxProperties || uint64_t(tagCount) * propertyCount > MaxPropertyEntries)
        throw std::length_error("too many properties");
    RequireInputBytes(in, uint64_t(propertyCount) * 4);
    m_PropertyIds.assign(propertyCount, 0);
    for (uint32_t& id : m_PropertyIds)
        in >> id;
}

ClientRequestResult CClientReqReadMultipleTagProperties::ProcessRequest()
{
    // Written now, tag by tag, so that only one tag's list is held at a time.
    m_ReplyBuffer << static_cast<uint32_t>(m_TagNames.size());
    bool const withValues = (m_Attributes & CTagPropertyList::AttributeValue) != 0;
    for (std::string const& tagName : m_TagNames) {
        CTagPropertyList properties(m_Attributes);
        // Per-tag failures travel only as the tag's success flag. A fresh
        // collector for each tag: the database judges success by the errors
        // counted, so one missing tag must not fail the tags after it.
        CErrorLogToNull errors;
        // The database takes the configuration read lock for each tag.
        bool const success =
            m_pTagDatabase != nullptr &&
            m_pTagDatabase->GetTagPropertiesEx(m_pLink->GetClientAccessContext(), tagName, withValues,
                                               static_cast<unsigned>(m_PropertyIds.size()), m_PropertyIds.data(),
                                               properties, errors);
        m_ReplyBuffer << success;
        if (success)
            properties.SavePropertyList(m_LinkVersion, m_ReplyBuffer);
    }
    return ClientRequestComplete;
}

bool CClientReqReadMultipleTagProperties::BuildClientReply(CBinaryOutput&)
{
    return true;
}
