/*
 * Tells a client whether a position is a folder, tag or property, according to the bits of its
 * mask. The tests run under the configuration read lock and can only set the shared result to
 * true, so one success is enough.
 */
#include "ClientReqPropertyCheckBrowsePosition.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ClientReqPropertyBrowse.h"
#include "ConfigurationLock.h"
#include "Database.h"
#include "DatabaseTag.h"
#include "TagManager.h"
#include "TagPropertyLocation.h"

ClientRequestMetadata const CClientReqPropertyCheckBrowsePosition::g_ReqMetadata_PropertyCheckBrowsePosition = {
    "Property Check Browse Position", 32, MaxBodySize, &CClientReqPropertyCheckBrowsePosition::Create};

CClientReqPropertyCheckBrowsePosition::CClientReqPropertyCheckBrowsePosition(CClientLink* link)
    : CClientReq(g_ReqMetadata_PropertyCheckBrowsePosition, link)
{
}

CClientReq* CClientReqPropertyCheckBrowsePosition::Create(CClientLink* link, uint16_t)
{
    return new CClientReqPropertyCheckBrowsePosition(link);
}

void CClientReqPropertyCheckBrowsePosition::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    in >> m_CheckMask;
    in.ReadWString(CClientReqPropertyBrowse::MaxPositionLength, m_Position);
}

ClientRequestResult CClientReqPropertyCheckBrowsePosition::ProcessRequest()
{
    // The result stays false without a tag database, even for the root.
    if (m_pTagDatabase == nullptr)
        return ClientRequestComplete;
    CConfigurationReadLock lock(m_pTagDatabase->GetTagManager().GetConfigurationLock());
    CDatabaseTag const* const tag = m_pTagDatabase->FindTagByFullName(m_Position);
    // The empty position is the root and passes without needing a tag from the look-up.
    if ((m_CheckMask & CheckFolder) != 0 && (m_Position.empty() || (tag != nullptr && tag->IsFolder())))
        m_bValid = true;
    // The empty position is excluded, and the tag object must be a CDatabaseTagDriver.
    if ((m_CheckMask & CheckTag) != 0 && !m_Position.empty() && tag != nullptr &&
        dynamic_cast<CDatabaseTagDriver const*>(tag) != nullptr)
        m_bValid = true;
    CTagPropertyLocation location;
    // The mask is tested first, so the property look-up is skipped unless asked for. With mask
    // 0x05 a field's position fails the folder test and can still pass here.
    if ((m_CheckMask & CheckProperty) != 0 && m_pTagDatabase->FindPropertyLocation(m_Position, location))
        m_bValid = true;
    return ClientRequestComplete;
}

bool CClientReqPropertyCheckBrowsePosition::BuildClientReply(CBinaryOutput& out)
{
    out << m_bValid;
    return true;
}
