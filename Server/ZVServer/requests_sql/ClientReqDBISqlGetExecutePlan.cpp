/*
 * Copies the execution plan of a prepared statement into the request as text, so that the reply no
 * longer needs the command.
 */
#include "ClientReqDBISqlGetExecutePlan.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ClientLink.h"
#include "SqlCommandOnServer.h"

ClientRequestMetadata const CClientReqDBISqlGetExecutePlan::g_ReqMetadata_DBISqlGetExecutePlan = {
    "SQL Get Execute Plan", 18, 256, &CClientReqDBISqlGetExecutePlan::Create};

CClientReqDBISqlGetExecutePlan::CClientReqDBISqlGetExecutePlan(CClientLink* link)
    : CClientReq(g_ReqMetadata_DBISqlGetExecutePlan, link)
{
}

CClientReq* CClientReqDBISqlGetExecutePlan::Create(CClientLink* link, uint16_t)
{
    return new CClientReqDBISqlGetExecutePlan(link);
}

void CClientReqDBISqlGetExecutePlan::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    in >> m_CommandId;
}

ClientRequestResult CClientReqDBISqlGetExecutePlan::ProcessRequest()
{
    SqlCommandOnServer* command = m_pLink->LookupPreparedQuery(m_CommandId);
    // Not an error: the defaults of m_bFound and m_Plan already form the reply.
    if (command == nullptr)
        return ClientRequestComplete;
    command->GetExecutionPlan()->GetPlan(m_Plan);
    m_bFound = true;
    // Gives back the lookup's reference, only after the plan text has been copied.
    command->Release();
    return ClientRequestComplete;
}

bool CClientReqDBISqlGetExecutePlan::BuildClientReply(CBinaryOutput& out)
{
    // Both fields are written even when nothing was found, so the layout stays the same.
    out << m_bFound << m_Plan.GetString();
    return true;
}
