#include "GEFanucTransWriteSystemMemoryWord.h"

#include "DataAddressRegs.h"
#include "GEFanucSystemMemory.h"
#include "IOTxFrameBuffer.h"

#include <algorithm>

namespace {

// Requests of more words than this carry eight 0x00 bytes before the words.
constexpr unsigned int MailboxWords = 4;

} // namespace

GEFanucTransWriteSystemMemoryWord::GEFanucTransWriteSystemMemoryWord(TransactionHost& host,
                                                                     TagIdentification const& tag,
                                                                     std::string cpuId, TaskQueueReq* request,
                                                                     DataAddressRegs const& address,
                                                                     unsigned int words, uint16_t const* data)
    : CChannelTransArrayOfWord(host, tag, 6, words, request), m_CPUId(std::move(cpuId)),
      m_Selector(GEFanucSystemMemory::GetSegmentSelector(address.GetAddressType(), false)),
      m_Start(address.GetZeroBasedOffset(0)), m_Count(words)
{
    if (data != nullptr)
        std::copy(data, data + words, GetWords().begin());
    SetWriteTransactionName(GEFanucSystemMemory::AddressText(address).c_str());
}

unsigned int GEFanucTransWriteSystemMemoryWord::GetRequestCount() const
{
    return (m_Count + GEFanucSystemMemory::MaxWriteWordsPerRequest - 1) / GEFanucSystemMemory::MaxWriteWordsPerRequest;
}

unsigned int GEFanucTransWriteSystemMemoryWord::GetWordsOfRequest(unsigned int step) const
{
    return step < GetRequestCount() ? std::min(GEFanucSystemMemory::MaxWriteWordsPerRequest, m_Count - step * GEFanucSystemMemory::MaxWriteWordsPerRequest) : 0;
}

bool GEFanucTransWriteSystemMemoryWord::BeginTransaction(unsigned int)
{
    if (m_Selector == 0 || m_Count == 0 || m_Start + m_Count > GEFanucSystemMemory::AddressSpace) {
        FailTransaction(TagCompletionFailed, "Words outside the PLC's word memory");
        return false;
    }
    return true;
}

void GEFanucTransWriteSystemMemoryWord::BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame,
                                                          MessageHintsSend& hints)
{
    unsigned int const words = GetWordsOfRequest(step);
    if (words == 0)
        return;
    GEFanucSystemMemory::SetRequestHints(hints, m_CPUId, GEFanucSystemMemory::ServiceWriteSystemMemory);
    frame.PutUint8(m_Selector);
    frame.PutUint16LE(static_cast<unsigned short>(m_Start + step * GEFanucSystemMemory::MaxWriteWordsPerRequest));
    frame.PutUint16LE(static_cast<unsigned short>(words));
    if (words > MailboxWords)
        for (int i = 0; i < 8; ++i)
            frame.PutUint8(0x00);
    std::vector<uint16_t> const& source = GetWords();
    for (unsigned int i = 0; i < words; ++i)
        frame.PutUint16LE(source[step * GEFanucSystemMemory::MaxWriteWordsPerRequest + i]);
}

bool GEFanucTransWriteSystemMemoryWord::ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints,
                                                          IORxFrame const& frame, unsigned int&)
{
    if (GetWordsOfRequest(step) == 0) {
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
