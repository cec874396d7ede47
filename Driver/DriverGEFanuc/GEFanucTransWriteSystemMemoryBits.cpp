#include "GEFanucTransWriteSystemMemoryBits.h"

#include "DataAddressRegs.h"
#include "GEFanucSystemMemory.h"
#include "IOTxFrameBuffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

GEFanucTransWriteSystemMemoryBits::GEFanucTransWriteSystemMemoryBits(TransactionHost& host,
                                                                     TagIdentification const& tag,
                                                                     std::string cpuId, TaskQueueReq* request,
                                                                     DataAddressRegs const& address,
                                                                     unsigned int bits, uint8_t const* bytes)
    : CChannelTransArrayOfByte(host, tag, 5, (bits + 7) / 8, request), m_CPUId(std::move(cpuId)),
      m_Selector(GEFanucSystemMemory::GetSegmentSelector(address.GetAddressType(), true)),
      m_Start(address.GetZeroBasedOffset(0)), m_Bits(bits)
{
    if (bytes != nullptr && !GetBytes().empty())
        std::memcpy(GetBytes().data(), bytes, GetBytes().size());
    char name[80];
    std::snprintf(name, sizeof name, "Write %d bits -> %s", static_cast<int>(bits),
                  GEFanucSystemMemory::AddressText(address).c_str());
    SetTransactionName(name);
}

unsigned int GEFanucTransWriteSystemMemoryBits::GetRequestCount() const
{
    return (m_Bits + GEFanucSystemMemory::MaxBitsPerRequest - 1) / GEFanucSystemMemory::MaxBitsPerRequest;
}

unsigned int GEFanucTransWriteSystemMemoryBits::GetBitsOfRequest(unsigned int step) const
{
    return step < GetRequestCount() ? std::min(GEFanucSystemMemory::MaxBitsPerRequest, m_Bits - step * GEFanucSystemMemory::MaxBitsPerRequest) : 0;
}

bool GEFanucTransWriteSystemMemoryBits::BeginTransaction(unsigned int)
{
    if (m_Selector == 0 || m_Bits == 0 || m_Start + m_Bits > GEFanucSystemMemory::AddressSpace) {
        FailTransaction(TagCompletionFailed, "Bits outside the PLC's bit memory");
        return false;
    }
    return true;
}

void GEFanucTransWriteSystemMemoryBits::BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame,
                                                          MessageHintsSend& hints)
{
    unsigned int const bits = GetBitsOfRequest(step);
    if (bits == 0)
        return;
    GEFanucSystemMemory::SetRequestHints(hints, m_CPUId, GEFanucSystemMemory::ServiceWriteSystemMemory);
    frame.PutUint8(m_Selector);
    frame.PutUint16LE(static_cast<unsigned short>(m_Start + step * GEFanucSystemMemory::MaxBitsPerRequest));
    frame.PutUint16LE(static_cast<unsigned short>(bits));
    unsigned int const shift = m_Start % 8;
    uint8_t packed[GEFanucSystemMemory::MaxBitsPerRequest / 8 + 1] = {};
    std::vector<uint8_t> const& source = GetBytes();
    for (unsigned int i = 0; i < bits; ++i) {
        unsigned int const from = step * GEFanucSystemMemory::MaxBitsPerRequest + i;
        if ((source[from / 8] >> (from % 8)) & 1)
            packed[(shift + i) / 8] |= static_cast<uint8_t>(1u << ((shift + i) % 8));
    }
    frame.PutBytes(packed, (shift + bits + 7) / 8);
}

bool GEFanucTransWriteSystemMemoryBits::ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints,
                                                          IORxFrame const& frame, unsigned int&)
{
    if (GetBitsOfRequest(step) == 0) {
        FailTransactionBecauseOfReplyFormatError("Reply to request %u of %u", step + 1, GetRequestCount());
        return true;
    }
    unsigned int offset = 0;
    if (!GEFanucSystemMemory::CheckReply(*this, hints, frame, 0, offset))
        return true;
    if (step + 1 < GetRequestCount())
        return false;
    SetCompletionCodeSuccess();
    return true;
}
