#pragma once

// Reads a run of bytes from PLC memory, as many requests as the PDU length
// needs: each part carries at most the PDU length - 18 bytes. The bytes land
// in the transaction's byte array in order.
#include "SiemensS7PartPlan.h"
#include "SiemensS7Transaction.h"

class SiemensS7TransReadBytes : public SiemensS7Transaction<CChannelTransArrayOfByte> {
public:
    // The PDU bytes around a read part's data: headers, parameters, item.
    static constexpr unsigned int PartOverhead = 18;
    static constexpr unsigned int ReplyOverhead = 24;

    SiemensS7TransReadBytes(TransactionHost& host, TagIdentification const& tag,
                            PDUProtocolParameters const& parameters, TransactionAllocatorUint16& allocator,
                            DataAddressRegsSiemensS7 const& address, unsigned int byteCount,
                            TaskQueueReq* request = nullptr);

    bool BeginTransaction(unsigned int requestNumber) override;
    // The request of the next part; the reply is estimated at its bytes + 24.
    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;

    unsigned int GetPartSize() const { return m_Plan.m_PartSize; }
    unsigned int GetPartCount() const { return m_Plan.m_PartCount; }

protected:
    uint8_t GetPDUType() const override { return PDUTypeJob; }
    void BuildPDUParameters(IOTxFrameBuffer& frame) override;
    void BuildPDUData(IOTxFrameBuffer&) override {}
    bool ProcessReplyPDUData(IORxFrame const& parameters, IORxFrame const& data) override;

private:
    DataAddressRegsSiemensS7 m_Address;
    SiemensS7PartPlan m_Plan;
    unsigned int m_Part = 0;
};
