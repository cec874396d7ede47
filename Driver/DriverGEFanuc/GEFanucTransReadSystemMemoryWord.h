#pragma once

// Reads words of %AI, %AQ or %R (Read System Memory in word mode), 128 words
// per request at most; the words of request n are stored from word 128 n.
#include "ChannelTrans.h"

#include <string>

class DataAddressRegs;

class GEFanucTransReadSystemMemoryWord : public CChannelTransArrayOfWord {
public:
    GEFanucTransReadSystemMemoryWord(TransactionHost& host, TagIdentification const& tag, std::string cpuId,
                                     TaskQueueReq* request, DataAddressRegs const& address, unsigned int words);

    // False (failed) when the words lie beyond the 16-bit address space or
    // the address has no word selector.
    bool BeginTransaction(unsigned int requestNumber) override;
    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) override;

    unsigned int GetRequestCount() const;

private:
    unsigned int GetWordsOfRequest(unsigned int step) const;

    std::string m_CPUId;
    uint8_t m_Selector;
    unsigned int m_Start;
    unsigned int m_Count;
};
