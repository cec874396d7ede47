/*
 * Decides in ProcessRequest whether the client may have the key and keeps the outcome as a
 * pointer, null for a refusal. BuildClientReply works from that pointer alone, so it has to run
 * after ProcessRequest. A refusal gives no reason, only the flag.
 */
#include "ClientReqGetPasswordMasterKey.h"

#include "BinaryOutput.h"
#include "ClientLink.h"
#include "Database.h"
#include "PasswordMasterKey.h"
#include "TagManager.h"

ClientRequestMetadata const CClientReqGetPasswordMasterKey::g_ReqMetadata_GetPasswordMasterKey = {
    "Get Password Master Key", 74, 256, &CClientReqGetPasswordMasterKey::Create};

CClientReqGetPasswordMasterKey::CClientReqGetPasswordMasterKey(CClientLink* link)
    : CClientReq(g_ReqMetadata_GetPasswordMasterKey, link)
{
}

CClientReq* CClientReqGetPasswordMasterKey::Create(CClientLink* link, uint16_t)
{
    return new CClientReqGetPasswordMasterKey(link);
}

void CClientReqGetPasswordMasterKey::ReadClientRequest(uint32_t, CBinaryInput&) {}

ClientRequestResult CClientReqGetPasswordMasterKey::ProcessRequest()
{
    bool const entitled = m_pLink->GetClientAccessContext().m_Rights.HasPrivilege(
        0, CSecuritySettingsAccessRights::Configure);
    // If one of these conditions fails, the pointer keeps its initial null and the reply is the
    // lone flag.
    if (entitled && m_pLink->IsSecure() && m_pTagDatabase != nullptr)
        m_pMasterKey = m_pTagDatabase->GetTagManager().GetPasswordMasterKey();
    return ClientRequestComplete;
}

bool CClientReqGetPasswordMasterKey::BuildClientReply(CBinaryOutput& out)
{
    // The || stops at a null pointer, so SaveMasterKey is called only when the flag just written
    // was true.
    out << (m_pMasterKey != nullptr);
    return m_pMasterKey == nullptr || m_pMasterKey->SaveMasterKey(out);
}
