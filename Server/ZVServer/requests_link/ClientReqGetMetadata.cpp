/*
 * Spares a client the metadata it already holds. ProcessRequest compares the client's copy with
 * the current link version and server start time, and BuildClientReply either stops after the flag
 * or has the driver manager write straight into the reply.
 */
#include "ClientReqGetMetadata.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ClientLink.h"
#include "DriverManager.h"
#include "Server.h"

ClientRequestMetadata const CClientReqGetMetadata::g_ReqMetadata_GetMetadata = {"Get Metadata", 21, 256,
                                                                 &CClientReqGetMetadata::Create};

CClientReqGetMetadata::CClientReqGetMetadata(CClientLink* link) : CClientReq(g_ReqMetadata_GetMetadata, link) {}

CClientReq* CClientReqGetMetadata::Create(CClientLink* link, uint16_t)
{
    return new CClientReqGetMetadata(link);
}

void CClientReqGetMetadata::ReadClientRequest(uint32_t, CBinaryInput& in)
{
    in >> m_bCached;
    // The two fields are in the body only when the flag is true.
    if (m_bCached)
        in >> m_CachedVersion >> m_CachedStartTime;
}

ClientRequestResult CClientReqGetMetadata::ProcessRequest()
{
    if (m_pServer == nullptr)
        return ClientRequestFailure;
    // A restarted server has a new start time, so a client's copy made before
    // is always replaced.
    m_StartTime = m_pServer->GetServerStartTimestamp();
    // A copy made at link version 58 is replaced on a link at 59, even if the server never
    // restarted.
    m_bSend = !m_bCached || m_CachedVersion != m_LinkVersion || !(m_CachedStartTime == m_StartTime);
    m_ClientSettings = m_pLink->GetClientAccessContext().GetDataFormatSettings();
    return ClientRequestComplete;
}

bool CClientReqGetMetadata::BuildClientReply(CBinaryOutput& out)
{
    out << m_bSend;
    if (!m_bSend)
        return true;
    out << m_LinkVersion << m_StartTime;
    // With no driver manager a single zero takes the metadata's place.
    if (CDriverManager const* drivers = m_pServer->GetDriverManager())
        drivers->SaveMetadata(m_ClientSettings.GetLocale(), m_LinkVersion, out);
    else
        out << 0u;
    return true;
}
