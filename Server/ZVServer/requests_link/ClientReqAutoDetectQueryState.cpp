/*
 * Reports how far the link's detection has got: ProcessRequest copies its state into the members,
 * and BuildClientReply writes the reply from these copies without asking the link again.
 */
#include "ClientReqAutoDetectQueryState.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ClientLink.h"

ClientRequestMetadata const CClientReqAutoDetectQueryState::g_ReqMetadata_AutoDetectQueryState = {"Auto Detect Query Progress", 47, MaxBodySize, &CClientReqAutoDetectQueryState::Create};

CClientReqAutoDetectQueryState::CClientReqAutoDetectQueryState(CClientLink* link) : CClientReq(g_ReqMetadata_AutoDetectQueryState, link) {}

CClientReq* CClientReqAutoDetectQueryState::Create(CClientLink* link, uint16_t)
{
    return new CClientReqAutoDetectQueryState(link);
}

void CClientReqAutoDetectQueryState::ReadClientRequest(uint32_t, CBinaryInput&) {}

ClientRequestResult CClientReqAutoDetectQueryState::ProcessRequest()
{
    m_pLink->QueryAutoDetectState(m_State, m_Text, m_Total, m_Progress, m_Devices, m_Configuration);
    return ClientRequestComplete;
}

bool CClientReqAutoDetectQueryState::BuildClientReply(CBinaryOutput& out)
{
    // The casts fix both numbers at 32 bits on the wire, whatever the size of int.
    out << m_State << m_Text << static_cast<int32_t>(m_Total) << static_cast<int32_t>(m_Progress);
    // The reader must look at the state first: in state 1, with total 50 and progress 20, the
    // reply ends after the 20.
    if (m_State == 2) {
        out << static_cast<uint32_t>(m_Devices.size());
        for (std::string const& device : m_Devices)
            out << device;
        out << m_Configuration.GetString();
    }
    return true;
}
