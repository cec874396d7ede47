/*
 * Writes one PLC bit with a single request and a single reply. The constructor gives m_Range a run
 * of one bit, which BeginTransaction checks before BuildRequestFrame puts the head and the value
 * byte into the frame. ProcessReplyFrame leaves the reply to the shared single-reply handling.
 */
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
      m_Range(address, true, 1, 1)
{
    char name[80];
    std::snprintf(name, sizeof name, "Write %d -> %s", value ? 1 : 0,
                  GEFanucSystemMemory::AddressText(address).c_str());
    SetTransactionName(name);
}

bool GEFanucTransWriteSystemMemoryBit::BeginTransaction(unsigned int)
{
    if (m_Range.IsValid())
        return true;
    FailTransaction(TagCompletionFailed, "Bit outside the PLC's bit memory");
    return false;
}

void GEFanucTransWriteSystemMemoryBit::BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame,
                                                         MessageHintsSend& hints)
{
    // The range holds one request, so a later step leaves the frame and hints untouched.
    if (step != 0)
        return;
    m_Range.BuildRequestHead(0, m_CPUId, GEFanucSystemMemory::ServiceWriteSystemMemory, frame, hints);
    // The value follows the head and fills the whole byte, whatever the bit's position in PLC
    // memory; it is not shifted into place as GEFanucTransWriteSystemMemoryBits does.
    frame.PutUint8(GetValue() ? 0xFF : 0x00);
}

bool GEFanucTransWriteSystemMemoryBit::ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints,
                                                         IORxFrame const& frame, unsigned int&)
{
    return GEFanucSystemMemory::ProcessSingleReply(*this, step, hints, frame);
}
