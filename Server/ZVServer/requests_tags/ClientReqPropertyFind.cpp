/*
 * Turns a list of property names into client locations with their metadata, one result per name in
 * request order. The names are read first, resolved together under one configuration read lock,
 * then written out with the details of those found. The name reader is static because Property
 * Find and Read has the same body.
 */
#include "ClientReqPropertyFind.h"

#include <stdexcept>

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ConfigurationLock.h"
#include "Database.h"
#include "TagManager.h"

ClientRequestMetadata const CClientReqPropertyFind::g_ReqMetadata_PropertyFind = {"Property Find", 28, MaxBodySize,
                                                                                 &CClientReqPropertyFind::Create};

CClientReqPropertyFind::CClientReqPropertyFind(CClientLink* link) : CClientReq(g_ReqMetadata_PropertyFind, link) {}

CClientReq* CClientReqPropertyFind::Create(CClientLink* link, uint16_t)
{
    return new CClientReqPropertyFind(link);
}

void CClientReqPropertyFind::ReadPropertyNames(CBinaryInput& in, std::vector<std::string>& names)
{
    uint32_t count = 0;
    in >> count;
    // Checked before the loop, so 65535 names are the most accepted and 65536 already throws.
    if (count >= MaxNames)
        throw std::length_error("too many properties");
    // Grown while reading: a count the body cannot hold fails at its end.
    names.clear();
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        in.ReadWString(MaxNameLength, name);
        names.push_back(std::move(name));
    }
}

void CClientReqPropertyFind::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    ReadPropertyNames(in, m_Names);
}

ClientRequestResult CClientReqPropertyFind::ProcessRequest()
{
    // Sized before the database test, so that without a database each name is still answered, as
    // not found.
    m_Results.assign(m_Names.size(), ReturnProperty());
    if (m_pTagDatabase == nullptr)
        return ClientRequestComplete;
    CConfigurationReadLock lock(m_pTagDatabase->GetTagManager().GetConfigurationLock());
    for (size_t i = 0; i < m_Names.size(); ++i) {
        ReturnProperty& result = m_Results[i];
        // The order matters, since the metadata look-up needs the location found just before it. A
        // name whose metadata cannot be read counts as not found, even though its location may be
        // filled in.
        result.m_bFound = m_pTagDatabase->FindClientPropertyLocation(m_Names[i], result.m_Location) &&
                          m_pTagDatabase->GetMetadataFromClientLocation(result.m_Location, result.m_FieldType,
                                                                        result.m_TagName, result.m_WriteCommand,
                                                                        result.m_ExtraValue) == CDatabase::ReadOk;
    }
    return ClientRequestComplete;
}

bool CClientReqPropertyFind::BuildClientReply(CBinaryOutput& out)
{
    out << static_cast<uint32_t>(m_Results.size());
    for (ReturnProperty const& result : m_Results) {
        out << result.m_bFound;
        // A missing name takes up just its bool, so a reader must test that before expecting more
        // fields.
        if (!result.m_bFound)
            continue;
        result.m_Location.SaveLocation(m_LinkVersion, out);
        result.m_FieldType.SaveFieldType(out);
        out << result.m_TagName << result.m_WriteCommand;
        result.m_ExtraValue.SaveValue(m_LinkVersion, out);
    }
    return true;
}
