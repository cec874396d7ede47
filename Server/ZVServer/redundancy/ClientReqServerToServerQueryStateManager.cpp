/*
 * Answers a partner's question about the redundancy state in three steps: reading only checks the
 * link, processing copies the state into a member, and the reply writes that copy.
 */
#include "ClientReqServerToServerQueryStateManager.h"

#include "ClientReqServerToServerAuthenticate.h"
#include "Server.h"
#include "ServerStateManager.h"

ClientRequestMetadata const ClientReqServerToServerQueryStateManager::g_ReqMetadata_ServerToServerQueryStateManager = {
    "Server to Server Query State Manager", 82, 256, &ClientReqServerToServerQueryStateManager::Create};

ClientReqServerToServerQueryStateManager::ClientReqServerToServerQueryStateManager(CClientLink* link)
    : CClientReq(g_ReqMetadata_ServerToServerQueryStateManager, link)
{
}

CClientReq* ClientReqServerToServerQueryStateManager::Create(CClientLink* link, uint16_t)
{
    return new ClientReqServerToServerQueryStateManager(link);
}

void ClientReqServerToServerQueryStateManager::ReadClientRequest(uint32_t, CBinaryInput&)
{
    // No field is parsed, but this check must stay: it throws unless Authenticate round 2
    // succeeded on this link.
    ClientReqServerToServerAuthenticate::RequireAuthorisedPartnerLink(m_pLink);
}

ClientRequestResult ClientReqServerToServerQueryStateManager::ProcessRequest()
{
    if (m_pServer == nullptr)
        return ClientRequestFailure;
    // The reply reports the state as of this moment, even if it changes before the reply is built.
    m_State = m_pServer->GetServerStateManager().GetState();
    return ClientRequestComplete;
}

bool ClientReqServerToServerQueryStateManager::BuildClientReply(CBinaryOutput& out)
{
    m_State.SaveServerState(out);
    return true;
}
