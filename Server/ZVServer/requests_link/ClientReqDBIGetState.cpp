/*
 * Answers a state query in two steps: ProcessRequest copies the server's state, and on request its
 * counters, into the request object, and BuildClientReply writes only those copies. The flag read
 * from the body steers both steps, so a summary is sent exactly when one was gathered.
 */
#include "ClientReqDBIGetState.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "Database.h"
#include "Server.h"
#include "ServerStateManager.h"

ClientRequestMetadata const CClientReqDBIGetState::g_ReqMetadata_DBIGetState = {"DBI Get State", 6, 256,
                                                                 &CClientReqDBIGetState::Create};

CClientReqDBIGetState::CClientReqDBIGetState(CClientLink* link) : CClientReq(g_ReqMetadata_DBIGetState, link) {}

CClientReq* CClientReqDBIGetState::Create(CClientLink* link, uint16_t)
{
    return new CClientReqDBIGetState(link);
}

void CClientReqDBIGetState::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    in >> m_bIncludeSummary;
}

ClientRequestResult CClientReqDBIGetState::ProcessRequest()
{
    if (m_pServer == nullptr)
        return ClientRequestFailure;
    m_State = m_pServer->GetServerStateManager().GetState();
    if (m_bIncludeSummary) {
        // With no tag database the summary is still sent, filled by the server's part alone.
        if (m_pTagDatabase != nullptr)
            m_pTagDatabase->GetTagDatabaseSummary(m_Summary);
        m_pServer->GetServerSummary(m_Summary);
    }
    return ClientRequestComplete;
}

bool CClientReqDBIGetState::BuildClientReply(CBinaryOutput& out)
{
    m_State.SaveServerState(out);
    if (m_bIncludeSummary)
        m_Summary.SaveTagDatabaseSummary(m_LinkVersion, out);
    return true;
}
