#pragma once

// Reads bits of %I, %Q or %M (Read System Memory in bit mode), 1024 bits per
// request at most. The bits are packed 16 to a word, least significant bit
// first, into (count + 15) / 16 words: the bits of request n from word 64 n.
#include "ChannelTrans.h"
#include "GEFanucMemoryRange.h"

#include <string>

class DataAddressRegs;

class GEFanucTransReadSystemMemoryBits : public CChannelTransArrayOfWord {
public:
    GEFanucTransReadSystemMemoryBits(TransactionHost& host, TagIdentification const& tag, std::string cpuId,
                                     TaskQueueReq* request, DataAddressRegs const& address, unsigned int bits);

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
