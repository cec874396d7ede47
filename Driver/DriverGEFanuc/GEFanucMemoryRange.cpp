/*
 * Splits a run of units into numbered requests and writes the head of each. Steps count from 0 and
 * tie a reply to its request. Check IsValid before building, since the head narrows its values to
 * 16 bits unchecked; m_PerRequest must not be 0, as the split divides by it.
 */
#include "GEFanucMemoryRange.h"

#include "ChannelTrans.h"
#include "DataAddressRegs.h"
#include "GEFanucSystemMemory.h"
#include "IOTxFrameBuffer.h"

#include <algorithm>

GEFanucMemoryRange::GEFanucMemoryRange(DataAddressRegs const& address, bool bitMode, unsigned int count,
                                       unsigned int perRequest)
    : m_Selector(GEFanucSystemMemory::GetSegmentSelector(address.GetAddressType(), bitMode)),
      m_Start(address.GetZeroBasedOffset(0)), m_Count(count), m_PerRequest(perRequest)
{
}

bool GEFanucMemoryRange::IsValid() const
{
    // The start is tested before it is subtracted, so the difference cannot wrap; adding start and
    // count instead could overflow.
    return m_Selector != 0 && m_Count != 0 && m_Start < GEFanucSystemMemory::AddressSpace &&
           m_Count <= GEFanucSystemMemory::AddressSpace - m_Start;
}

unsigned int GEFanucMemoryRange::GetRequestCount() const
{
    // Rounds up: 300 units at 128 per request give 427 / 128 = 3 requests.
    return (m_Count + m_PerRequest - 1) / m_PerRequest;
}

unsigned int GEFanucMemoryRange::GetCountOfRequest(unsigned int step) const
{
    // With those numbers step 2 gets min(128, 300 - 256) = 44. The step test keeps step 3 from
    // computing 300 - 384, which would wrap.
    return step < GetRequestCount() ? std::min(m_PerRequest, m_Count - step * m_PerRequest) : 0;
}

void GEFanucMemoryRange::BuildRequestHead(unsigned int step, std::string const& cpuId, int service,
                                          IOTxFrameBuffer& frame, MessageHintsSend& hints) const
{
    GEFanucSystemMemory::SetRequestHints(hints, cpuId, service);
    frame.PutUint8(m_Selector);
    frame.PutUint16LE(static_cast<unsigned short>(m_Start + step * m_PerRequest));
    frame.PutUint16LE(static_cast<unsigned short>(GetCountOfRequest(step)));
}

bool GEFanucMemoryRange::CheckReplyStep(CChannelTrans& transaction, unsigned int step) const
{
    if (GetCountOfRequest(step) != 0)
        return true;
    transaction.FailTransactionBecauseOfReplyFormatError("Reply to request %u of %u", step + 1, GetRequestCount());
    return false;
}
