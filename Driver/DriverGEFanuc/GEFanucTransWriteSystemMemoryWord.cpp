/*
 * Writes a run of PLC words, split into requests that m_Range sizes. The constructor copies the
 * caller's words, so later steps do not depend on the caller's buffer. BuildRequestFrame lays out
 * the head, the filler bytes where needed and then the words, and ProcessReplyFrame hands the
 * reply to the shared write handling.
 */
#include "GEFanucTransWriteSystemMemoryWord.h"

#include "DataAddressRegs.h"
#include "GEFanucSystemMemory.h"
#include "IOTxFrameBuffer.h"

#include <algorithm>

GEFanucTransWriteSystemMemoryWord::GEFanucTransWriteSystemMemoryWord(TransactionHost& host,
                                                                     TagIdentification const& tag,
                                                                     std::string cpuId, TaskQueueReq* request,
                                                                     DataAddressRegs const& address,
                                                                     unsigned int words, uint16_t const* data)
    : CChannelTransArrayOfWord(host, tag, 6, words, request), m_CPUId(std::move(cpuId)),
      m_Range(address, false, words, GEFanucSystemMemory::MaxWriteWordsPerRequest)
{
    // A non-null data must hold the full count of words; with null the array keeps the contents it
    // was created with.
    if (data != nullptr)
        std::copy(data, data + words, GetWords().begin());
    SetWriteTransactionName(GEFanucSystemMemory::AddressText(address).c_str());
}

bool GEFanucTransWriteSystemMemoryWord::BeginTransaction(unsigned int)
{
    if (m_Range.IsValid())
        return true;
    FailTransaction(TagCompletionFailed, "Words outside the PLC's word memory");
    return false;
}

void GEFanucTransWriteSystemMemoryWord::BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame,
                                                          MessageHintsSend& hints)
{
    unsigned int const words = m_Range.GetCountOfRequest(step);
    if (words == 0)
        return;
    // The filler below depends on this request's own count, not the total: 66 words go as 64 with
    // the eight zero bytes, then 2 without them.
    m_Range.BuildRequestHead(step, m_CPUId, GEFanucSystemMemory::ServiceWriteSystemMemory, frame, hints);
    // A request of more words than the mailbox holds puts eight 0x00 bytes
    // before them.
    if (words > 4)
        for (int i = 0; i < 8; ++i)
            frame.PutUint8(0x00);
    std::vector<uint16_t> const& source = GetWords();
    // Requests before the last one are full, so 100 words go as 64 and 36, and step 1 sends from
    // source[64].
    unsigned int const first = step * GEFanucSystemMemory::MaxWriteWordsPerRequest;
    for (unsigned int i = 0; i < words; ++i)
        frame.PutUint16LE(source[first + i]);
}

bool GEFanucTransWriteSystemMemoryWord::ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints,
                                                          IORxFrame const& frame, unsigned int&)
{
    return GEFanucSystemMemory::ProcessWriteReply(*this, m_Range, step, hints, frame);
}
