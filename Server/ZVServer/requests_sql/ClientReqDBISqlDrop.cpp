/*
 * Carries out one drop on the link: the id is read, the link is asked to drop that prepared query,
 * and its answer is kept for the reply. Whatever the link answers, the request completes normally;
 * a failed drop shows only as a false flag.
 */
#include "ClientReqDBISqlDrop.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ClientLink.h"

ClientRequestMetadata const CClientReqDBISqlDrop::g_ReqMetadata_DBISqlDrop = {"SQL Drop", 17, 256,
                                                                              &CClientReqDBISqlDrop::Create};

CClientReqDBISqlDrop::CClientReqDBISqlDrop(CClientLink* link) : CClientReq(g_ReqMetadata_DBISqlDrop, link) {}

CClientReq* CClientReqDBISqlDrop::Create(CClientLink* link, uint16_t)
{
    return new CClientReqDBISqlDrop(link);
}

void CClientReqDBISqlDrop::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    in >> m_CommandId;
}

ClientRequestResult CClientReqDBISqlDrop::ProcessRequest()
{
    PrintInfo(1, "Drop SQL Command %u", m_CommandId);
    m_bDropped = m_pLink->DropPreparedQuery(m_CommandId);
    return ClientRequestComplete;
}

bool CClientReqDBISqlDrop::BuildClientReply(CBinaryOutput& out)
{
    out << m_bDropped;
    return true;
}
