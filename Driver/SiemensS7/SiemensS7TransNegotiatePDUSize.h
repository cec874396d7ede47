#pragma once

// Communication setup: asks the PLC for the largest PDU the transport allows
// (240 through an MPI adapter, 1920 over PPI, 960 over ISO-on-TCP) and keeps
// the length the PLC grants. A length too small to carry a write item
// (28 bytes or less) fails the setup.
#include "SiemensS7Transaction.h"

class SiemensS7TransNegotiatePDUSize : public SiemensS7Transaction<ChannelTransAssociatedWithTaskQueueReq> {
public:
    static constexpr uint16_t RequestedLengthMPI = 240;
    static constexpr uint16_t RequestedLengthPPI = 1920;
    static constexpr uint16_t RequestedLengthISOTCP = 960;
    // Reads need 18 bytes of a PDU around their data, writes 28.
    static constexpr uint16_t SmallestUsableLength = 29;

    SiemensS7TransNegotiatePDUSize(TransactionHost& host, TagIdentification const& tag,
                                   PDUProtocolParameters const& parameters, TransactionAllocatorUint16& allocator,
                                   TaskQueueReq* request = nullptr);

    uint16_t GetMaximumPDULength() const { return m_MaximumPDULength; }
    uint16_t GetRequestedPDULength() const;

protected:
    uint8_t GetPDUType() const override { return PDUTypeJob; }
    void BuildPDUParameters(IOTxFrameBuffer& frame) override;
    void BuildPDUData(IOTxFrameBuffer&) override {}
    bool ProcessReplyPDUData(IORxFrame const& parameters, IORxFrame const& data) override;

private:
    uint16_t m_MaximumPDULength = 0;
};
