#pragma once

// Writes bits of %I, %Q or %M (Write System Memory in bit mode), 1024 bits
// per request at most. The source bits are taken least significant bit
// first from the bytes; request n carries bits 1024 n onward, packed from the
// bit position of its offset within the first byte.
#include "ChannelTrans.h"
#include "GEFanucMemoryRange.h"

#include <string>

class DataAddressRegs;

class GEFanucTransWriteSystemMemoryBits : public CChannelTransArrayOfByte {
public:
    // bytes holds (bits + 7) / 8 bytes.
    GEFanucTransWriteSystemMemoryBits(TransactionHost& host, TagIdentification const& tag, std::string cpuId,
                                      TaskQueueReq* request, DataAddressRegs const& address, unsigned int bits,
                                      uint8_t const* bytes);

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
