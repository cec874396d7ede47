/*
 * Reads a run of PLC words, split into requests that m_Range sizes, and gathers the replies in one
 * word array. BeginTransaction rejects an invalid range before a frame is built; after that
 * BuildRequestFrame and ProcessReplyFrame work step by step. ProcessReplyFrame returns false while
 * requests remain and true when the transaction ends, whether by success or by a failed check.
 */
#include "GEFanucTransReadSystemMemoryWord.h"

#include "DataAddressRegs.h"
#include "GEFanucSystemMemory.h"
#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"

GEFanucTransReadSystemMemoryWord::GEFanucTransReadSystemMemoryWord(TransactionHost& host,
                                                                   TagIdentification const& tag, std::string cpuId,
                                                                   TaskQueueReq* request,
                                                                   DataAddressRegs const& address, unsigned int words)
    : CChannelTransArrayOfWord(host, tag, 3, words, request), m_CPUId(std::move(cpuId)),
      m_Range(address, false, words, GEFanucSystemMemory::MaxReadWordsPerRequest)
{
    SetReadTransactionName(GEFanucSystemMemory::AddressText(address).c_str());
}

bool GEFanucTransReadSystemMemoryWord::BeginTransaction(unsigned int)
{
    if (m_Range.IsValid())
        return true;
    FailTransaction(TagCompletionFailed, "Words outside the PLC's word memory");
    return false;
}

void GEFanucTransReadSystemMemoryWord::BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame,
                                                         MessageHintsSend& hints)
{
    if (m_Range.GetCountOfRequest(step) != 0)
        m_Range.BuildRequestHead(step, m_CPUId, GEFanucSystemMemory::ServiceReadSystemMemory, frame, hints);
}

bool GEFanucTransReadSystemMemoryWord::ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints,
                                                         IORxFrame const& frame, unsigned int&)
{
    if (!m_Range.CheckReplyStep(*this, step))
        return true;
    unsigned int const words = m_Range.GetCountOfRequest(step);
    unsigned int offset = 0;
    // The loop below reads two bytes per word from offset on, so the reply has to pass this check
    // first.
    if (!GEFanucSystemMemory::CheckReply(*this, hints, frame, 2 * words, offset))
        return true;
    std::vector<uint16_t>& target = GetWords();
    // Requests before the last one are full, so the start follows from the step: 200 words are
    // read as 128 and 72, and step 1 stores from word 128.
    unsigned int const first = step * GEFanucSystemMemory::MaxReadWordsPerRequest;
    for (unsigned int i = 0; i < words; ++i)
        target[first + i] = frame.GetUint16LE(offset + 2 * i);
    if (!m_Range.IsLastRequest(step))
        return false;
    SetCompletionCodeSuccess();
    return true;
}
