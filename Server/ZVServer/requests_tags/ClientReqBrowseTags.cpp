/*
 * Lists the tags of a folder that pass a filter sent by the client. Reading takes the folder name
 * and the filter, processing has the database collect matches in m_Tags, and the reply writes the
 * result flag, the messages and the list.
 */
#include "ClientReqBrowseTags.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ClientLink.h"
#include "Database.h"
#include "ErrorLog.h"

ClientRequestMetadata const CClientReqBrowseTags::g_ReqMetadata_BrowseTags = {"Browse Tags", 66, 65536,
                                                                 &CClientReqBrowseTags::Create};

CClientReqBrowseTags::CClientReqBrowseTags(CClientLink* link) : CClientReq(g_ReqMetadata_BrowseTags, link) {}

CClientReq* CClientReqBrowseTags::Create(CClientLink* link, uint16_t)
{
    return new CClientReqBrowseTags(link);
}

void CClientReqBrowseTags::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    in.ReadWString(MaxFolderNameLength, m_FolderName);
    m_Filter.LoadFilter(m_LinkVersion, in);
}

ClientRequestResult CClientReqBrowseTags::ProcessRequest()
{
    // The log is tied to m_Errors and the client's locale, and the reply sends m_Errors.
    CErrorLog errors(m_pLink->GetClientAccessContext().GetClientLocale(), &m_Errors);
    // The tag database takes its configuration read lock itself.
    m_bResult = m_pTagDatabase != nullptr && m_pTagDatabase->ListTagsOfType(m_FolderName, m_Filter, m_Tags, errors);
    return ClientRequestComplete;
}

bool CClientReqBrowseTags::BuildClientReply(CBinaryOutput& out)
{
    out << m_bResult << m_Errors;
    // The list follows whatever the result flag says.
    m_Tags.Save(m_LinkVersion, out);
    return true;
}
