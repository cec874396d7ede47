#include "GEFanucTransReadSystemMemoryWord.h"

#include "DataAddressRegs.h"
#include "GEFanucSystemMemory.h"
#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsSend.h"

#include <algorithm>

GEFanucTransReadSystemMemoryWord::GEFanucTransReadSystemMemoryWord(TransactionHost& host,
                                                                   TagIdentification const& tag, std::string cpuId,
                                                                   TaskQueueReq* request,
                                                                   DataAddressRegs const& address, unsigned int words)
    : CChannelTransArrayOfWord(host, tag, 3, words, request), m_CPUId(std::move(cpuId)),
      m_Selector(GEFanucSystemMemory::GetSegmentSelector(address.GetAddressType(), false)),
      m_Start(address.GetZeroBasedOffset(0)), m_Count(words)
{
    SetReadTransactionName(GEFanucSystemMemory::AddressText(address).c_str());
}

unsigned int GEFanucTransReadSystemMemoryWord::GetRequestCount() const
{
    return (m_Count + GEFanucSystemMemory::MaxReadWordsPerRequest - 1) / GEFanucSystemMemory::MaxReadWordsPerRequest;
}

unsigned int GEFanucTransReadSystemMemoryWord::GetWordsOfRequest(unsigned int step) const
{
    return step < GetRequestCount() ? std::min(GEFanucSystemMemory::MaxReadWordsPerRequest, m_Count - step * GEFanucSystemMemory::MaxReadWordsPerRequest) : 0;
}

bool GEFanucTransReadSystemMemoryWord::BeginTransaction(unsigned int)
{
    if (m_Selector == 0 || m_Count == 0 || m_Start + m_Count > GEFanucSystemMemory::AddressSpace) {
        FailTransaction(TagCompletionFailed, "Words outside the PLC's word memory");
        return false;
    }
    return true;
}

void GEFanucTransReadSystemMemoryWord::BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame,
                                                         MessageHintsSend& hints)
{
    unsigned int const words = GetWordsOfRequest(step);
    if (words == 0)
        return;
    GEFanucSystemMemory::SetRequestHints(hints, m_CPUId, GEFanucSystemMemory::ServiceReadSystemMemory);
    frame.PutUint8(m_Selector);
    frame.PutUint16LE(static_cast<unsigned short>(m_Start + step * GEFanucSystemMemory::MaxReadWordsPerRequest));
    frame.PutUint16LE(static_cast<unsigned short>(words));
}

bool GEFanucTransReadSystemMemoryWord::ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints,
                                                         IORxFrame const& frame, unsigned int&)
{
    unsigned int const words = GetWordsOfRequest(step);
    if (words == 0) {
        FailTransactionBecauseOfReplyFormatError("Reply to request %u of %u", step + 1, GetRequestCount());
        return true;
    }
    unsigned int offset = 0;
    if (!GEFanucSystemMemory::CheckReply(*this, hints, frame, 2 * words, offset))
        return true;
    std::vector<uint16_t>& target = GetWords();
    for (unsigned int i = 0; i < words; ++i)
        target[step * GEFanucSystemMemory::MaxReadWordsPerRequest + i] = frame.GetUint16LE(offset + 2 * i);
    if (step + 1 < GetRequestCount())
        return false;
    SetCompletionCodeSuccess();
    return true;
}
