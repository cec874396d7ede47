#pragma once

// Writes words of %AI, %AQ or %R (Write System Memory in word mode), 64 words
// per request at most; request n carries the words from word 64 n. A request
// of more than four words puts eight 0x00 bytes before the words.
#include "ChannelTrans.h"

#include <string>

class DataAddressRegs;

class GEFanucTransWriteSystemMemoryWord : public CChannelTransArrayOfWord {
public:
    GEFanucTransWriteSystemMemoryWord(TransactionHost& host, TagIdentification const& tag, std::string cpuId,
                                      TaskQueueReq* request, DataAddressRegs const& address, unsigned int words,
                                      uint16_t const* data);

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
