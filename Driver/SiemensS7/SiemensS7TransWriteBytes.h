#pragma once

// Writes a run of bytes to PLC memory, as many requests as the PDU length
// needs: each part carries at most the PDU length - 28 bytes.
#include "SiemensS7PartPlan.h"
#include "SiemensS7Transaction.h"

class SiemensS7TransWriteBytes : public SiemensS7Transaction<CChannelTransArrayOfByte> {
public:
    static constexpr unsigned int PartOverhead = 28;

    SiemensS7TransWriteBytes(TransactionHost& host, TagIdentification const& tag,
                             PDUProtocolParameters const& parameters, TransactionAllocatorUint16& allocator,
                             DataAddressRegsSiemensS7 const& address, unsigned int byteCount,
                             unsigned char const* bytes, TaskQueueReq* request = nullptr);

    bool BeginTransaction(unsigned int requestNumber) override;

protected:
    uint8_t GetPDUType() const override { return PDUTypeJob; }
    void BuildPDUParameters(IOTxFrameBuffer& frame) override;
    void BuildPDUData(IOTxFrameBuffer& frame) override;
    bool ProcessReplyPDUData(IORxFrame const& parameters, IORxFrame const& data) override;

private:
    unsigned int PartBytes() const { return m_Plan.PartBytes(m_Part, static_cast<unsigned int>(GetBytes().size())); }

    DataAddressRegsSiemensS7 m_Address;
    SiemensS7PartPlan m_Plan;
    unsigned int m_Part = 0;
};
