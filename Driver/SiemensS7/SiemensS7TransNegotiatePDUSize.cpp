/*
 * Agrees on a PDU length with the PLC. The request is a job with parameters and no data, and the
 * length is read back from the parameters of the reply. The transaction succeeds only when that
 * length is usable, so GetMaximumPDULength should be relied on only after success.
 */
#include "SiemensS7TransNegotiatePDUSize.h"

#include "IORxFrame.h"
#include "TagCompletionCodes.h"

namespace {

constexpr uint8_t FunctionSetupCommunication = 0xF0;
// The reply is read with the request's layout: function, a zero byte and two 16-bit job counts
// come first, 1 + 1 + 2 + 2 = 6.
constexpr unsigned int NegotiatedLengthOffset = 6;

} // namespace

SiemensS7TransNegotiatePDUSize::SiemensS7TransNegotiatePDUSize(TransactionHost& host, TagIdentification const& tag,
                                                               PDUProtocolParameters const& parameters,
                                                               TransactionAllocatorUint16& allocator,
                                                               TaskQueueReq* request)
    : SiemensS7Transaction(parameters, allocator, host, tag, 1, request)
{
    SetTransactionName("Negotiate PDU Size");
}

uint16_t SiemensS7TransNegotiatePDUSize::GetRequestedPDULength() const
{
    switch (GetPDUProtocolParameters().m_Protocol) {
    case PDUProtocolParameters::ProtocolPPI:
        return RequestedLengthPPI;
    case PDUProtocolParameters::ProtocolISOTCP:
        return RequestedLengthISOTCP;
    // Any protocol other than PPI and ISO-on-TCP gets the smallest request.
    default:
        return RequestedLengthMPI;
    }
}

void SiemensS7TransNegotiatePDUSize::BuildPDUParameters(IOTxFrameBuffer& frame)
{
    frame.PutUint8(FunctionSetupCommunication);
    frame.PutUint8(0);
    SiemensS7Request::PutUint16(frame, 1); // calling and called jobs in parallel
    SiemensS7Request::PutUint16(frame, 1);
    SiemensS7Request::PutUint16(frame, GetRequestedPDULength());
}

bool SiemensS7TransNegotiatePDUSize::ProcessReplyPDUData(IORxFrame const& parameters, IORxFrame const&)
{
    // The length takes bytes 6 and 7, so 8 bytes are needed.
    if (parameters.GetLength() < NegotiatedLengthOffset + 2)
        return FailReplyFormat("Setup reply parameters of " + std::to_string(parameters.GetLength()) +
                               " bytes hold no PDU length");
    m_MaximumPDULength = parameters.GetUint16BE(NegotiatedLengthOffset);
    TransactionPrintLog(DriverLogTransactions, "Maximum PDU Length = %hu", m_MaximumPDULength);
    // 28 fails and 29 passes. The member is already set, so a refused length stays readable after
    // the failure.
    if (m_MaximumPDULength < SmallestUsableLength) {
        FailTransaction(TagCompletionFailed, FormatBoundedText(128, "PDU length %hu is too small", m_MaximumPDULength));
        return true;
    }
    SetCompletionCodeSuccess();
    return true;
}
