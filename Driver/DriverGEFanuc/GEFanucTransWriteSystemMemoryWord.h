#pragma once

// Writes words of %AI, %AQ or %R (Write System Memory in word mode), 64 words
// per request at most; request n carries the words from word 64 n. A request
// of more than four words puts eight 0x00 bytes before the words.
#include "ChannelTrans.h"
#include "GEFanucMemoryRange.h"

#include <string>

class DataAddressRegs;

class GEFanucTransWriteSystemMemoryWord : public CChannelTransArrayOfWord {
public:
    GEFanucTransWriteSystemMemoryWord(TransactionHost& host, TagIdentification const& tag, std::string cpuId,
                                      TaskQueueReq* request, DataAddressRegs const& address, unsigned int words,
                                      uint16_t const* data);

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
