/*
 * Sends the SQL data source catalog unless the client's copy matches in both link version and
 * change time. The comparison is made while the reply is built, so ProcessRequest has nothing to
 * do.
 */
#include "ClientReqSqlGetMetadata.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "Database.h"
#include "SqlDataSourceList.h"

ClientRequestMetadata const CClientReqSqlGetMetadata::g_ReqMetadata_SqlGetMetadata = {
    "SQL Get Metadata", 49, 256, &CClientReqSqlGetMetadata::Create};

CClientReqSqlGetMetadata::CClientReqSqlGetMetadata(CClientLink* link) : CClientReq(g_ReqMetadata_SqlGetMetadata, link)
{
}

CClientReq* CClientReqSqlGetMetadata::Create(CClientLink* link, uint16_t)
{
    return new CClientReqSqlGetMetadata(link);
}

void CClientReqSqlGetMetadata::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    in >> m_bHasCache;
    // Without a cache the cached version stays 0, which differs from any nonzero link version, so
    // the catalog is sent.
    if (m_bHasCache)
        in >> m_CachedLinkVersion >> m_CachedTimestamp;
}

ClientRequestResult CClientReqSqlGetMetadata::ProcessRequest()
{
    return ClientRequestComplete;
}

bool CClientReqSqlGetMetadata::BuildClientReply(CBinaryOutput& out)
{
    // Without a tag database there is no list to send: an empty one.
    CSqlDataSourceList empty;
    CSqlDataSourceList const& sources = m_pTagDatabase != nullptr ? m_pTagDatabase->GetSqlDataSourceList() : empty;
    bool const changed =
        m_CachedLinkVersion != m_LinkVersion || m_CachedTimestamp != sources.GetLastChangeTime();
    out << changed;
    if (changed) {
        // The client gets the version and timestamp in the order in which ReadClientRequest
        // expects them back.
        out << m_LinkVersion << sources.GetLastChangeTime();
        sources.Save(out, m_LinkVersion);
    }
    return true;
}
