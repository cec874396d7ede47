#include "GEFanucTransWriteSystemMemoryBit.h"

#include "DataAddressRegs.h"
#include "GEFanucSystemMemory.h"
#include "IOTxFrameBuffer.h"

#include <cstdio>

GEFanucTransWriteSystemMemoryBit::GEFanucTransWriteSystemMemoryBit(TransactionHost& host,
                                                                   TagIdentification const& tag, std::string cpuId,
                                                                   TaskQueueReq* request,
                                                                   DataAddressRegs const& address, bool value)
    : CChannelTransTagCommandWriteBit(host, tag, 4, request, value), m_CPUId(std::move(cpuId)),
      m_Selector(GEFanucSystemMemory::GetSegmentSelector(address.GetAddressType(), true)),
      m_Offset(address.GetZeroBasedOffset(0))
{
    char name[80];
    std::snprintf(name, sizeof name, "Write %d -> %s", value ? 1 : 0,
                  GEFanucSystemMemory::AddressText(address).c_str());
    SetTransactionName(name);
}

bool GEFanucTransWriteSystemMemoryBit::BeginTransaction(unsigned int)
{
    if (m_Selector == 0 || m_Offset >= GEFanucSystemMemory::AddressSpace) {
        FailTransaction(TagCompletionFailed, "Bit outside the PLC's bit memory");
        return false;
    }
    return true;
}

void GEFanucTransWriteSystemMemoryBit::BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame,
                                                         MessageHintsSend& hints)
{
    if (step != 0)
        return;
    GEFanucSystemMemory::SetRequestHints(hints, m_CPUId, GEFanucSystemMemory::ServiceWriteSystemMemory);
    frame.PutUint8(m_Selector);
    frame.PutUint16LE(static_cast<unsigned short>(m_Offset));
    frame.PutUint16LE(1);
    frame.PutUint8(GetValue() ? 0xFF : 0x00);
}

bool GEFanucTransWriteSystemMemoryBit::ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints,
                                                         IORxFrame const& frame, unsigned int&)
{
    unsigned int offset = 0;
    if (step != 0)
        FailTransactionBecauseOfReplyFormatError("Reply to request %u of 1", step + 1);
    else if (GEFanucSystemMemory::CheckReply(*this, hints, frame, 0, offset))
        SetCompletionCodeSuccess();
    return true;
}
