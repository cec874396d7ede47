/*
 * Keeps the whole body in one buffer between reading and replying, so the echo has the length and
 * bytes that came in.
 */
#include "ClientReqLoopback.h"

#include <algorithm>

#include "BinaryInput.h"
#include "BinaryOutput.h"

ClientRequestMetadata const CClientReqLoopback::g_ReqMetadata_Loopback = {"Loopback", 3, 268435456,
                                                                           &CClientReqLoopback::Create};

CClientReqLoopback::CClientReqLoopback(CClientLink* link) : CClientReq(g_ReqMetadata_Loopback, link) {}

CClientReq* CClientReqLoopback::Create(CClientLink* link, uint16_t)
{
    return new CClientReqLoopback(link);
}

void CClientReqLoopback::ReadClientRequest(uint32_t length, CBinaryInput& in)
{
    m_Data.resize(length);
    uint32_t offset = 0;
    uint64_t piece = 1;
    while (offset < length) {
        // The last piece is cut to what is left: a body of 10 bytes is read as 1, 3 and 6.
        uint32_t const n = static_cast<uint32_t>(std::min<uint64_t>(piece, length - offset));
        in.Read(m_Data.data() + offset, n);
        offset += n;
        // At 64 bits the piece size cannot wrap for any 32-bit length.
        piece = piece * 2 + 1;
    }
}

ClientRequestResult CClientReqLoopback::ProcessRequest()
{
    return ClientRequestComplete;
}

bool CClientReqLoopback::BuildClientReply(CBinaryOutput& out)
{
    return m_Data.empty() || out.Write(m_Data.data(), static_cast<unsigned>(m_Data.size()));
}
