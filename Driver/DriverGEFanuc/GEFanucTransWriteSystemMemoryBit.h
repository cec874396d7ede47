#pragma once

// Writes one bit of %I, %Q or %M (Write System Memory in bit mode): the
// request carries the bit as 0xFF for 1 or 0x00 for 0.
#include "ChannelTrans.h"
#include "GEFanucMemoryRange.h"

#include <string>

class DataAddressRegs;

class GEFanucTransWriteSystemMemoryBit : public CChannelTransTagCommandWriteBit {
public:
    GEFanucTransWriteSystemMemoryBit(TransactionHost& host, TagIdentification const& tag, std::string cpuId,
                                     TaskQueueReq* request, DataAddressRegs const& address, bool value);

    // False (failed) for an address without a bit selector.
    bool BeginTransaction(unsigned int requestNumber) override;
    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) override;

private:
    std::string m_CPUId;
    GEFanucMemoryRange m_Range;
};
