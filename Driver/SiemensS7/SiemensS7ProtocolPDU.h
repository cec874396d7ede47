#pragma once

// The S7 PDU shared by every request, framed by the transport the protocol
// parameters name: ISO-on-TCP (2), PPI (1) or the MPI application layer (0).
// A request is the 10-byte header (0x32, PDU type, PDU reference,
// parameter and data lengths), the transaction's parameters and its data.
// A reply is checked (length, reference, the error word of a job
// acknowledgement or of user-data parameters) before the transaction reads
// its parameters and data.
#include "PDUProtocolParameters.h"
#include "SiemensS7ProtocolISOTCP.h"
#include "SiemensS7ProtocolMPIAppLayer.h"
#include "SiemensS7ProtocolPPI.h"

#include <cstdint>
#include <string>

class MessageHintsSend;
class TransactionAllocatorUint16;

class SiemensS7ProtocolPDU : public SiemensS7ProtocolISOTCP,
                             public SiemensS7ProtocolPPI,
                             public SiemensS7ProtocolMPIAppLayer {
public:
    static constexpr uint8_t ProtocolId = 0x32;
    static constexpr unsigned int HeaderLength = 10;
    static constexpr unsigned int AckHeaderLength = 12;
    enum PDUType : uint8_t { PDUTypeJob = 1, PDUTypeAck = 2, PDUTypeAckData = 3, PDUTypeUserData = 7 };
    // Completion codes: an error the PLC reports, a framing or protocol
    // fault.
    static constexpr uint8_t CompletionDeviceError = 13;
    static constexpr uint8_t CompletionProtocolError = 20;

    SiemensS7ProtocolPDU(PDUProtocolParameters const& parameters, TransactionAllocatorUint16& allocator);

    // The request in the transport of the parameters.
    void BuildRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints);
    // True when the transaction is finished (a result recorded), false when
    // another exchange follows. A protocol outside 0-2 finishes it.
    bool ProcessReply(IORxFrame const& frame);

    PDUProtocolParameters const& GetPDUProtocolParameters() const { return m_Parameters; }
    // The reference of the request in flight.
    uint16_t GetPDUReference() const { return m_Reference; }

protected:
    // COTP data TPDU: 0xF0 (DT), 0x80 (last unit, number 0).
    void BuildTPDUHeader(IOTxFrameBuffer& frame) override;
    void BuildTPDUDataField(IOTxFrameBuffer& frame) override;
    // A header other than a data TPDU ends the transaction without a result.
    bool ProcessTPDU(IORxFrame const& header, IORxFrame const& data) override;
    void BuildPDU(IOTxFrameBuffer& frame) override;
    bool ProcessReplyPDU(IORxFrame const& pdu) override;
    // The MPI application layer: request, the PLC's acknowledgement, its
    // data message, our acknowledgement (see SiemensS7ProtocolMPIAppLayer).
    MPIAppLayerParameters const& GetMPIParameters() const override { return m_Parameters.m_MPI; }
    bool ProcessMPIProtocolError(CDeviceError const& error) override
    {
        return ProcessReplyPDUError(CompletionProtocolError, error);
    }

    // Both framings fail a reply they cannot read through this one.
    bool FailReplyFormat(std::string const& text) override = 0;

    // What each transaction supplies.
    virtual uint8_t GetPDUType() const = 0;
    virtual void BuildPDUParameters(IOTxFrameBuffer& frame) = 0;
    virtual void BuildPDUData(IOTxFrameBuffer& frame) = 0;
    // The parameter window and the data window after it, each cut to the
    // bytes received.
    virtual bool ProcessReplyPDUData(IORxFrame const& parameters, IORxFrame const& data) = 0;

private:
    PDUProtocolParameters m_Parameters;
    TransactionAllocatorUint16& m_Allocator;
    uint16_t m_Reference = 0;
};
