/*
 * Resolves a list of names against the history index. ProcessRequest prepares one reply per name,
 * marked as not historic, and upgrades those the index knows; BuildClientReply writes them in the
 * same order. As the replies do not repeat the names here, position is what links an answer to its
 * question.
 */
#include "ClientReqHisdataValidateName.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "Database.h"
#include "HistoricDataIndex.h"
#include "ZVScopedLock.h"

ClientRequestMetadata const CClientReqHisdataValidateName::g_ReqMetadata_HisdataValidateName = {
    "Hisdata Validate Names", 50, MaxBodySize, &CClientReqHisdataValidateName::Create};

CClientReqHisdataValidateName::CClientReqHisdataValidateName(CClientLink* link)
    : CClientReq(g_ReqMetadata_HisdataValidateName, link)
{
}

CClientReq* CClientReqHisdataValidateName::Create(CClientLink* link, uint16_t)
{
    return new CClientReqHisdataValidateName(link);
}

void CClientReqHisdataValidateName::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    in.ReadWStringArray(MaxNames, MaxNameLength, m_Names);
}

ClientRequestResult CClientReqHisdataValidateName::ProcessRequest()
{
    m_Replies.assign(m_Names.size(), CHisdataValidateNameReply());
    // Set before the database test, so that without a tag database each name still gets its
    // answer.
    for (CHisdataValidateNameReply& reply : m_Replies)
        reply.m_Status = CHisdataValidateNameReply::StatusNotHistoricItem;
    if (m_pTagDatabase == nullptr)
        return ClientRequestComplete;
    CHistoricDataIndex& index = m_pTagDatabase->GetHistoricDataStore().GetIndex();
    // The historian's thread changes the index meanwhile.
    CZVScopedLock lock(index.GetHistoricCS());
    auto reply = m_Replies.begin();
    for (std::string const& name : m_Names) {
        uint32_t id = 0;
        if (index.FindHistoricId(name, id)) {
            reply->m_Status = CHisdataValidateNameReply::StatusHistoricItem;
            reply->m_ServerHistoricId = id;
            // An id may come without attributes: the name still counts as historic, and its reply
            // keeps the default data type and scale.
            if (HistoricTagAttributes const* attributes = index.FindHistoricTagAttributes(id)) {
                reply->m_DataType = attributes->m_Type;
                reply->m_Scale = attributes->m_Scale;
            }
        }
        // Advances for unknown names too; otherwise later answers would slide onto the wrong
        // names. With A unknown and B known, B's id must land in the second reply.
        ++reply;
    }
    return ClientRequestComplete;
}

bool CClientReqHisdataValidateName::BuildClientReply(CBinaryOutput& out)
{
    out << static_cast<uint32_t>(m_Replies.size());
    for (CHisdataValidateNameReply const& reply : m_Replies)
        reply.SaveValidateNameReply(m_LinkVersion, out);
    return true;
}
