/*
 * Has the channel class list the serial ports into m_Ports, from which the reply is written;
 * neither the link nor the tag database is consulted.
 */
#include "ClientReqAutoDetectGetComPorts.h"

#include "BinaryInput.h"
#include "BinaryOutput.h"
#include "ClientLink.h"
#include "BaseTagChannel.h"

ClientRequestMetadata const CClientReqAutoDetectGetComPorts::g_ReqMetadata_AutoDetectGetComPorts = {"Auto Detect Get Com Ports", 45, MaxBodySize, &CClientReqAutoDetectGetComPorts::Create};

CClientReqAutoDetectGetComPorts::CClientReqAutoDetectGetComPorts(CClientLink* link) : CClientReq(g_ReqMetadata_AutoDetectGetComPorts, link) {}

CClientReq* CClientReqAutoDetectGetComPorts::Create(CClientLink* link, uint16_t)
{
    return new CClientReqAutoDetectGetComPorts(link);
}

void CClientReqAutoDetectGetComPorts::ReadClientRequest(uint32_t, CBinaryInput&) {}

ClientRequestResult CClientReqAutoDetectGetComPorts::ProcessRequest()
{
    CBaseTagChannel::EnumerateComPorts(m_Ports);
    return ClientRequestComplete;
}

bool CClientReqAutoDetectGetComPorts::BuildClientReply(CBinaryOutput& out)
{
    // Count and loop read the same list, which is not changed in between, so they agree. With no
    // ports the reply is just a count of 0.
    out << static_cast<uint32_t>(m_Ports.GetEnumValues().size());
    for (CTagPropertyEnumeration::EnumValue const& port : m_Ports.GetEnumValues())
        out << port.m_DisplayText;
    return true;
}
