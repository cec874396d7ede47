#pragma once

// Reads words of %AI, %AQ or %R (Read System Memory in word mode), 128 words
// per request at most; the words of request n are stored from word 128 n.
#include "ChannelTrans.h"
#include "GEFanucMemoryRange.h"

#include <string>

class DataAddressRegs;

class GEFanucTransReadSystemMemoryWord : public CChannelTransArrayOfWord {
public:
    GEFanucTransReadSystemMemoryWord(TransactionHost& host, TagIdentification const& tag, std::string cpuId,
                                     TaskQueueReq* request, DataAddressRegs const& address, unsigned int words);

    // False (failed) when the units lie beyond the 16-bit address space or
    // the address has no selector in the transaction's mode.
    bool BeginTransaction(unsigned int requestNumber) override;
    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) override;

    unsigned int GetRequestCount() const { return m_Range.GetRequestCount(); }

private:
    std::string m_CPUId;
    GEFanucMemoryRange m_Range;
};
